// An object's trend chart drawn through the window-system seam: the mean
// breakdown voltage of each of its tests over time (lab::LayOutTrend), the
// grid of the scale's steps, the norm as a line and each point marked in its
// verdict's colour.
#pragma once

#include <optional>
#include <span>

#include "app/window_system.h"
#include "lab/trend.h"

namespace trend_chart {

inline constexpr ws::Colour kBackground = 0x00FFFFFF;
inline constexpr ws::Colour kFrame = 0x00808080;
inline constexpr ws::Colour kGrid = 0x00E0E0E0;
inline constexpr ws::Colour kLine = 0x00A06020;  // between the points
inline constexpr ws::Colour kNorm = 0x000080FF;  // orange
inline constexpr ws::Colour kNotJudged = 0x00606060;
// Half the side of a point's square mark.
inline constexpr int kMarkRadius = 3;
// Room kept inside the chart around the plot, so that marks at its edges show whole.
inline constexpr int kMargin = 8;

// The plot inside a chart of client rectangle `rect`.
lab::PlotArea PlotAreaOf(const ws::Rect& rect);

// The colour a point of `verdict` is marked in.
ws::Colour MarkColour(lab::Conformity verdict);

// Draws the chart of `points` and the norm into `dc`, filling `rect`.
// Every pen and brush made is deleted, and the DC's own selected again.
void Draw(ws::WindowSystem& windows, ws::Dc dc, const ws::Rect& rect, std::span<const lab::TrendPoint> points,
          std::optional<std::int32_t> normHundredths);

}  // namespace trend_chart
