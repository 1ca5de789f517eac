/*
 * Draws a trend chart from back to front: background and frame, grid, scale labels, norm, dates,
 * connecting line and marks. Draw first measures the labels with RoomIn, PlotAreaOf takes their
 * room off the rectangle, and lab::LayOutTrend places the points in what is left. Values are in
 * hundredths of a kilovolt until a label is made. Text is measured and drawn in the font the DC
 * already has, so the caller selects it before calling Draw. Pens and brushes are held by
 * Selected, whose scopes decide when the DC gets its earlier objects back.
 */
#include "app/trend_chart.h"

#include <algorithm>
#include <cstdio>

#include "app/journal_lab.h"
#include "journal/civil_time.h"

namespace trend_chart {

namespace {

// A pen or brush made for the drawing, selected into the DC while it lives.
class Selected {
public:
    // Takes over the object: whoever passes one in must not delete it or use it after this scope.
    Selected(ws::WindowSystem& windows, ws::Dc dc, ws::GdiObject object)
        : windows_(windows), dc_(dc), object_(object), previous_(windows.SelectObject(dc, object)) {}
    ~Selected() {
        // The old object goes back first, because GDI does not delete a pen or brush that is still
        // selected into a DC. Nested instances unwind in reverse order, which leaves the DC as it
        // was found.
        if (previous_ != ws::GdiObject::None) windows_.SelectObject(dc_, previous_);
        windows_.DeleteObject(object_);
    }
    // A copy would restore and delete the same object a second time.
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
    // The null pen is only borrowed, so it is put back by hand at the end and not deleted, unlike
    // the brush.
    const ws::GdiObject pen = windows.SelectObject(dc, windows.GetNullPen());
    // The null pen leaves the last column and row: one more each.
    windows.DrawRectangle(dc, left, top, right + 1, bottom + 1);
    if (pen != ws::GdiObject::None) windows.SelectObject(dc, pen);
}

void HorizontalLine(ws::WindowSystem& windows, ws::Dc dc, const lab::PlotArea& area, int y, ws::Colour colour) {
    const Selected pen(windows, dc, windows.CreatePen(colour));
    windows.DrawLine(dc, area.left, y, area.right, y);
}

// The top of a line of text centred on row `y`, kept inside the frame.
int CentredTop(int y, int height, const ws::Rect& rect) {
    // With a frame from 0 to 100 and text 12 high, row 50 gives 44, while row 98 gives 87 instead
    // of 92, so the text ends above the frame's last row. In a frame too short for the text the
    // upper limit wins.
    return std::max(rect.top + 1, std::min(y - height / 2, rect.bottom - 1 - height));
}

// The values of the grid lines, each labelled at its row unless it would
// touch the label above it.
void DrawScaleLabels(ws::WindowSystem& windows, ws::Dc dc, const ws::Rect& rect, const lab::PlotArea& area,
                     const lab::TrendScale& scale, int textHeight) {
    // A step of zero would keep the loop below from ending.
    if (scale.step <= 0) return;
    int lastTop = rect.bottom;
    for (std::int32_t v = scale.low; v <= scale.high; v += scale.step) {
        const int top = CentredTop(lab::RowOf(v, scale, area), textHeight, rect);
        // Labels are placed from the bottom up. With text 12 high and the last label at 80, one at
        // 70 would reach 82 and is skipped; one at 60 ends at 72 and is drawn. A skipped label
        // does not move lastTop, so the next is measured against the last one drawn.
        if (top + textHeight > lastTop) continue;
        windows.DrawTextUtf8(dc, area.left - kLabelGap, top, ws::TextAlign::Right, ScaleLabel(v).c_str(), kAxisText);
        lastTop = top;
    }
}

// The dates of the first and the last test under the plot's ends; one date
// when they fall on the same day or there is no room for two.
void DrawDates(ws::WindowSystem& windows, ws::Dc dc, const lab::PlotArea& area, const lab::TrendLayout& layout) {
    if (layout.points.empty()) return;
    // Each time gets its own offset, so two tests on either side of a clock change both show their
    // local date.
    const auto local = [&](std::int64_t t) { return LocalSeconds(t, windows.UtcOffsetAt(t)); };
    const std::string first = DateLabel(local(layout.firstTime));
    const std::string last = DateLabel(local(layout.lastTime));
    // The marks reach kMarkRadius rows below the plot, so the text starts one row further down.
    // PlotAreaOf reserves exactly this height; change the two together.
    const int top = area.bottom + kMarkRadius + 1;
    const int width = area.right - area.left;
    const int firstWidth = windows.TextExtentUtf8(dc, first.c_str()).cx;
    const int lastWidth = windows.TextExtentUtf8(dc, last.c_str()).cx;
    // Two dates need 12 pixels between them: at 60 each the plot must be at least 132 wide.
    // Otherwise the first test's date stands alone in the middle, or none if even that is too
    // wide.
    if (first == last || firstWidth + lastWidth + 4 * kLabelGap > width) {
        if (firstWidth <= width)
            windows.DrawTextUtf8(dc, (area.left + area.right) / 2, top, ws::TextAlign::Centre, first.c_str(),
                                 kAxisText);
        return;
    }
    windows.DrawTextUtf8(dc, area.left, top, ws::TextAlign::Left, first.c_str(), kAxisText);
    windows.DrawTextUtf8(dc, area.right, top, ws::TextAlign::Right, last.c_str(), kAxisText);
}

}  // namespace

// For a chart of 200 by 100 with a scale width of 30, text height of 12 and norm width of 28, the
// plot runs from 37 to 165 across and from 8 to 83 down. In a small chart the edges can meet or
// cross; the caller has to check.
lab::PlotArea PlotAreaOf(const ws::Rect& rect, const LabelRoom& room) {
    const int left = room.scaleWidth > 0 ? rect.left + 1 + kLabelGap + room.scaleWidth + kLabelGap : rect.left + kMargin;
    const int right = room.normWidth > 0 ? rect.right - 1 - kLabelGap - room.normWidth - kLabelGap : rect.right - kMargin;
    // Half a line of text above the plot lets the label of a value on the top row stay centred
    // without touching the frame.
    const int top = rect.top + std::max(kMargin, room.textHeight / 2 + 2);
    // The dates' line under the marks of the lowest points.
    const int bottom = room.textHeight > 0 ? rect.bottom - 1 - room.textHeight - kMarkRadius - 1 : rect.bottom - kMargin;
    return {left, top, right, bottom};
}

std::string ScaleLabel(std::int32_t hundredths) {
    // Widened before the sign is dropped, since the lowest 32-bit value has no positive
    // counterpart.
    const long long v = hundredths;
    const long long magnitude = v < 0 ? -v : v;
    char text[32];
    if (magnitude % 100 == 0)
        std::snprintf(text, sizeof text, "%s%lld", v < 0 ? "-" : "", magnitude / 100);
    else
        std::snprintf(text, sizeof text, "%s%lld,%lld", v < 0 ? "-" : "", magnitude / 100, magnitude % 100 / 10);
    return text;
}

std::string NormLabel(std::int32_t hundredths) { return HundredthsText(hundredths); }

std::string DateLabel(std::int64_t localSeconds) {
    CivilTime c;
    // The fields are read only after ToCivil has succeeded; a failure becomes an empty text, which
    // takes no width.
    if (!ToCivil(localSeconds, c)) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", c.day, c.month, c.year);
    return text;
}

LabelRoom RoomIn(ws::WindowSystem& windows, ws::Dc dc, std::optional<std::int32_t> normHundredths) {
    const ws::Size scale = windows.TextExtentUtf8(dc, kWidestScaleLabel);
    LabelRoom room{scale.cx, scale.cy, 0};
    // Without a norm the width stays 0, which PlotAreaOf reads as no label and answers with the
    // plain margin.
    if (normHundredths) room.normWidth = windows.TextExtentUtf8(dc, NormLabel(*normHundredths).c_str()).cx;
    return room;
}

ws::Colour MarkColour(lab::Conformity verdict) { return VerdictColour(verdict).value_or(kNotJudged); }

void Draw(ws::WindowSystem& windows, ws::Dc dc, const ws::Rect& rect, std::span<const lab::TrendPoint> points,
          std::optional<std::int32_t> normHundredths) {
    FillRect(windows, dc, rect.left, rect.top, rect.right, rect.bottom, kBackground);
    {
        // The inner scope gives back the frame's pen and brush before the grid is drawn.
        const Selected pen(windows, dc, windows.CreatePen(kFrame));
        const Selected brush(windows, dc, windows.CreateSolidBrush(kBackground));
        windows.DrawRectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
    }
    const LabelRoom room = RoomIn(windows, dc, normHundredths);
    const lab::PlotArea area = PlotAreaOf(rect, room);
    // A chart too small for its labels stays an empty frame, and no layout is made for a plot
    // without width or height.
    if (area.right <= area.left || area.bottom <= area.top) return;
    const lab::TrendLayout layout = lab::LayOutTrend(points, normHundredths, area);
    if (layout.scale.step > 0)
        for (std::int32_t v = layout.scale.low; v <= layout.scale.high; v += layout.scale.step)
            HorizontalLine(windows, dc, area, lab::RowOf(v, layout.scale, area), kGrid);
    DrawScaleLabels(windows, dc, rect, area, layout.scale, room.textHeight);
    // normHundredths is read below without a check of its own, relying on the layout to set normY
    // only when a norm was given.
    if (layout.normY) {
        HorizontalLine(windows, dc, area, *layout.normY, kNorm);
        windows.DrawTextUtf8(dc, area.right + kLabelGap, CentredTop(*layout.normY, room.textHeight, rect),
                             ws::TextAlign::Left, NormLabel(*normHundredths).c_str(), kNorm);
    }
    DrawDates(windows, dc, area, layout);
    if (layout.points.size() > 1) {
        const Selected pen(windows, dc, windows.CreatePen(kLine));
        for (std::size_t i = 1; i < layout.points.size(); ++i)
            windows.DrawLine(dc, layout.points[i - 1].x, layout.points[i - 1].y, layout.points[i].x,
                             layout.points[i].y);
    }
    // Marks come last so that the line does not cross them. With radius 3 a point at x = 50 fills
    // columns 47 to 53; the + 1 is there because FillRect leaves out its right and bottom edges.
    for (const lab::PlottedPoint& p : layout.points)
        FillRect(windows, dc, p.x - kMarkRadius, p.y - kMarkRadius, p.x + kMarkRadius + 1, p.y + kMarkRadius + 1,
                 MarkColour(p.verdict));
}

}  // namespace trend_chart
