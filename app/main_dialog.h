// CHIDtoZELTDlg: the one window object of the program.  It is the dialog
// (CDialog) and the HID side (CHidDevice) at once, and holds the connection
// state, the archive table, the control table and the status bar for the life
// of the process.  Each subsystem's decisions are functions of values in
// protocol/, archive/, display/ and journal/; the members that apply them to
// the controls are in app/connection_dialog.cpp, app/archive_dialog.cpp,
// app/display_dialog.cpp and app/journal_dialog.cpp, each with the state it
// keeps beside the named fields in one struct (ConnectionGlue, ArchiveGlue,
// DisplayGlue, JournalGlue); message routing in app/main_dialog.cpp.
#pragma once

#include <cstdint>
#include <memory>

#include "app/control_map.h"
#include "app/dialog.h"
#include "app/journal_window.h"
#include "app/lab_link.h"
#include "app/results_out.h"
#include "app/status_bar.h"
#include "archive/archive_download.h"
#include "archive/archive_table.h"
#include "display/shown_value.h"
#include "hid/hid_device.h"
#include "labdb/lab_settings.h"
#include "labdb/push_worker.h"
#include "labsync/journal_outbox.h"
#include "protocol/connection_controller.h"
#include "protocol/poll_timing.h"
#include "protocol/report_format.h"

// The exit code when tests seen could not be written to the journal.
inline constexpr unsigned kExitJournalRowsLost = 3;

// The system menu's item that opens the journal window.
inline constexpr unsigned kJournalCommand = 0x0010;
// The system menu's items that copy the shown test and save its test report.
inline constexpr unsigned kCopyTestCommand = 0x0020;
inline constexpr unsigned kTestReportCommand = 0x0030;

inline constexpr ws::TimerId kPollTimer = 700;
// Reports a poll tick takes at most: twice the HID input queue, so a tick
// catches up with any apparatus yet cannot be held by an endless stream.
inline constexpr unsigned kMaxReportsPerTick = 64;
inline constexpr ws::TimerId kSecondTimer = 701;
inline constexpr unsigned kSecondPeriodMs = 1000;

// Results of ReadAndCheckReport.
inline constexpr int ReportValid = 0;
inline constexpr int ReportReadFailed = 1;
// No report arrived within the bounded wait; the apparatus is still attached.
inline constexpr int ReportPending = 2;
inline constexpr int ReportOtherId = 10;

// The placeholder report after a reset, followed by the program's copy of the
// test parameters.
struct EmptyReport {
    std::uint8_t placeholder[report::UsedInputLength];
    TestParameters pendingParameters;
};
static_assert(sizeof(EmptyReport) == 64);

// What the connection's glue (app/connection_dialog.cpp) keeps.
struct ConnectionGlue {
    // A copy of the newest apparatus report a poll tick took.
    std::uint8_t newestReport[report::UsedInputLength] = {};
    // When the START that startPending holds was pressed (GetTickCountMs).
    std::uint64_t startPressedAtMs = 0;
};

// What the parameter panel's and the archive's glue (app/archive_dialog.cpp)
// keeps.
struct ArchiveGlue {
    // Test numbers already in the test list, so that a number is listed once
    // however often the archive is downloaded again.
    download::ListedNumbers listedNumbers;
    // What the parameter panel and the progress bar show, so that the poll
    // tick writes them only when their value changes.
    shown::Value<TestParameters> shownParameters;
    shown::Value<int> shownProgress;
};

// What the live readout's and the lamp's glue (app/display_dialog.cpp) keeps.
struct DisplayGlue {
    // The lamp's two icons, loaded once; what the digit panel shows.
    ws::Icon lampOnIcon = ws::Icon::None;
    ws::Icon lampOffIcon = ws::Icon::None;
    digits::PanelView shownPanel;
    // What the texts and the countdown show, so that the poll tick writes a
    // control only when its text changes (SetControlText).
    shown::Text shownTexts[ctl::TableSize];
    shown::Text shownCountdown;
};

// What the journal's glue (app/journal_dialog.cpp, app/main_results.cpp)
// keeps.
struct JournalGlue {
    // Every record the merge stores, kept beyond the archive; written on the
    // one-second tick.  One that cannot be used costs the window nothing.
    Journal journal;
    JournalOpenOutcome journalOpened;  // what opening the journal found and did
    std::unique_ptr<CJournalWindow> journalWindow;  // made at the first opening
    ResultsSession results;  // the folder chosen last, the settings' norm
    // The lab database as set (ZELT_LAB_DB, else the settings file): read at
    // start; an empty connection leaves everything as without one.
    labdb::LabDatabaseSetting labDatabase;
    bool labPasswordWarned = false;  // the journal window said it once this run
    // While the journal is open and a server is set: the journal as the
    // outbox and the worker thread that pushes it (the worker goes first).
    std::unique_ptr<labsync::JournalOutbox> labOutbox;
    std::unique_ptr<labdb::PushWorker> labPush;
    labdb::PushStatus labClosed;  // what the worker reached when it was closed
    std::int64_t labWritten = 0;  // rows written to the journal this run (flushed or edited)
    LabCount labCount;
};

class CHIDtoZELTDlg : public CDialog, public CHidDevice {
public:
    CHIDtoZELTDlg(ws::WindowSystem& windowSystem, hidp::HidPlatform& hidPlatform,
                  ws::Instance instance);
    ~CHIDtoZELTDlg() override;

    ws::MessageResult HandleMessage(unsigned message, ws::WParam wParam,
                                    ws::LParam lParam) override;
    ws::MessageResult OnInit() override;

    // Message routing and shutdown (app/main_dialog.cpp).
    ws::MessageResult OnCommand(ws::WParam wParam);
    void OnClose();

    // Connection controller (app/connection_dialog.cpp).
    void OnTimer(ws::TimerId timerId);
    void OnStart();
    void OnStop();
    void ResetConnection();
    std::uint32_t TryConnect();
    // One report, the first of a tick waiting about a poll period, the
    // others only taking one already queued.
    int ReadAndCheckReport(bool wait = true);
    void TakeQueuedReports();
    // Acknowledgement and archive merge of the current report.
    void MergeReport();
    // Drops an armed START that `inputReport` (or the lost connection) no
    // longer lets go out, and says so in the status bar.
    void KeepOrDropStart(const std::uint8_t* inputReport);

    // Parameter panel, archive download and view (app/archive_dialog.cpp).
    void ShowParameters();  // the program's copy of the parameters
    void ShowParameters(TestParameters parameters);
    void OnParametersEdited();
    // Puts `parameters` on the panel's controls and takes them as a click on
    // them is taken, so that they go out and are confirmed as the user's own
    // would be.  False, changing nothing, while a test runs (the apparatus
    // ignores new parameters then).
    bool ApplyParametersAsClicked(TestParameters parameters);

    void MergeArchiveReport(const std::uint8_t* inputReport);
    void ResetArchiveDownload();

    void ShowArchiveRecord();

    // Live readout and lamp (app/display_dialog.cpp).
    // `panelParameters`: what the parameter panel is to show with it.
    void ShowLiveReadout(const std::uint8_t* inputReport, TestParameters panelParameters);
    void ShowIndicator();
    void OnPaint();

    TestParameters& PendingParameters() { return emptyReport.pendingParameters; }

    const std::uint8_t* currentReport;
    EmptyReport emptyReport;
    std::int32_t highVoltageOn = 0;
    ArchiveTable archive;
    ws::Window indicatorWindow = ws::Window::None;
    ws::Window countdownWindow = ws::Window::None;
    ws::Window controls[ctl::TableSize] = {};
    std::int32_t startPending = 0;
    std::int32_t stopPending = 0;
    bool autoSelectPending = true;
    std::unique_ptr<CStatusBar> statusBar;

    // What each subsystem's glue keeps besides the fields above.
    ConnectionGlue connectionGlue;
    ArchiveGlue archiveGlue;
    DisplayGlue displayGlue;
    JournalGlue journalGlue;

    // The journal's glue (app/journal_dialog.cpp).
    void OpenJournal();
    void OpenJournalWindow();
    void ShowJournalState();
    // The journal's flush wrote `rows`, or the journal window edited one.
    void JournalWritten(std::size_t rows = 1);
    // The push worker over the open journal when a lab database is set; at
    // close, its last bounded push.
    void StartLabPush();
    void CloseLabPush();
    // What the journal window shows of the lab database (called every
    // second, so that rows written while the worker says nothing new count
    // as pending).
    labdb::PushStatus LabStatus();
    // At close: rows that could not be written are said, and tried again as
    // long as the user asks.  False when some stay unwritten.
    bool FlushJournalAtClose();

    // The system menu's results items (app/main_results.cpp); false for
    // another command.
    bool OnResultsCommand(unsigned command);

private:
    void MergeIdleReport(const std::uint8_t* inputReport);
    void MergeTestingReport(const std::uint8_t* inputReport);
    // True when the transport reports the command written.
    bool SendCommand(controller::Command command);
    void SetControlText(int index, const char* text);
    // The number the test list shows, read through sharedText; false when it
    // shows no entry.
    bool ShownTestNumber(std::uint16_t& number);
};
