// The connection controller: driven by the two window timers, it connects,
// reads and dispatches reports, and sends at most one command a second.
#include <cstring>

#include "app/cp1251.h"
#include "app/main_dialog.h"
#include "app/resource_ids.h"

namespace {

constexpr auto kLidOpenText = CP1251("Открыта крышка");

}  // namespace

void CHIDtoZELTDlg::ResetConnection() {
    highVoltageOn = 0;
    ShowIndicator();
    std::memset(emptyReport.placeholder, 2, sizeof emptyReport.placeholder);
    connected = false;
    parametersDirty = false;
    // A START armed for this connection must not start a test on the next
    // one, minutes later and unseen; a STOP that survives is harmless.
    startPending = 0;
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

int CHIDtoZELTDlg::ReadAndCheckReport() {
    const ReceiveStatus status = ReceiveInputReport(lastInputReport);
    if (status == ReceiveStatus::Waiting) return ReportPending;
    if (status != ReceiveStatus::Received) {
        ResetConnection();
        return ReportReadFailed;
    }
    currentReport = lastInputReport;
    const std::uint8_t id = currentReport[report::OffReportId];
    return id == report::IdIdle || id == report::IdTesting ? ReportValid : ReportOtherId;
}

bool CHIDtoZELTDlg::SendCommand(std::uint8_t reportId, std::uint8_t command,
                                const std::uint8_t* extra, std::size_t extraLength) {
    commandBuffer[0] = reportId;
    commandBuffer[1] = command;
    if (extraLength > 0) std::memcpy(commandBuffer + 2, extra, extraLength);
    return SendOutputReport(commandBuffer, static_cast<std::uint32_t>(2 + extraLength));
}

void CHIDtoZELTDlg::OnTimer(ws::TimerId timerId) {
    if (timerId == kPollTimer) {
        if (!connected) {
            windowSystem.KillTimer(window, kPollTimer);
            return;
        }
        if (ReadAndCheckReport() != ReportValid) return;

        highVoltageOn = currentReport[report::OffStatus] & report::StatusHighVoltage;
        ShowLiveReadout();

        // The apparatus confirms new parameters only by reporting them back.
        const TestParameters reported{currentReport[report::OffSetupA],
                                      currentReport[report::OffSetupB]};
        if (!parametersDirty)
            PendingParameters() = reported;
        else if (reported == PendingParameters())
            parametersDirty = false;

        MergeArchiveReport(currentReport);
        return;
    }

    if (timerId == kSecondTimer) {
        statusBar->ShowTime();
        if (!connected) {
            TryConnect();
            return;
        }
        // STOP goes first: the apparatus ignores parameters during its own
        // test, so parameters repeated every second must never hold it back.
        // It stays pending until a write goes through.  A START is sent once
        // at most: one whose write failed is dropped, never sent late.
        if (stopPending) {
            if (SendCommand(report::IdStartStop, report::CommandStop, nullptr, 0))
                stopPending = 0;
        } else if (parametersDirty) {
            const std::uint8_t setup[2] = {PendingParameters().setupA,
                                           PendingParameters().setupB};
            SendCommand(report::IdSetParameters, report::SetParametersTag, setup, 2);
        } else if (startPending) {
            startPending = 0;
            SendCommand(report::IdStartStop, report::CommandStart, nullptr, 0);
        }
    }
}

void CHIDtoZELTDlg::OnStart() {
    // START arms only against a connected apparatus whose own report says the
    // lid is closed; without one (searching, or no report yet) nothing
    // happens and the status text stays.
    if (!connected) return;
    if (currentReport[report::OffStatus] & report::StatusLidOpen) {
        statusBar->SetText(kLidOpenText.c_str(), 0, 0);
        return;
    }
    const std::uint8_t id = currentReport[report::OffReportId];
    if (id != report::IdIdle && id != report::IdTesting) return;
    statusBar->SetText(manufacturerString, 0, 0);
    startPending = 1;
}

// STOP goes out before a START armed earlier, which therefore must not follow
// it: STOP means no test, so it disarms that START.
void CHIDtoZELTDlg::OnStop() {
    stopPending = 1;
    startPending = 0;
}
