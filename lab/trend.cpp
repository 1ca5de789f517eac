/*
 * Works out the pixel positions of a trend chart. LayOutTrend orders the points by time, finds the
 * span of the means and the norm, has ScaleFor round it out to whole steps, and then places the
 * norm and each point on that one scale through RowOf.
 */
#include "lab/trend.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace lab {

namespace {

constexpr int kMaxSteps = 6;
// Must stay ascending: ScaleFor takes the first step that fits, which is thereby the finest.
constexpr std::array<std::int32_t, 7> kSteps = {50, 100, 200, 500, 1000, 2000, 5000};

// Integer division drops towards zero, so a negative value off the grid needs one step more: -30
// with step 50 gives quotient 0, corrected to -1, hence -50.
std::int64_t FloorTo(std::int64_t value, std::int64_t step) {
    const std::int64_t q = value / step;
    return (value % step != 0 && value < 0 ? q - 1 : q) * step;
}
std::int64_t CeilTo(std::int64_t value, std::int64_t step) {
    return -FloorTo(-value, step);
}

}  // namespace

// For 4130 to 4620, step 50 would need 4100 to 4650, eleven steps; step 100 gives 4100 to 4700,
// exactly six, and is taken.
TrendScale ScaleFor(std::int32_t low, std::int32_t high) {
    if (high < low) std::swap(low, high);
    for (const std::int32_t step : kSteps) {
        const std::int64_t from = FloorTo(low, step);
        std::int64_t to = CeilTo(high, step);
        // Happens when both values sit on the same grid line, as 4000 and 4000; without the extra
        // step the scale would have no height.
        if (to == from) to += step;
        if ((to - from) / step <= kMaxSteps)
            return {std::int32_t(from), std::int32_t(to), step};
    }
    // Beyond 300 kV of spread (no apparatus measures so): as many 50 kV steps
    // as it takes.
    const std::int32_t step = kSteps.back();
    return {std::int32_t(FloorTo(low, step)), std::int32_t(CeilTo(high, step)) + (low == high ? step : 0),
            step};
}

int RowOf(std::int32_t hundredths, const TrendScale& scale, const PlotArea& area) {
    const std::int64_t rows = std::max(area.bottom - area.top - 1, 0);
    // At least 1, so that an empty scale does not divide by zero below.
    const std::int64_t span = std::max<std::int64_t>(std::int64_t(scale.high) - scale.low, 1);
    // Values off the scale are drawn on its nearest edge. Adding half the span before dividing
    // rounds to the nearest row.
    const std::int64_t above = std::clamp<std::int64_t>(std::int64_t(hundredths) - scale.low, 0, span);
    return area.bottom - 1 - int((above * rows + span / 2) / span);
}

TrendLayout LayOutTrend(std::span<const TrendPoint> points,
                        std::optional<std::int32_t> normHundredths, const PlotArea& area) {
    TrendLayout layout;
    if (points.empty() && !normHundredths) return layout;

    // The caller's points are read-only, so their indexes are sorted instead.
    std::vector<std::size_t> order(points.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return points[a].time < points[b].time; });

    // Starts from a real value; starting from 0 would stretch the scale down to zero.
    std::int32_t low = normHundredths.value_or(points.empty() ? 0 : points[0].meanHundredths);
    std::int32_t high = low;
    for (const TrendPoint& p : points) {
        low = std::min(low, p.meanHundredths);
        high = std::max(high, p.meanHundredths);
    }
    layout.scale = ScaleFor(low, high);
    if (normHundredths) layout.normY = RowOf(*normHundredths, layout.scale, area);
    // The first and last times below need at least one point.
    if (points.empty()) return layout;

    layout.firstTime = points[order.front()].time;
    layout.lastTime = points[order.back()].time;
    const std::int64_t columns = std::max(area.right - area.left - 1, 0);
    const std::int64_t duration = layout.lastTime - layout.firstTime;
    layout.points.reserve(points.size());
    for (const std::size_t k : order) {
        const TrendPoint& p = points[k];
        // Equal times leave no duration to divide by. Otherwise the position is rounded to the
        // nearest column: with 100 columns and a duration of 3, a test at 1 lands on 33 and one at
        // 2 on 67.
        const int x = duration == 0
                          ? area.left + int(columns / 2)
                          : area.left + int(((p.time - layout.firstTime) * columns + duration / 2) / duration);
        layout.points.push_back({x, RowOf(p.meanHundredths, layout.scale, area), p.verdict});
    }
    return layout;
}

}  // namespace lab
