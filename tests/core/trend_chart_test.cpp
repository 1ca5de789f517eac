// The trend chart drawn on the headless window system: each point's mark in
// its verdict's colour where the layout puts it, the norm's line, the lines
// between the points, and nothing left behind.
#include <gtest/gtest.h>

#include <vector>

#include "app/headless/headless_window_system.h"
#include "app/journal_lab.h"
#include "app/trend_chart.h"

namespace {

using lab::Conformity;
using lab::TrendPoint;

class TrendChartTest : public ::testing::Test {
public:
    void SetUp() override {
        dc = windows.CreateCompatibleDc(ws::Dc::None);
        bitmap = windows.CreateCompatibleBitmap(dc, kWidth, kHeight);
        previous = windows.SelectObject(dc, bitmap);
    }
    void TearDown() override {
        windows.SelectObject(dc, previous);
        windows.DeleteObject(bitmap);
        windows.DeleteDc(dc);
        EXPECT_EQ(windows.LiveGdiObjects(), 0);
    }
    ws::Colour At(int x, int y) const { return windows.BitmapPixel(bitmap, x, y).value_or(0xFF000000); }

    static constexpr int kWidth = 300, kHeight = 150;
    const ws::Rect rect{0, 0, kWidth, kHeight};
    headless::HeadlessWindowSystem windows;
    ws::Dc dc{};
    ws::GdiObject bitmap{}, previous{};
};

TEST_F(TrendChartTest, MarksEachPointInItsVerdictsColourWithTheNormAsALine) {
    const std::vector<TrendPoint> points = {
        {1000, 5500, Conformity::Conforms},
        {3000, 3000, Conformity::DoesNotConform},
        {2000, 4800, Conformity::NotJudged},
    };
    const std::int32_t norm = 4000;
    trend_chart::Draw(windows, dc, rect, points, norm);

    const lab::PlotArea area = trend_chart::PlotAreaOf(rect);
    const lab::TrendLayout layout = lab::LayOutTrend(points, norm, area);
    ASSERT_EQ(layout.points.size(), 3u);
    ASSERT_TRUE(layout.normY);
    // In time order: the first at the left edge, the last at the right.
    EXPECT_EQ(layout.points.front().x, area.left);
    EXPECT_EQ(layout.points.back().x, area.right - 1);
    for (const lab::PlottedPoint& p : layout.points) {
        const ws::Colour want = trend_chart::MarkColour(p.verdict);
        for (const auto& [dx, dy] : {std::pair{0, 0}, {-3, -3}, {3, 3}, {-3, 3}, {3, -3}})
            EXPECT_EQ(At(p.x + dx, p.y + dy), want) << p.x << "," << p.y << " +" << dx << "," << dy;
        EXPECT_NE(At(p.x + 5, p.y + 5), want);  // a small mark, not a blot
    }
    EXPECT_EQ(trend_chart::MarkColour(Conformity::Conforms), kConformsColour);
    EXPECT_EQ(trend_chart::MarkColour(Conformity::DoesNotConform), kDoesNotConformColour);
    // The norm's line across the plot, away from the marks.
    for (const int x : {area.left + 10, (area.left + area.right) / 2 + 7, area.right - 12})
        EXPECT_EQ(At(x, *layout.normY), trend_chart::kNorm) << x;
    // The line between the first two points passes their midpoint.
    const auto& a = layout.points[0];
    const auto& b = layout.points[1];
    const int mx = (a.x + b.x) / 2;
    bool lineFound = false;
    for (int y = std::min(a.y, b.y); y <= std::max(a.y, b.y); ++y) lineFound |= At(mx, y) == trend_chart::kLine;
    EXPECT_TRUE(lineFound);
    // The frame, and the background beside it.
    EXPECT_EQ(At(0, 0), trend_chart::kFrame);
    EXPECT_EQ(At(kWidth - 1, kHeight - 1), trend_chart::kFrame);
    EXPECT_EQ(At(2, 2), trend_chart::kBackground);
}

TEST_F(TrendChartTest, NoTestsShowTheNormAloneAndATinyChartDrawsNoPlot) {
    trend_chart::Draw(windows, dc, rect, {}, 4550);
    const lab::PlotArea area = trend_chart::PlotAreaOf(rect);
    const lab::TrendLayout layout = lab::LayOutTrend({}, 4550, area);
    ASSERT_TRUE(layout.normY);
    EXPECT_EQ(At(kWidth / 2, *layout.normY), trend_chart::kNorm);

    // Smaller than its margins: the frame only, and nothing outside the rectangle.
    trend_chart::Draw(windows, dc, {0, 0, kWidth, kHeight}, {}, std::nullopt);
    trend_chart::Draw(windows, dc, {10, 10, 20, 20}, std::vector<TrendPoint>{{0, 5000, Conformity::Conforms}}, 4000);
    EXPECT_EQ(At(10, 10), trend_chart::kFrame);
    EXPECT_EQ(At(15, 15), trend_chart::kBackground);
    EXPECT_EQ(At(25, 25), trend_chart::kBackground);  // the first chart's background, untouched
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) ASSERT_NE(At(x, y), kConformsColour) << x << "," << y;
}

}  // namespace
