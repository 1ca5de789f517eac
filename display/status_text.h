// The status bar's decisions: where its five parts end and the clock's text.
// The status bar window applies them (app/status_bar.cpp).
#pragma once

#include <array>
#include <cstddef>

namespace status {

inline constexpr int kPartCount = 5;
inline constexpr int kPartPadding = 8;

// A sample text's measured width; `measured` false when it could not be.
struct TextWidth {
    bool measured = false;
    int width = 0;
};

// The parts' right edges for a window `right` pixels wide.  From the right,
// each edge lies left of the next by the width of a sample text (clock, time
// label, apparatus name, apparatus label) plus 8; a width that cannot be
// measured makes its edge 0.  The last part reaches the right end.
std::array<int, kPartCount> PartEdges(int right, const std::array<TextWidth, 4>& samples);

void ClockText(int hour, int minute, int second, char* out, std::size_t size);

}  // namespace status
