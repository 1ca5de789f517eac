// The live readout: countdown, voltage (also as digits), current, the
// parameter panel and the high-voltage lamp, from the current report.
#include <cstdio>

#include "app/cp1251.h"
#include "app/main_dialog.h"
#include "app/resource_ids.h"

namespace {

constexpr auto kVoltageFormat = CP1251("%3d,%02d кВ");
constexpr auto kCurrentFormat = CP1251("%2d,%03d мА");

}  // namespace

void CHIDtoZELTDlg::ShowLiveReadout() {
    auto& w = windowSystem;
    const std::uint8_t* r = currentReport;

    std::snprintf(sharedText, sizeof sharedText, "%2d:%02d",
                  r[report::OffCountdownMinutes] & report::CountdownMinutesMask,
                  r[report::OffCountdownSeconds] & report::CountdownSecondsMask);
    w.SetWindowText(countdownWindow, sharedText);

    const unsigned voltage = report::ReadLittleEndian(r, report::OffVoltage);
    std::snprintf(sharedText, sizeof sharedText, kVoltageFormat.c_str(), int(voltage / 100),
                  int(voltage % 100));
    SetControlText(ctl::LiveVoltage);
    // Below 100 kV: two integer digits and two decimals; from 100 kV: three
    // integer digits and one decimal.
    DrawDigits(sharedText + (voltage <= 9999 ? 1 : 0), displayWindow);

    const unsigned current = report::ReadLittleEndian(r, report::OffCurrent);
    std::snprintf(sharedText, sizeof sharedText, kCurrentFormat.c_str(), int(current / 1000),
                  int(current % 1000));
    SetControlText(ctl::LiveCurrent);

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
    if (connected) ShowLiveReadout();
}
