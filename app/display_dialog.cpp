// The digit display, the live readout and the lamp on the dialog: the live
// voltage in large glyphs cut from a bitmap strip, combined with the
// background in an off-screen picture of the whole panel, so the panel can be
// repainted at any time.  The texts and colours are display/'s.
#include <algorithm>

#include "app/main_dialog.h"
#include "app/resource_ids.h"
#include "display/digit_display.h"
#include "display/live_readout.h"

using namespace digits;

void CDialog::InitDigitDisplay(const char* settingsFile, int bitmapId) {
    auto& w = windowSystem;

    char value[9] = {};
    w.GetProfileString("display", "backgroundColor", kDefaultColourSetting, value, sizeof value,
                       settingsFile);
    backgroundColour = BackgroundColour(value, backgroundColour);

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
    for (int k = 0; k < kPlaces; ++k) {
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

// The live readout: countdown, voltage (also as digits), current, the
// parameter panel and the high-voltage lamp, from `r`.
void CHIDtoZELTDlg::ShowLiveReadout(const std::uint8_t* r) {
    auto& w = windowSystem;

    live::CountdownText(r, sharedText, sizeof sharedText);
    w.SetWindowText(countdownWindow, sharedText);

    const unsigned voltage = report::ReadLittleEndian(r, report::OffVoltage);
    live::VoltageText(voltage, sharedText, sizeof sharedText);
    SetControlText(ctl::LiveVoltage, sharedText);
    DrawDigits(sharedText + live::DigitOffset(voltage), displayWindow);

    const unsigned current = report::ReadLittleEndian(r, report::OffCurrent);
    live::CurrentText(current, sharedText, sizeof sharedText);
    SetControlText(ctl::LiveCurrent, sharedText);

    ShowParameters();
    ShowIndicator();
}

void CHIDtoZELTDlg::ShowIndicator() {
    auto& w = windowSystem;
    const ws::Dc dc = w.GetDc(indicatorWindow);
    const ws::Icon lamp = w.LoadIconResource(
        instance, highVoltageOn ? resource_ids::IconLampOn : resource_ids::IconLampOff);
    w.DrawIcon(dc, 0, 0, lamp);
    w.ReleaseDc(indicatorWindow, dc);
}

void CHIDtoZELTDlg::OnPaint() {
    auto& w = windowSystem;
    ws::PaintSession session;
    w.BeginPaint(displayWindow, session);
    ShowIndicator();
    const ws::Dc pictureDc = w.CreateCompatibleDc(session.dc);
    w.SelectObject(pictureDc, offscreenBitmap);
    w.BitBlt(session.dc, 0, 0, offscreenInfo.width, offscreenInfo.height, pictureDc, 0, 0,
             ws::RasterOp::SrcCopy);
    w.DeleteDc(pictureDc);
    w.EndPaint(displayWindow, session);
    if (connected) ShowLiveReadout(currentReport);
}
