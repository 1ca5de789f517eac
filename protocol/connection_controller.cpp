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

void CHIDtoZELTDlg::SendCommand(std::uint8_t reportId, std::uint8_t command,
                                const std::uint8_t* extra, std::size_t extraLength) {
    commandBuffer[0] = reportId;
    commandBuffer[1] = command;
    if (extraLength > 0) std::memcpy(commandBuffer + 2, extra, extraLength);
    SendOutputReport(commandBuffer, static_cast<std::uint32_t>(2 + extraLength));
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
        if (parametersDirty) {
            const std::uint8_t setup[2] = {PendingParameters().setupA,
                                           PendingParameters().setupB};
            SendCommand(report::IdSetParameters, report::SetParametersTag, setup, 2);
        } else if (startPending) {
            startPending = 0;
            SendCommand(report::IdStartStop, report::CommandStart, nullptr, 0);
        } else if (stopPending) {
            stopPending = 0;
            SendCommand(report::IdStartStop, report::CommandStop, nullptr, 0);
        }
    }
}

void CHIDtoZELTDlg::OnStart() {
    if (currentReport[report::OffStatus] & report::StatusLidOpen) {
        statusBar->SetText(kLidOpenText.c_str(), 0, 0);
        return;
    }
    statusBar->SetText(manufacturerString, 0, 0);
    startPending = 1;
}

void CHIDtoZELTDlg::OnStop() { stopPending = 1; }
