// The connection controller on the dialog: driven by the two window timers,
// it connects, reads and dispatches reports, and sends at most one command a
// second.  The decisions are protocol/connection_controller.h's.
#include <cstring>

#include "app/main_dialog.h"
#include "app/resource_ids.h"
#include "protocol/connection_controller.h"
#include "protocol/cp1251.h"
#include "protocol/window_texts.h"

namespace {

constexpr auto kLidOpenText = CP1251(texts::kLidOpen);
constexpr auto kTestRunningText = CP1251(texts::kTestRunning);
constexpr auto kDroppedTestRunningText = CP1251(texts::kStartDroppedTestRunning);
constexpr auto kDroppedLidOpenText = CP1251(texts::kStartDroppedLidOpen);
constexpr auto kDroppedExpiredText = CP1251(texts::kStartDroppedExpired);
constexpr auto kDroppedConnectionLostText = CP1251(texts::kStartDroppedConnectionLost);

// What the status bar says when an armed START is dropped for `outcome`.
const char* DroppedStartText(controller::StartOutcome outcome) {
    switch (outcome) {
    case controller::StartOutcome::TestRunning: return kDroppedTestRunningText.c_str();
    case controller::StartOutcome::LidOpen: return kDroppedLidOpenText.c_str();
    case controller::StartOutcome::Expired: return kDroppedExpiredText.c_str();
    case controller::StartOutcome::Ignored:
    case controller::StartOutcome::Armed: break;
    }
    return kDroppedConnectionLostText.c_str();
}

}  // namespace

void CHIDtoZELTDlg::ResetConnection() {
    highVoltageOn = 0;
    ShowIndicator();
    std::memset(emptyReport.placeholder, 2, sizeof emptyReport.placeholder);
    connected = false;
    parametersDirty = false;
    // A START armed for this connection must not start a test on the next
    // one, minutes later and unseen; a STOP that survives is harmless.
    KeepOrDropStart(emptyReport.placeholder);
    currentReport = emptyReport.placeholder;
    ResetArchiveDownload();
    ShowParameters();
}

std::uint32_t CHIDtoZELTDlg::TryConnect() {
    ResetConnection();
    const std::uint32_t count = FindDevice();
    if (count == 1) {
        GetDeviceString(5, manufacturerString, sizeof manufacturerString);
        statusBar->SetText(manufacturerString, 0, 0);
        windowSystem.SetTimer(window, kPollTimer, kPollPeriodMs);
        connected = true;
        GetDeviceString(6, sharedText, sizeof sharedText);
        statusBar->SetText(sharedText, 2, 0);
        // Read once per connection: the journal keys its rows by product
        // and serial (empty when the apparatus has none).
        journalGlue.journal.SetApparatus(cp1251::ToUtf8(sharedText), SerialNumber());
    } else {
        const unsigned row = count == 0 ? resource_ids::StringSearching
                                        : resource_ids::StringSeveralApparatuses;
        windowSystem.LoadStringResource(instance, row, sharedText, sizeof sharedText);
        statusBar->SetText(sharedText, 0, 0);
        sharedText[0] = '\0';
        statusBar->SetText(sharedText, 2, 0);
    }
    return count;
}

int CHIDtoZELTDlg::ReadAndCheckReport(bool wait) {
    const ReceiveStatus status =
        wait ? ReceiveInputReport(lastInputReport) : ReceiveQueuedReport(lastInputReport);
    if (status == ReceiveStatus::Waiting) return ReportPending;
    if (status != ReceiveStatus::Received) {
        ResetConnection();
        return ReportReadFailed;
    }
    currentReport = lastInputReport;
    return controller::IsApparatusReport(currentReport[report::OffReportId]) ? ReportValid
                                                                             : ReportOtherId;
}

// The tick's first read waits a little; the rest take only what is already
// queued, so an apparatus that sends faster than the timer fires loses
// nothing.  Each report is merged in order; the live readout shows the newest,
// with the parameter panel as it stood before that report's acknowledgement,
// as when one report is taken a tick.
void CHIDtoZELTDlg::TakeQueuedReports() {
    bool taken = false;
    TestParameters panelParameters = PendingParameters();
    for (unsigned n = 0; n < kMaxReportsPerTick; ++n) {
        const int result = ReadAndCheckReport(n == 0);
        if (result == ReportPending) break;
        if (result == ReportReadFailed) return;  // the connection was reset
        if (result != ReportValid) continue;
        KeepOrDropStart(currentReport);
        panelParameters = PendingParameters();
        MergeReport();
        // Kept apart from the input buffer, which the tick's next read
        // overwrites, possibly with a report of another ID.
        std::memcpy(connectionGlue.newestReport, currentReport, sizeof connectionGlue.newestReport);
        taken = true;
    }
    if (!taken) return;
    highVoltageOn = connectionGlue.newestReport[report::OffStatus] & report::StatusHighVoltage;
    ShowLiveReadout(connectionGlue.newestReport, panelParameters);
}

void CHIDtoZELTDlg::MergeReport() {
    // The apparatus confirms new parameters only by reporting them back.
    const TestParameters reported{currentReport[report::OffSetupA],
                                  currentReport[report::OffSetupB]};
    const controller::ParameterState state =
        controller::AcknowledgeParameters({PendingParameters(), parametersDirty}, reported);
    PendingParameters() = state.pending;
    parametersDirty = state.dirty;

    MergeArchiveReport(currentReport);
}

// A START stands only as long as the apparatus it was pressed for stays
// connected, idle and closed, and only for kStartDeadlineMs: a test that
// starts meanwhile (from the apparatus's own panel, say) makes it
// meaningless, and sending it when that test ends would switch the high
// voltage on for a test nobody started then.
void CHIDtoZELTDlg::KeepOrDropStart(const std::uint8_t* inputReport) {
    if (!startPending) return;
    const controller::StartOutcome outcome = controller::DecideStart(
        connected, inputReport, windowSystem.GetTickCountMs() - connectionGlue.startPressedAtMs);
    if (outcome == controller::StartOutcome::Armed) return;
    startPending = 0;
    statusBar->SetText(DroppedStartText(outcome), 0, 0);
}

bool CHIDtoZELTDlg::SendCommand(controller::Command command) {
    const std::size_t length = controller::EncodeCommand(command, PendingParameters(), commandBuffer);
    return SendOutputReport(commandBuffer, static_cast<std::uint32_t>(length));
}

void CHIDtoZELTDlg::OnTimer(ws::TimerId timerId) {
    if (timerId == kPollTimer) {
        if (!connected) {
            windowSystem.KillTimer(window, kPollTimer);
            return;
        }
        TakeQueuedReports();
        return;
    }

    if (timerId == kSecondTimer) {
        statusBar->ShowTime();
        if (const std::size_t written = journalGlue.journal.Flush(windowSystem.GetUnixTime()).written; written > 0)
            JournalWritten(written);
        if (journalGlue.labPush) LabStatus();  // follows the worker with the window closed too
        ShowJournalState();
        if (!connected) {
            TryConnect();
            return;
        }
        // STOP stays pending until a write goes through.  A START is sent
        // once at most: one whose write failed is dropped, never sent late,
        // and one that has waited too long is dropped unsent.
        KeepOrDropStart(connectionGlue.newestReport);
        switch (const auto command = controller::NextCommand(stopPending, parametersDirty,
                                                             startPending)) {
        case controller::Command::Stop:
            if (SendCommand(command)) stopPending = 0;
            break;
        case controller::Command::Parameters:
            SendCommand(command);
            break;
        case controller::Command::Start:
            startPending = 0;
            SendCommand(command);
            break;
        case controller::Command::None:
            break;
        }
    }
}

void CHIDtoZELTDlg::OnStart() {
    // START arms only against a connected apparatus whose own report is the
    // idle one with the lid closed; without one (searching, or no report
    // yet) nothing happens and the status text stays.
    switch (controller::DecideStart(connected, currentReport)) {
    case controller::StartOutcome::Ignored:
    case controller::StartOutcome::Expired:  // not at the press itself
        return;
    case controller::StartOutcome::LidOpen:
        statusBar->SetText(kLidOpenText.c_str(), 0, 0);
        return;
    case controller::StartOutcome::TestRunning:
        statusBar->SetText(kTestRunningText.c_str(), 0, 0);
        return;
    case controller::StartOutcome::Armed:
        statusBar->SetText(manufacturerString, 0, 0);
        startPending = 1;
        connectionGlue.startPressedAtMs = windowSystem.GetTickCountMs();
        return;
    }
}

// STOP goes out before a START armed earlier, which therefore must not follow
// it: STOP means no test, so it disarms that START.
void CHIDtoZELTDlg::OnStop() {
    stopPending = 1;
    startPending = 0;
}
