// The glyph strip: seven-segment digits (the operator reads them from a
// distance, so they are large, bold and all of one width) and stroke letters.
// The strip may hold only pure black and pure white, because the display ORs
// glyphs onto its background; edges are therefore decided by 4 × 4 samples
// per pixel and a half-coverage threshold, not shaded.
#include "tools/resgen/artwork.h"


#include "tools/resgen/shapes.h"

namespace resgen {
namespace {

constexpr int kStripWidth = 617;
constexpr int kStripHeight = 36;
constexpr std::uint8_t kBlack = 0;
constexpr std::uint8_t kWhite = 15;

// ---- Seven-segment digits, in a 24 × 36 cell -----------------------------

constexpr double kSegHalf = 2.6;   // half the segment thickness
constexpr double kSegGap = 0.55;   // gap between neighbouring segments
constexpr double kLeft = 2.5, kRight = 21.5, kTop = 1, kBottom = 35, kMiddle = 18;

// Outer corners are mitered, so the digit's outline stays square; where
// segments meet at the middle they end in points.
Polygon TopSegment(bool bottom) {
    const double t = 2 * kSegHalf, g = kSegGap;
    const double edge = bottom ? kBottom : kTop, inner = bottom ? kBottom - t : kTop + t;
    return {{kLeft + g, edge}, {kRight - g, edge}, {kRight - t - g, inner}, {kLeft + t + g, inner}};
}

// The right column's upper (or lower) segment; `left` mirrors it to the
// left column.
Polygon SideSegment(bool lower, bool left) {
    const double t = 2 * kSegHalf, h = kSegHalf, g = kSegGap;
    const double s = lower ? -1 : 1;  // upper segments grow downwards from the top
    const double top = lower ? kBottom : kTop;
    Polygon p{{kRight, top + s * g},
              {kRight, kMiddle - s * (g + h)},
              {kRight - h, kMiddle - s * g},
              {kRight - t, kMiddle - s * (g + h)},
              {kRight - t, top + s * (t + g)}};
    if (left)
        for (Point& q : p.points) q.x = kLeft + kRight - q.x;
    return p;
}

Polygon MiddleSegment() {
    const double h = kSegHalf, g = kSegGap;
    const double x1 = kLeft + h, x2 = kRight - h, y = kMiddle;
    return {{x1 + g, y}, {x1 + g + h, y - h}, {x2 - g - h, y - h}, {x2 - g, y}, {x2 - g - h, y + h}, {x1 + g + h, y + h}};
}

// Segments a..g as bits 0..6: a top, b upper right, c lower right, d bottom,
// e lower left, f upper left, g middle.
Figure SevenSegment(unsigned segments) {
    Figure f;
    if (segments & 0x01) f.Add(TopSegment(false));
    if (segments & 0x02) f.Add(SideSegment(false, false));
    if (segments & 0x04) f.Add(SideSegment(true, false));
    if (segments & 0x08) f.Add(TopSegment(true));
    if (segments & 0x10) f.Add(SideSegment(true, true));
    if (segments & 0x20) f.Add(SideSegment(false, true));
    if (segments & 0x40) f.Add(MiddleSegment());
    return f;
}

// 6 and 9 keep their tails (a and d) so that they cannot be taken for b and q.
constexpr unsigned kDigitSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// ---- Stroke letters -------------------------------------------------------

Capsule Stroke(double x1, double y1, double x2, double y2, double radius) {
    return {{x1, y1}, {x2, y2}, radius};
}

// The right half of an elliptical bowl starting at x = `fromX`, joining a
// stem's bars at heights top and bottom.
EllipseBand RightBowl(double fromX, double top, double bottom, double rx, double halfWidth) {
    EllipseBand band;
    band.centre = {fromX, (top + bottom) / 2};
    band.rx = rx;
    band.ry = (bottom - top) / 2;
    band.halfWidth = halfWidth;
    band.left = fromX;
    return band;
}

// Capital Cyrillic В: a stem, three bars and two bowls, the lower one wider.
Figure CapitalVe(double stemX, double top, double middle, double bottom, double upperRx, double lowerRx,
                 double upperJoin, double lowerJoin, double r) {
    Figure f;
    f.Add(Stroke(stemX, top, stemX, bottom, r));
    f.Add(Stroke(stemX, top, upperJoin, top, r));
    f.Add(Stroke(stemX, middle, lowerJoin, middle, r));
    f.Add(Stroke(stemX, bottom, lowerJoin, bottom, r));
    f.Add(RightBowl(upperJoin, top, middle, upperRx, r));
    f.Add(RightBowl(lowerJoin, middle, bottom, lowerRx, r));
    return f;
}

struct Glyph {
    int left;   // first column of the glyph in the strip
    int width;  // columns it may use
    Figure figure;  // in coordinates relative to `left`
};

std::vector<Glyph> Glyphs() {
    std::vector<Glyph> glyphs;
    for (int d = 0; d < 10; ++d) glyphs.push_back({25 * d, 24, SevenSegment(kDigitSegments[d])});
    // 250: the blank, left black.
    glyphs.push_back({275, 24, SevenSegment(0x40)});  // minus

    {  // comma: a square head and a tail leaning left, in rows 24 to 35
        Figure f;
        f.Add(Polygon{{9.5, 25}, {14.8, 25}, {14.8, 30.6}, {11.2, 35.7}, {8.4, 35.7}, {10.9, 30.6}, {9.5, 30.6}});
        glyphs.push_back({300, 24, f});
    }
    {  // U
        const double r = 2.3;
        Figure f;
        f.Add(Stroke(4.8, 3.3, 4.8, 23, r)).Add(Stroke(19.2, 3.3, 19.2, 23, r));
        EllipseBand bottom;
        bottom.centre = {12, 23};
        bottom.rx = 7.2;
        bottom.ry = 9.7;
        bottom.halfWidth = r;
        bottom.top = 23;
        f.Add(bottom);
        glyphs.push_back({325, 24, f});
    }
    {  // I
        const double r = 2.3;
        Figure f;
        f.Add(Stroke(12, 3.3, 12, 32.7, r)).Add(Stroke(7, 3.3, 17, 3.3, r)).Add(Stroke(7, 32.7, 17, 32.7, r));
        glyphs.push_back({350, 24, f});
    }

    // Small letters: x-height from row 13 to row 35.
    const double sr = 1.8, xTop = 14.8, xMid = 23.6, xBottom = 33.2;
    glyphs.push_back({374, 16, CapitalVe(3, xTop, xMid, xBottom, 4.0, 4.4, 8, 9, sr)});  // в
    {  // ы: a soft-sign bowl and a stem
        Figure f;
        f.Add(Stroke(2.4, xTop, 2.4, xBottom, sr));
        f.Add(Stroke(2.4, xMid, 5.4, xMid, sr)).Add(Stroke(2.4, xBottom, 5.4, xBottom, sr));
        f.Add(RightBowl(5.4, xMid, xBottom, 3.0, sr));
        f.Add(Stroke(13.6, xTop, 13.6, xBottom, sr));
        glyphs.push_back({390, 16, f});
    }
    {  // х
        Figure f;
        f.Add(Stroke(3, xTop, 13, xBottom, sr)).Add(Stroke(13, xTop, 3, xBottom, sr));
        glyphs.push_back({406, 16, f});
    }

    // The unit sign "кВ", bold like the digits beside it: a small к and a
    // capital В, from column 1 to column 47 of its 48.
    {
        const double r = 2.3, top = 3.3, bottom = 32.7, kTop = 14.3;
        Figure f;
        f.Add(Stroke(3.3, kTop, 3.3, bottom, r));
        f.Add(Stroke(4.5, 24.2, 15.4, kTop, r));
        f.Add(Stroke(8.6, 22.2, 15.8, bottom, r));
        f.Add(CapitalVe(25, top, 17.8, bottom, 6.4, 8.0, 35, 37, r));
        glyphs.push_back({423, 48, f});
    }
    glyphs.push_back({472, 21, CapitalVe(3, 3, 17.5, 33, 5.3, 6.4, 10, 12, 2.0)});  // В
    {  // мА
        const double r = 2.3, top = 3.3, bottom = 32.7, mTop = 14.3;
        Figure f;
        f.Add(Stroke(3.3, mTop, 3.3, bottom, r)).Add(Stroke(26, mTop, 26, bottom, r));
        f.Add(Stroke(3.3, mTop, 14.65, 29.5, r)).Add(Stroke(26, mTop, 14.65, 29.5, r));
        f.Add(Stroke(37.5, bottom, 53, top, r)).Add(Stroke(68.5, bottom, 53, top, r));
        f.Add(Stroke(42.6, 23.5, 63.4, 23.5, r));
        glyphs.push_back({494, 72, f});
    }
    {  // up and down arrows
        Figure f;
        f.Add(Stroke(11, 13, 11, 33, 2.3)).Add(Polygon{{11, 1.5}, {20.5, 14.5}, {1.5, 14.5}});
        f.Add(Stroke(34, 3, 34, 23, 2.3)).Add(Polygon{{34, 34.5}, {43.5, 21.5}, {24.5, 21.5}});
        glyphs.push_back({566, 45, f});
    }
    return glyphs;
}

}  // namespace

IndexedImage GlyphStrip() {
    IndexedImage strip;
    strip.width = kStripWidth;
    strip.height = kStripHeight;
    strip.pixels.assign(std::size_t(kStripWidth) * kStripHeight, kBlack);

    constexpr int kSamples = 4;
    for (const Glyph& glyph : Glyphs()) {
        // Each glyph is drawn only within its own columns, so it can never
        // spill into a neighbour's cell.
        for (int col = 0; col < glyph.width; ++col) {
            for (int row = 0; row < kStripHeight; ++row) {
                int covered = 0;
                for (int sy = 0; sy < kSamples; ++sy)
                    for (int sx = 0; sx < kSamples; ++sx)
                        if (glyph.figure.Contains({col + (sx + 0.5) / kSamples, row + (sy + 0.5) / kSamples})) ++covered;
                if (2 * covered >= kSamples * kSamples)
                    strip.pixels[std::size_t(row) * kStripWidth + std::size_t(glyph.left + col)] = kWhite;
            }
        }
    }
    return strip;
}

}  // namespace resgen
