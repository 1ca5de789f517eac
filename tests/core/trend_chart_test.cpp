// The trend chart drawn on the headless window system: each point's mark in
// its verdict's colour where the layout puts it, the norm's line, the lines
// between the points, the labels of the scale, the norm and the dates inside
// the chart's box, and nothing left behind.
#include <gtest/gtest.h>

#include <algorithm>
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
    lab::PlotArea AreaOf(const ws::Rect& r, std::optional<std::int32_t> norm) {
        return trend_chart::PlotAreaOf(r, trend_chart::RoomIn(windows, dc, norm));
    }
    // Pixels of `colour` in [left, right) x [top, bottom).
    int Count(ws::Colour colour, int left, int top, int right, int bottom) const {
        int n = 0;
        for (int y = std::max(top, 0); y < std::min(bottom, kHeight); ++y)
            for (int x = std::max(left, 0); x < std::min(right, kWidth); ++x) n += At(x, y) == colour;
        return n;
    }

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

    const lab::PlotArea area = AreaOf(rect, norm);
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
    const lab::PlotArea area = AreaOf(rect, 4550);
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

TEST_F(TrendChartTest, LabelsTheScaleTheNormAndTheDatesInsideItsBox) {
    constexpr std::int64_t kDay = 86400, kFirst = 1767225600 + 12 * 3600;  // 01.01.2026 at noon UTC
    const std::vector<TrendPoint> points = {
        {kFirst, 3000, Conformity::DoesNotConform},
        {kFirst + 40 * kDay, 5500, Conformity::Conforms},
    };
    const std::int32_t norm = 4000;
    const ws::Rect box{20, 10, 280, 140};
    std::vector<ws::Colour> before;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) before.push_back(At(x, y));
    trend_chart::Draw(windows, dc, box, points, norm);

    const lab::PlotArea area = AreaOf(box, norm);
    const lab::TrendLayout layout = lab::LayOutTrend(points, norm, area);
    ASSERT_EQ(layout.scale, (lab::TrendScale{3000, 5500, 500}));
    ASSERT_TRUE(layout.normY);
    const int half = 7;
    // The lowest and the highest value at their rows, left of the plot.
    for (const std::int32_t v : {layout.scale.low, layout.scale.high}) {
        const int y = lab::RowOf(v, layout.scale, area);
        EXPECT_GT(Count(trend_chart::kAxisText, box.left + 1, y - half, area.left, y + half), 5) << v;
    }
    // The norm's value beside its line, right of the plot, in the line's colour.
    EXPECT_GT(Count(trend_chart::kNorm, area.right + 1, *layout.normY - half, box.right - 1, *layout.normY + half), 5);
    // The first date under the plot's left end, the last under its right end.
    const int datesTop = area.bottom + trend_chart::kMarkRadius + 1, mid = (area.left + area.right) / 2;
    EXPECT_GT(Count(trend_chart::kAxisText, area.left, datesTop, mid - 20, box.bottom - 1), 10);
    EXPECT_GT(Count(trend_chart::kAxisText, mid + 20, datesTop, area.right, box.bottom - 1), 10);
    // No label inside the plot, and nothing at all outside the box.
    EXPECT_EQ(Count(trend_chart::kAxisText, area.left, area.top, area.right, area.bottom), 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) {
                ASSERT_EQ(At(x, y), before[std::size_t(y * kWidth + x)]) << x << "," << y;
            }
        }

    // Two tests of one day: a single date, in the middle.
    trend_chart::Draw(windows, dc, box, std::vector<TrendPoint>{{kFirst, 5000, Conformity::Conforms},
                                                                 {kFirst + 60, 5100, Conformity::Conforms}},
                      std::nullopt);
    const lab::PlotArea plain = AreaOf(box, std::nullopt);
    EXPECT_EQ(Count(trend_chart::kAxisText, plain.left, datesTop, plain.left + 20, box.bottom - 1), 0);
    EXPECT_GT(Count(trend_chart::kAxisText, mid - 30, datesTop, mid + 30, box.bottom - 1), 10);
    EXPECT_EQ(Count(trend_chart::kNorm, box.left, box.top, box.right, box.bottom), 0);
}

TEST(TrendChartLabels, Texts) {
    struct Case {
        std::int32_t hundredths;
        const char* scale;
    };
    for (const Case& c : {Case{4500, "45"}, {4750, "47,5"}, {0, "0"}, {-50, "-0,5"}, {-1500, "-15"}, {10000, "100"}})
        EXPECT_EQ(trend_chart::ScaleLabel(c.hundredths), c.scale) << c.hundredths;
    EXPECT_EQ(trend_chart::NormLabel(3050), "30,50");
    EXPECT_EQ(trend_chart::DateLabel(1767225600 + 86399), "01.01.2026");
    EXPECT_EQ(trend_chart::DateLabel(0), "01.01.1970");
    EXPECT_EQ(trend_chart::DateLabel(std::int64_t(1) << 60), "");
}

}  // namespace
