// The digit display: the live voltage in large glyphs cut from a bitmap strip,
// combined with the background in an off-screen picture of the whole panel,
// so the panel can be repainted at any time.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/dialog.h"

namespace {

// Places in the panel's picture, in pixels.
constexpr int kGlyphWidth = 24;
constexpr int kFirstPlaceX = 14;
constexpr int kPlaceStep = 27;
constexpr int kGlyphY = 5;
constexpr int kUnitX = 157;
constexpr int kUnitWidth = 48;
constexpr int kUnitSourceX = 423;
constexpr int kBlankSourceX = 250;
constexpr int kCommaSourceX = 300;
constexpr int kDigitAreaRightMargin = 69;
constexpr int kCopiedWidthMargin = 71;

// Darkens a colour until red + green + blue is at most 382, one step of each
// nonzero byte at a time, so white digits stay readable.
ws::Colour LimitBrightness(ws::Colour colour) {
    unsigned red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
    while (red + green + blue > 382) {
        if (red) --red;
        if (green) --green;
        if (blue) --blue;
    }
    return (colour & 0xFF000000u) | blue << 16 | green << 8 | red;
}

int GlyphSourceX(char c) {
    if (c == ' ') return kBlankSourceX;
    if (c == ',') return kCommaSourceX;
    if (c >= '0' && c <= '9') return 25 * (c - '0');
    return kBlankSourceX;  // the voltage text holds nothing else
}

}  // namespace

void CDialog::InitDigitDisplay(const char* settingsFile, int bitmapId) {
    auto& w = windowSystem;

    char value[9] = {};
    w.GetProfileString("display", "backgroundColor", "ff7811", value, sizeof value, settingsFile);
    if (std::strlen(value) == 6) {
        unsigned parsed = 0;
        if (std::sscanf(value, "%x", &parsed) == 1) backgroundColour = parsed;
        backgroundColour = LimitBrightness(backgroundColour) & 0x00FFFFFF;
    }
    // A value of any other length leaves the colour as it was, unlimited.

    backgroundBrush = w.CreateSolidBrush(backgroundColour);
    nullPen = w.GetNullPen();

    const ws::Rect client = w.GetClientRect(displayWindow);
    displayWidth = client.right - client.left;
    displayHeight = client.bottom - client.top;

    const ws::Dc panelDc = w.GetDc(displayWindow);
    const ws::Dc pictureDc = w.CreateCompatibleDc(panelDc);
    w.SetRop2(pictureDc, ws::Rop2CopyPen);
    w.SelectObject(pictureDc, backgroundBrush);

    const ws::Dc glyphDc = w.CreateCompatibleDc(pictureDc);
    glyphBitmap = w.LoadBitmapResource(instance, bitmapId);
    w.SelectObject(glyphDc, glyphBitmap);
    w.GetBitmapInfo(glyphBitmap, glyphInfo);

    offscreenBitmap = w.CreateCompatibleBitmap(panelDc, displayWidth, displayHeight);
    w.SelectObject(pictureDc, offscreenBitmap);
    w.DrawRectangle(pictureDc, 0, 0, displayWidth, displayHeight);  // black frame, filled
    w.BitBlt(pictureDc, kUnitX, kGlyphY, kUnitWidth, glyphInfo.height, glyphDc, kUnitSourceX, 0,
             ws::RasterOp::SrcPaint);
    w.GetBitmapInfo(offscreenBitmap, offscreenInfo);

    w.DeleteDc(glyphDc);
    w.DeleteDc(pictureDc);
    w.ReleaseDc(displayWindow, panelDc);
}

void CDialog::DrawDigits(const char* text, ws::Window target) {
    auto& w = windowSystem;
    const int width = displayWidth, height = displayHeight;

    const ws::Dc targetDc = w.GetDc(target);
    const ws::Dc pictureDc = w.CreateCompatibleDc(targetDc);
    const ws::Dc glyphDc = w.CreateCompatibleDc(pictureDc);
    w.SelectObject(pictureDc, nullPen);
    w.SelectObject(pictureDc, offscreenBitmap);
    w.SelectObject(pictureDc, backgroundBrush);

    // Frame and unit sign back in the window, still with the previous digits.
    w.BitBlt(targetDc, 0, 0, width, height, pictureDc, 0, 0, ws::RasterOp::SrcCopy);
    // The digit area ends before the unit sign also on a panel wider than
    // the template's at 96 dpi (larger fonts or resolutions), so the sign is
    // never erased.
    const int digitAreaRight = std::min(width - kDigitAreaRightMargin, kUnitX);
    w.DrawRectangle(pictureDc, 1, 1, digitAreaRight, height - 1);

    w.SelectObject(glyphDc, glyphBitmap);
    bool ended = false;  // a text shorter than five characters leaves blanks
    for (int k = 0; k < 5; ++k) {
        ended = ended || text[k] == '\0';
        w.BitBlt(pictureDc, kFirstPlaceX + kPlaceStep * k, kGlyphY, kGlyphWidth, glyphInfo.height,
                 glyphDc, GlyphSourceX(ended ? ' ' : text[k]), 0, ws::RasterOp::SrcPaint);
    }
    w.BitBlt(targetDc, 0, 0, width - kCopiedWidthMargin, height - 2, pictureDc, 0, 0,
             ws::RasterOp::SrcCopy);

    w.DeleteDc(glyphDc);
    w.DeleteDc(pictureDc);
    w.ReleaseDc(target, targetDc);
}
