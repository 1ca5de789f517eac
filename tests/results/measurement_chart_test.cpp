#include "results/measurement_chart.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

// The value of attribute `name` of every element `tag` with class `cls`.
std::vector<int> Attributes(const std::string& svg, const std::string& tag, const std::string& cls,
                            const std::string& name) {
    std::vector<int> out;
    const std::regex element("<" + tag + " class=\"" + cls + "\"[^>]*>");
    const std::regex attribute(" " + name + "=\"(-?[0-9]+)\"");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element); it != std::sregex_iterator(); ++it) {
        std::smatch m;
        const std::string text = it->str();
        if (std::regex_search(text, m, attribute)) out.push_back(std::stoi(m[1]));
    }
    return out;
}

TEST(MeasurementChart, OneBarPerMeasurementTakenWithTheMeanAndTheNorm) {
    const std::array<std::optional<std::uint16_t>, 6> m = {6000, 3000, std::nullopt, 4500, std::nullopt,
                                                           std::nullopt};
    const std::string svg = results::MeasurementChartSvg(m, 4500, 3000);
    // Scale 0..60 kV over rows 24..135: 60 kV at the top row, 0 at the bottom.
    EXPECT_EQ(Attributes(svg, "rect", "measurement", "y"), (std::vector<int>{24, 79, 52}));
    EXPECT_EQ(Attributes(svg, "rect", "measurement", "height"), (std::vector<int>{111, 56, 83}));
    EXPECT_EQ(Attributes(svg, "line", "mean", "y1"), (std::vector<int>{52}));
    EXPECT_EQ(Attributes(svg, "line", "norm", "y1"), (std::vector<int>{79}));
    EXPECT_NE(svg.find(">60,00</text>"), std::string::npos);  // the bar's own value
    EXPECT_NE(svg.find(">60</text>"), std::string::npos);     // the axis mark

    // A norm above every measurement widens the scale; no mean, no line.
    const std::string high = results::MeasurementChartSvg(m, std::nullopt, 8000);
    EXPECT_EQ(Attributes(high, "line", "norm", "y1"), (std::vector<int>{24}));
    EXPECT_TRUE(Attributes(high, "line", "mean", "y1").empty());

    EXPECT_EQ(results::MeasurementChartSvg({}, std::nullopt, 3000), "");
}

}  // namespace
