#include "app/trend_chart.h"

#include "app/journal_lab.h"

namespace trend_chart {

namespace {

// A pen or brush made for the drawing, selected into the DC while it lives.
class Selected {
public:
    Selected(ws::WindowSystem& windows, ws::Dc dc, ws::GdiObject object)
        : windows_(windows), dc_(dc), object_(object), previous_(windows.SelectObject(dc, object)) {}
    ~Selected() {
        if (previous_ != ws::GdiObject::None) windows_.SelectObject(dc_, previous_);
        windows_.DeleteObject(object_);
    }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

private:
    ws::WindowSystem& windows_;
    ws::Dc dc_;
    ws::GdiObject object_;
    ws::GdiObject previous_;
};

// Fills [left, right) x [top, bottom).
void FillRect(ws::WindowSystem& windows, ws::Dc dc, int left, int top, int right, int bottom, ws::Colour colour) {
    const Selected brush(windows, dc, windows.CreateSolidBrush(colour));
    const ws::GdiObject pen = windows.SelectObject(dc, windows.GetNullPen());
    // The null pen leaves the last column and row: one more each.
    windows.DrawRectangle(dc, left, top, right + 1, bottom + 1);
    if (pen != ws::GdiObject::None) windows.SelectObject(dc, pen);
}

void HorizontalLine(ws::WindowSystem& windows, ws::Dc dc, const lab::PlotArea& area, int y, ws::Colour colour) {
    const Selected pen(windows, dc, windows.CreatePen(colour));
    windows.DrawLine(dc, area.left, y, area.right, y);
}

}  // namespace

lab::PlotArea PlotAreaOf(const ws::Rect& rect) {
    return {rect.left + kMargin, rect.top + kMargin, rect.right - kMargin, rect.bottom - kMargin};
}

ws::Colour MarkColour(lab::Conformity verdict) { return VerdictColour(verdict).value_or(kNotJudged); }

void Draw(ws::WindowSystem& windows, ws::Dc dc, const ws::Rect& rect, std::span<const lab::TrendPoint> points,
          std::optional<std::int32_t> normHundredths) {
    FillRect(windows, dc, rect.left, rect.top, rect.right, rect.bottom, kBackground);
    {
        const Selected pen(windows, dc, windows.CreatePen(kFrame));
        const Selected brush(windows, dc, windows.CreateSolidBrush(kBackground));
        windows.DrawRectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
    }
    const lab::PlotArea area = PlotAreaOf(rect);
    if (area.right <= area.left || area.bottom <= area.top) return;
    const lab::TrendLayout layout = lab::LayOutTrend(points, normHundredths, area);
    if (layout.scale.step > 0)
        for (std::int32_t v = layout.scale.low; v <= layout.scale.high; v += layout.scale.step)
            HorizontalLine(windows, dc, area, lab::RowOf(v, layout.scale, area), kGrid);
    if (layout.normY) HorizontalLine(windows, dc, area, *layout.normY, kNorm);
    if (layout.points.size() > 1) {
        const Selected pen(windows, dc, windows.CreatePen(kLine));
        for (std::size_t i = 1; i < layout.points.size(); ++i)
            windows.DrawLine(dc, layout.points[i - 1].x, layout.points[i - 1].y, layout.points[i].x,
                             layout.points[i].y);
    }
    for (const lab::PlottedPoint& p : layout.points)
        FillRect(windows, dc, p.x - kMarkRadius, p.y - kMarkRadius, p.x + kMarkRadius + 1, p.y + kMarkRadius + 1,
                 MarkColour(p.verdict));
}

}  // namespace trend_chart
