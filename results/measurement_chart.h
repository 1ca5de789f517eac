// A test's measurements as a picture for its test report: an inline SVG with one
// bar per measurement taken, the mean as a line and the norm as a dashed
// line, on a scale from 0 kV in whole steps.  Prints as sharply as the text
// around it and needs nothing beside the HTML file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace results {

// `measurements` in hundredths of a kilovolt, empty where none was taken;
// `mean` and `norm` drawn when given.  An empty string when nothing was
// measured: a chart of nothing says nothing.
std::string MeasurementChartSvg(const std::array<std::optional<std::uint16_t>, 6>& measurements,
                                std::optional<std::int32_t> meanHundredths,
                                std::optional<std::int32_t> normHundredths);

}  // namespace results
