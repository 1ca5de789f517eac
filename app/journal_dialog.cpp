// The journal's glue: opening the journal at start (and telling what was
// found), the journal window, and the rows still unwritten at close.
#include <cstdio>

#include "app/lab_link.h"
#include "app/main_dialog.h"
#include "journal/journal_location.h"
#include "labdb/lab_settings.h"
#include "labsync/station.h"
#include "journal/journal_notice.h"
#include "protocol/window_texts.h"

void CHIDtoZELTDlg::OpenJournal() {
    JournalGlue& j = journalGlue;
    j.journalOpened = j.journal.Open(j.results.journal, windowSystem.GetUnixTime());
    const bool damaged = j.journalOpened.damaged;
    const bool refused = j.journalOpened.status == JournalStatus::Foreign ||
                         j.journalOpened.status == JournalStatus::NewerVersion;
    if (!damaged && !refused && j.journalOpened.backup.empty() && j.journalOpened.staleLog.empty()) return;
    // Said in the journal window before anything is done about it; a damaged
    // journal is set aside only then, and the window says where it went.
    OpenJournalWindow();
    if (!damaged) return;
    const JournalOpenOutcome renewed = j.journal.SetAsideDamaged(windowSystem.GetUnixTime());
    if (!renewed.setAside.empty()) j.journalOpened = renewed;
    j.journalWindow->RefreshState(j.journalOpened);
}

void CHIDtoZELTDlg::OpenJournalWindow() {
    JournalGlue& j = journalGlue;
    if (!j.journalWindow) j.journalWindow = std::make_unique<CJournalWindow>(windowSystem, instance, window);
    JournalAccess access;
    access.programJournal = &j.journal;
    access.programOpened = j.journalOpened;
    access.location = j.results.journal;
    access.results = &j.results;
    access.applyParameters = [this](TestParameters p) { return ApplyParametersAsClicked(p); };
    access.panelParameters = [this] { return PendingParameters(); };
    access.journalEdited = [this] { JournalWritten(); };
    access.registersEdited = [this] {
        if (journalGlue.labPush) journalGlue.labPush->Wake();
    };
    if (!j.labDatabase.connection.empty()) access.labStatus = [this] { return LabStatus(); };
    access.labConnection = j.labDatabase.connection;
    const bool opened = j.journalWindow->Show(std::move(access));
    // A password in the connection string is used, but said once a run.
    if (opened && !j.labPasswordWarned && labdb::HoldsPassword(j.labDatabase.connection)) {
        j.labPasswordWarned = true;
        windowSystem.ShowInformationMessage(j.journalWindow->Window(), texts::kLabPasswordWarning, texts::kLabCaption);
    }
}

void CHIDtoZELTDlg::JournalWritten(std::size_t rows) {
    journalGlue.labWritten += std::int64_t(rows);
    if (journalGlue.labPush) journalGlue.labPush->Wake();
    if (journalGlue.journalWindow) journalGlue.journalWindow->JournalWritten();
}

void CHIDtoZELTDlg::StartLabPush() {
    JournalGlue& j = journalGlue;
    if (j.labDatabase.connection.empty() || !j.journal.IsOpen() || j.labPush) return;
    labdb::PushSettings settings;
    // A journal that cannot keep the station's id pushes nothing: a new id
    // at every start would make the server hold each test again.
    if (labsync::StationIdOf(j.journal, settings.stationId) != JournalStatus::Ok || settings.stationId.empty()) return;
    settings.connection = j.labDatabase.connection;
    settings.stationName = EnvironmentUtf8("COMPUTERNAME").value_or("");
    j.labOutbox = std::make_unique<labsync::JournalOutbox>(j.results.journal);
    j.labPush = std::make_unique<labdb::PushWorker>(std::move(settings), *j.labOutbox);
}

void CHIDtoZELTDlg::CloseLabPush() {
    JournalGlue& j = journalGlue;
    if (!j.labPush) return;
    // What is pending gets a last push of at most the worker's bound; the
    // rest waits in the journal for the next start.
    j.labClosed = j.labPush->Close().status;
    j.labPush.reset();
    if (j.journalWindow) j.journalWindow->RefreshState();
    j.labOutbox.reset();
}

void CHIDtoZELTDlg::ShowJournalState() {
    if (journalGlue.journalWindow && journalGlue.journalWindow->IsOpen()) journalGlue.journalWindow->RefreshState();
}

bool CHIDtoZELTDlg::FlushJournalAtClose() {
    Journal& journal = journalGlue.journal;
    journal.Flush(windowSystem.GetUnixTime());
    while (journal.Queued() > 0) {
        char text[1024];
        std::snprintf(text, sizeof text, texts::kJournalUnwrittenFormat, journal.Path().c_str(), journal.Queued(),
                      WhyNotWritten(journal.LastFlushStatus()).c_str());
        if (!windowSystem.AskRetry(window, text, texts::kJournalCaption)) return false;
        journal.RetryNow();
        journal.Flush(windowSystem.GetUnixTime());
    }
    if (journal.Dropped() == 0) return true;
    char text[1024];
    std::snprintf(text, sizeof text, texts::kJournalLostFormat, journal.Path().c_str(),
                  static_cast<std::size_t>(journal.Dropped()), "очередь переполнена");
    windowSystem.ShowErrorMessage(window, text, texts::kJournalCaption);
    return false;
}

labdb::PushStatus CHIDtoZELTDlg::LabStatus() {
    JournalGlue& j = journalGlue;
    if (j.labPush) return WithNewRows(j.labCount, j.labPush->Status(), j.labWritten);
    if (j.labClosed.pending >= 0 || !j.labClosed.lastError.empty()) return j.labClosed;
    labdb::PushStatus none;
    none.lastError = texts::kLabNoJournal;
    return none;
}
