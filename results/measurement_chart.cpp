/*
 * Draws up to six measurements as the bars of an inline SVG chart. One scale is fixed first, from
 * the highest of bars, mean and norm; every height is then turned into a row through that scale
 * and kPlot, so bars, lines and grid agree. SVG paints in document order, so the mean and norm
 * lines lie over the bars.
 */
#include "results/measurement_chart.h"

#include <algorithm>

#include "lab/trend.h"
#include "results/fields.h"
#include "results/svg_parts.h"

namespace results {

namespace {

// The picture in its own units (1 unit = 0.25 mm at the test report's width).
constexpr int kWidth = 680, kHeight = 170;
constexpr lab::PlotArea kPlot{60, 24, 670, 136};
constexpr int kSlots = 6;

using svg::AxisKilovolts;
using svg::Line;
using svg::N;
using svg::Text;

}  // namespace

std::string MeasurementChartSvg(const std::array<std::optional<std::uint16_t>, 6>& measurements,
                                std::optional<std::int32_t> meanHundredths,
                                std::optional<std::int32_t> normHundredths) {
    std::int32_t highest = 0;
    bool any = false;
    for (const auto& m : measurements) {
        if (!m) continue;
        any = true;
        highest = std::max<std::int32_t>(highest, *m);
    }
    // Without a measurement there is no chart, even if a mean or norm was passed; TestReportHtml
    // leaves out the legend on this empty string.
    if (!any) return {};
    // Norm and mean take part so that their lines fit the scale: with bars up to 4500 and a norm
    // of 5000 it is asked to reach 5000.
    if (normHundredths) highest = std::max(highest, *normHundredths);
    if (meanHundredths) highest = std::max(highest, *meanHundredths);
    const lab::TrendScale scale = lab::ScaleFor(0, highest);

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" viewBox=\"0 0 " +
                      N(kWidth) + " " + N(kHeight) +
                      "\" font-family=\"DejaVu Sans, Liberation Sans, Arial, sans-serif\" "
                      "font-size=\"13\" role=\"img\" aria-label=\"Пробивное напряжение по измерениям\">\n";
    for (std::int32_t v = scale.low; v <= scale.high; v += scale.step) {
        const int y = lab::RowOf(v, scale, kPlot);
        svg += Line(kPlot.left, y, kPlot.right - 1, y, "stroke=\"#c8c8c8\" stroke-width=\"1\"");
        svg += Text(kPlot.left - 6, y + 4, "end", AxisKilovolts(v));
    }

    // Whole units only: 610 / 6 = 101. For k = 1 the slot starts at 161, the bar spans 186 to 236
    // and its texts centre on 211.
    const int slotWidth = (kPlot.right - kPlot.left) / kSlots;
    const int bottom = lab::RowOf(0, scale, kPlot);
    for (int k = 0; k < kSlots; ++k) {
        const int x = kPlot.left + k * slotWidth;
        // Numbered before the check below, so a missing measurement leaves a gap and the later
        // ones keep their own numbers.
        svg += Text(x + slotWidth / 2, kHeight - 14, "middle", N(k + 1));
        const auto& m = measurements[std::size_t(k)];
        if (!m) continue;
        const int top = lab::RowOf(*m, scale, kPlot);
        // At least 1 unit high, so a measured 0 still shows as a bar, unlike an empty slot.
        svg += "<rect class=\"measurement\" x=\"" + N(x + slotWidth / 4) + "\" y=\"" + N(top) +
               "\" width=\"" + N(slotWidth / 2) + "\" height=\"" + N(std::max(bottom - top, 1)) +
               "\" fill=\"#7a9cc6\" stroke=\"#000\" stroke-width=\"1\"/>\n";
        svg += Text(x + slotWidth / 2, top - 4, "middle", Kilovolts(*m));
    }
    if (meanHundredths) {
        const int y = lab::RowOf(*meanHundredths, scale, kPlot);
        svg += Line(kPlot.left, y, kPlot.right - 1, y, "class=\"mean\" stroke=\"#000\" stroke-width=\"2\"");
    }
    if (normHundredths) {
        const int y = lab::RowOf(*normHundredths, scale, kPlot);
        svg += Line(kPlot.left, y, kPlot.right - 1, y,
                    "class=\"norm\" stroke=\"#c00000\" stroke-width=\"2\" stroke-dasharray=\"8 5\"");
    }
    svg += Line(kPlot.left, kPlot.top, kPlot.left, bottom, "stroke=\"#000\" stroke-width=\"1\"");
    svg += Text(kPlot.left - 6, 12, "end", "кВ");
    svg += "</svg>\n";
    return svg;
}

}  // namespace results
