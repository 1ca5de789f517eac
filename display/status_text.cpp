/*
 * Turns measured text widths into part edges and a time into clock text, without touching a
 * window; the caller brings the widths and the output buffer.
 */
#include "display/status_text.h"

#include <cstdio>

#include "protocol/window_texts.h"

namespace status {

std::array<int, kPartCount> PartEdges(int right, const std::array<TextWidth, 4>& samples) {
    auto edgeLeftOf = [](int edge, TextWidth sample) {
        return sample.measured ? edge - sample.width - kPartPadding : 0;
    };
    std::array<int, kPartCount> edges{};
    // Right 400 with widths 50, 30, 60, 40 gives 188, 236, 304, 342, 400.
    edges[3] = edgeLeftOf(right, samples[0]);
    edges[2] = edgeLeftOf(edges[3], samples[1]);
    edges[1] = edgeLeftOf(edges[2], samples[2]);
    edges[0] = edgeLeftOf(edges[1], samples[3]);
    edges[4] = right;
    return edges;
}

void ClockText(int hour, int minute, int second, char* out, std::size_t size) {
    std::snprintf(out, size, texts::kClockFormat, hour, minute, second, " ");
}

}  // namespace status
