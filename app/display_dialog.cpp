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
    pictureDc = w.CreateCompatibleDc(panelDc);
    w.SetRop2(pictureDc, ws::Rop2CopyPen);
    w.SelectObject(pictureDc, backgroundBrush);

    glyphDc = w.CreateCompatibleDc(pictureDc);
    glyphBitmap = w.LoadBitmapResource(instance, bitmapId);
    w.SelectObject(glyphDc, glyphBitmap);
    w.GetBitmapInfo(glyphBitmap, glyphInfo);

    offscreenBitmap = w.CreateCompatibleBitmap(panelDc, displayWidth, displayHeight);
    w.SelectObject(pictureDc, offscreenBitmap);
    w.DrawRectangle(pictureDc, 0, 0, displayWidth, displayHeight);  // black frame, filled
    w.BitBlt(pictureDc, kUnitX, kGlyphY, kUnitWidth, glyphInfo.height, glyphDc, kUnitSourceX, 0,
             ws::RasterOp::SrcPaint);
    w.GetBitmapInfo(offscreenBitmap, offscreenInfo);
    // Every later fill is the digit area's, without a frame.
    w.SelectObject(pictureDc, nullPen);

    w.ReleaseDc(displayWindow, panelDc);
}

void CDialog::ReleaseDigitDisplay() {
    windowSystem.DeleteDc(glyphDc);
    windowSystem.DeleteDc(pictureDc);
    glyphDc = pictureDc = ws::Dc::None;
}

// The new digits go into the off-screen picture, which then goes to the
// window in one copy.  Only the digit area of the picture ever changes, so
// the frame and the unit sign come out as they were.
void CDialog::DrawDigits(const Places& places, ws::Window target) {
    auto& w = windowSystem;
    const int width = displayWidth, height = displayHeight;

    // The digit area ends before the unit sign also on a panel wider than
    // the template's at 96 dpi (larger fonts or resolutions), so the sign is
    // never erased.
    const int digitAreaRight = std::min(width - kDigitAreaRightMargin, kUnitX);
    w.DrawRectangle(pictureDc, 1, 1, digitAreaRight, height - 1);
    for (int k = 0; k < kPlaces; ++k)
        w.BitBlt(pictureDc, kFirstPlaceX + kPlaceStep * k, kGlyphY, kGlyphWidth, glyphInfo.height,
                 glyphDc, GlyphSourceX(places[std::size_t(k)]), 0, ws::RasterOp::SrcPaint);

    const ws::Dc targetDc = w.GetDc(target);
    w.BitBlt(targetDc, 0, 0, width, height, pictureDc, 0, 0, ws::RasterOp::SrcCopy);
    w.ReleaseDc(target, targetDc);
}

// The live readout: countdown, voltage (also as digits), current and the
// high-voltage lamp from `r`, and the parameter panel from `panelParameters`.
void CHIDtoZELTDlg::ShowLiveReadout(const std::uint8_t* r, TestParameters panelParameters) {
    auto& w = windowSystem;

    live::CountdownText(r, sharedText, sizeof sharedText);
    if (displayGlue.shownCountdown.Changes(sharedText)) w.SetWindowText(countdownWindow, sharedText);

    const unsigned voltage = report::ReadLittleEndian(r, report::OffVoltage);
    live::VoltageText(voltage, sharedText, sizeof sharedText);
    SetControlText(ctl::LiveVoltage, sharedText);
    const Places places = PlacesOf(sharedText + live::DigitOffset(voltage));
    const Redraw redraw = RedrawOf(displayGlue.shownPanel, places, highVoltageOn != 0);
    if (redraw.digits) {
        DrawDigits(places, displayWindow);
        displayGlue.shownPanel.places = places;
        displayGlue.shownPanel.placesKnown = true;
    }

    const unsigned current = report::ReadLittleEndian(r, report::OffCurrent);
    live::CurrentText(current, sharedText, sizeof sharedText);
    SetControlText(ctl::LiveCurrent, sharedText);

    ShowParameters(panelParameters);
    if (redraw.lamp) ShowIndicator();
}

void CHIDtoZELTDlg::ShowIndicator() {
    auto& w = windowSystem;
    const ws::Dc dc = w.GetDc(indicatorWindow);
    w.DrawIcon(dc, 0, 0, highVoltageOn ? displayGlue.lampOnIcon : displayGlue.lampOffIcon);
    w.ReleaseDc(indicatorWindow, dc);
    displayGlue.shownPanel.lampOn = highVoltageOn != 0;
    displayGlue.shownPanel.lampKnown = true;
}

void CHIDtoZELTDlg::OnPaint() {
    auto& w = windowSystem;
    ws::PaintSession session;
    w.BeginPaint(displayWindow, session);
    displayGlue.shownPanel = {};  // what was on screen may be gone: the readout draws all
    ShowIndicator();
    w.BitBlt(session.dc, 0, 0, offscreenInfo.width, offscreenInfo.height, pictureDc, 0, 0,
             ws::RasterOp::SrcCopy);
    w.EndPaint(displayWindow, session);
    if (connected) ShowLiveReadout(currentReport, PendingParameters());
}
