// Construction, message routing, initialisation and shutdown of the main
// dialog.
#include "app/main_dialog.h"

#include <cstring>

#include "app/lab_link.h"
#include "app/resource_ids.h"
#include "protocol/window_texts.h"

namespace {

// The leading dot makes the path relative to the current directory; the Windows profile functions
// look for a bare file name in the Windows directory.
constexpr const char* kSettingsFile = ".//ZELT_USB.ini";
// Laid out as 0x00BBGGRR: blue 0xFF, green 0x78, red 0x11.
constexpr ws::Colour kDefaultBackground = 0xFF7811;

// Parameters held before the apparatus has reported any: six measurements at
// 0.5 kV/s, 5 minutes apart, 70 kV, no delay, the "( n-1 )" formula.  They
// match the positions the up-down controls get at initialisation.
constexpr TestParameters kInitialParameters{0x05, 0x05};

}  // namespace

CHIDtoZELTDlg::CHIDtoZELTDlg(ws::WindowSystem& windowSystem, hidp::HidPlatform& hidPlatform,
                             ws::Instance instance)
    : CDialog(windowSystem, instance, resource_ids::MainDialogTemplate, ws::Window::None),
      CHidDevice(hidPlatform),
      currentReport(emptyReport.placeholder) {
    std::memset(emptyReport.placeholder, 2, sizeof emptyReport.placeholder);
    emptyReport.pendingParameters = kInitialParameters;
    bigIcon = windowSystem.LoadIconResource(instance, resource_ids::IconWindow);
    displayGlue.lampOnIcon = windowSystem.LoadIconResource(instance, resource_ids::IconLampOn);
    displayGlue.lampOffIcon = windowSystem.LoadIconResource(instance, resource_ids::IconLampOff);
}

// Releases nothing: the device, the timers and the drawing objects are
// released by OnClose, which ends the process.
CHIDtoZELTDlg::~CHIDtoZELTDlg() = default;

ws::MessageResult CHIDtoZELTDlg::HandleMessage(unsigned message, ws::WParam wParam,
                                               ws::LParam) {
    switch (message) {
    case ws::msg::InitDialog:
        OnInit();
        return ws::True;
    case ws::msg::Command:
        return OnCommand(wParam);
    case ws::msg::Timer:
        OnTimer(wParam);
        return ws::True;
    case ws::msg::HScroll:
    case ws::msg::VScroll:
        OnParametersEdited();
        return ws::True;
    case ws::msg::Paint:
        OnPaint();
        return ws::False;  // the default dialog painting follows
    case ws::msg::Close:
        OnClose();
        return ws::True;  // reached only where ending the process returns
    case ws::msg::SysCommand:
        if (OnResultsCommand(unsigned(wParam & 0xFFF0))) return ws::True;
        if ((wParam & 0xFFF0) != kJournalCommand) return ws::False;  // the system's own items
        OpenJournalWindow();
        return ws::True;
    default:
        return ws::False;
    }
}

ws::MessageResult CHIDtoZELTDlg::OnCommand(ws::WParam wParam) {
    const int controlId = static_cast<int>(wParam & 0xFFFF);
    const unsigned notification = static_cast<unsigned>((wParam >> 16) & 0xFFFF);
    if (controlId == ids::Start) {
        OnStart();
        return ws::True;
    }
    if (controlId == ids::Stop) {
        OnStop();
        return ws::True;
    }
    for (int rateId : ids::Rates) {
        if (controlId == rateId) {
            OnParametersEdited();
            return ws::True;
        }
    }
    if (controlId == ids::FormulaCheck || controlId == ids::DelayCheck) {
        OnParametersEdited();
        return ws::True;
    }
    if (controlId == ids::TestList) {
        // Other notifications of the list are answered as handled but change nothing.
        if (notification == ws::ComboSelChange) ShowArchiveRecord();
        return ws::True;
    }
    return ws::False;  // includes IDOK and IDCANCEL: Enter and Escape do not close
}

void CHIDtoZELTDlg::OnClose() {
    if (connected) {
        windowSystem.KillTimer(window, kPollTimer);
        CloseDeviceRecord(Platform(), device);
    }
    windowSystem.KillTimer(window, kSecondTimer);
    const bool journalWritten = FlushJournalAtClose();
    KeepResults(journalGlue.journal, journalGlue.results);  // a norm typed in the journal window and not used yet
    CloseLabPush();
    journalGlue.journal.Close();
    ReleaseDigitDisplay();
    windowSystem.DeleteObject(glyphBitmap);
    windowSystem.DeleteObject(offscreenBitmap);
    windowSystem.DeleteObject(nullPen);
    windowSystem.DeleteObject(backgroundBrush);
    statusBar.reset();
    windowSystem.EndProcess(journalWritten ? 0 : kExitJournalRowsLost);
}

ws::MessageResult CHIDtoZELTDlg::OnInit() {
    auto& w = windowSystem;
    w.SetBigIcon(window, bigIcon);

    statusBar = std::make_unique<CStatusBar>(w, instance, resource_ids::StringStatusInitial,
                                             window);
    statusBar->InitParts(kSecondTimer, kSecondPeriodMs);

    w.InitCommonControls();

    // The control map lists the controls in the order they are fetched.
    using control_map::kControls;
    ws::Window* const ownWindows[control_map::kOwnWindows] = {&displayWindow, &indicatorWindow,
                                                              &countdownWindow};
    std::size_t next = 0;
    for (; next < control_map::kOwnWindows; ++next)
        *ownWindows[next] = w.GetDialogItem(window, kControls[next].id);
    for (const std::size_t end = next + control_map::kBeforeRanges; next < end; ++next)
        controls[kControls[next].index] = w.GetDialogItem(window, kControls[next].id);

    w.UpDownSetRange(controls[ctl::MaxVoltageUpDown], 0, 3);
    w.UpDownSetRange(controls[ctl::CountUpDown], 0, 5);
    w.UpDownSetRange(controls[ctl::IntervalUpDown], 0, 9);
    w.UpDownSetPos(controls[ctl::MaxVoltageUpDown], 0);
    w.UpDownSetPos(controls[ctl::CountUpDown], 6);  // clamped to 5 by the control
    w.UpDownSetPos(controls[ctl::IntervalUpDown], 5);

    for (const std::size_t end = next + control_map::kAfterRanges; next < end; ++next)
        controls[kControls[next].index] = w.GetDialogItem(window, kControls[next].id);

    w.ProgressSetRange(controls[ctl::Progress], 0, 100);

    w.AppendSystemMenuSeparator(window);
    w.AppendSystemMenuItem(window, kJournalCommand, texts::kJournalMenuItem);
    w.AppendSystemMenuItem(window, kCopyTestCommand, texts::kCopyTestMenuItem);
    w.AppendSystemMenuItem(window, kTestReportCommand, texts::kTestReportMenuItem);
    journalGlue.results = LoadResultsSession(w, kSettingsFile);
    journalGlue.results.journal = ProgramJournalLocation(w, kSettingsFile);
    journalGlue.labDatabase = ProgramLabDatabase(w, kSettingsFile);
    OpenJournal();
    RestoreKeptResults(journalGlue.journal, journalGlue.results);
    // The operator chosen at the last run records this run's tests until another is chosen.
    journalGlue.journal.SetOperator(journalGlue.results.operatorUtf8);
    StartLabPush();

    backgroundColour = kDefaultBackground;
    InitDigitDisplay(kSettingsFile, resource_ids::GlyphBitmap);
    return ws::True;
}

void CHIDtoZELTDlg::SetControlText(int index, const char* text) {
    if (displayGlue.shownTexts[index].Changes(text)) windowSystem.SetWindowText(controls[index], text);
}
