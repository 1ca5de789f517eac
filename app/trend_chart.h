// An object's trend chart drawn through the window-system seam: the mean
// breakdown voltage of each of its tests over time (lab::LayOutTrend), the
// grid of the scale's steps with their values in kV on the left, the norm as
// a line with its value at the right, each point marked in its verdict's
// colour, and the dates of the first and the last test below.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/window_system.h"
#include "lab/trend.h"

namespace trend_chart {

inline constexpr ws::Colour kBackground = 0x00FFFFFF;
inline constexpr ws::Colour kFrame = 0x00808080;
inline constexpr ws::Colour kGrid = 0x00E0E0E0;
inline constexpr ws::Colour kLine = 0x00A06020;  // between the points
inline constexpr ws::Colour kNorm = 0x000080FF;  // orange
inline constexpr ws::Colour kNotJudged = 0x00606060;
inline constexpr ws::Colour kAxisText = 0x00404040;
// Half the side of a point's square mark.
inline constexpr int kMarkRadius = 3;
// Room kept inside the chart around the plot, so that marks at its edges show whole.
inline constexpr int kMargin = 8;
// Between a label and what it labels, and between a label and the frame.
inline constexpr int kLabelGap = 3;
// The widest value the scale is labelled with, to keep room for.
inline constexpr char kWidestScaleLabel[] = "000,0";

// The room the labels take, from their texts' extents in the chart's font:
// the scale's values, a line of text, the norm's value (0: no norm).
struct LabelRoom {
    int scaleWidth = 0;
    int textHeight = 0;
    int normWidth = 0;
};

// The plot inside a chart of client rectangle `rect`, the labels' room left
// around it inside the frame.
lab::PlotArea PlotAreaOf(const ws::Rect& rect, const LabelRoom& room);

// A value of the scale as it is labelled: "45", "47,5" (the scale's steps
// are whole half-kilovolts at the finest).
std::string ScaleLabel(std::int32_t hundredths);
// The norm's value at its line: "30,00".
std::string NormLabel(std::int32_t hundredths);
// A test's date as the time axis shows it, "03.01.2027", from the local time
// in seconds; empty for a time no calendar shows.
std::string DateLabel(std::int64_t localSeconds);

// The colour a point of `verdict` is marked in.
ws::Colour MarkColour(lab::Conformity verdict);

// The room the labels of a chart with the norm `normHundredths` take in `dc`.
LabelRoom RoomIn(ws::WindowSystem& windows, ws::Dc dc, std::optional<std::int32_t> normHundredths);

// Draws the chart of `points` and the norm into `dc`, filling `rect` and
// nothing outside it; the dates in the local time of the window system.
// Every pen and brush made is deleted, and the DC's own selected again.
void Draw(ws::WindowSystem& windows, ws::Dc dc, const ws::Rect& rect, std::span<const lab::TrendPoint> points,
          std::optional<std::int32_t> normHundredths);

}  // namespace trend_chart
