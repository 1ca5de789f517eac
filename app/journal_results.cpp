// The journal window's ways out: the selected test to the clipboard (the
// button and Ctrl+C), the rows the search shows to a CSV or JSON file, the
// selected test's test report with the norm the window shows; the folder chosen
// and the norm kept in the journal for the next start.
#include "app/journal_template.h"
#include "app/journal_window.h"

namespace jt = journal_template;

void CJournalWindow::OnCopy() {
    std::vector<JournalEntry> entries;
    if (selected_) entries.push_back(selectedEntry_);
    CopyTests(windows_, window_, entries);
}

// The rows the search leaves, in the order shown: with no search that is
// every test; the selection is one row, which Copy and Protocol take.  The
// Save As is asked here; the rows are read and written on the export's
// thread, after the list has found them all.
void CJournalWindow::OnExport() {
    // One finished since the last tick of its timer is ended first.
    if (export_ && export_->Finished()) FollowExport();
    if (export_ || pendingExport_) {
        windows_.ShowErrorMessage(window_, "Экспорт уже идёт: дождитесь его конца или отмените его.",
                                  kResultsCaption);
        return;
    }
    if (view_.Complete() && view_.RowCount() == 0) {
        windows_.ShowErrorMessage(window_, "Нет испытаний для экспорта.", kResultsCaption);
        return;
    }
    pendingExport_ = AskExportTarget(windows_, window_, Results());
    if (!pendingExport_ || !IsOpen()) return;
    KeepResultsInJournal();  // the folder chosen
    windows_.EnableWindow(Item(jt::ids::CancelExport), true);
    if (view_.Complete()) StartExport();
}

void CJournalWindow::StartExport() {
    const ExportTarget target = *pendingExport_;
    pendingExport_.reset();
    if (view_.RowCount() == 0) {
        EndExport();
        windows_.ShowErrorMessage(window_, "Нет испытаний для экспорта.", kResultsCaption);
        return;
    }
    auto rows = std::make_unique<JournalList>();
    if (journal_ == nullptr || !rows->Open(*journal_, {})) {
        EndExport();
        TellResultsFailure(windows_, window_, std::string(JournalStatusText(JournalStatus::CannotOpen)));
        return;
    }
    rows->Show(view_.Ids());
    // The window system's zone, asked from the export's thread (UtcOffsetAt may be).
    const results::UtcOffset zone = [&windows = windows_](std::int64_t t) { return windows.UtcOffsetAt(t); };
    export_ = std::make_unique<results::ExportJob>(std::move(rows), target.format, zone,
                                                   results::PathFromUtf8(target.pathUtf8), ProtectedFiles(Results()));
    if (view_.RowCount() <= kRowsExportedAtOnce) {
        export_->RunHere();
        FollowExport();
        return;
    }
    windows_.ProgressSetRange(Item(jt::ids::ExportProgress), 0, kProgressSteps);
    windows_.ProgressSetPos(Item(jt::ids::ExportProgress), 0);
    export_->Start();
    windows_.SetTimer(window_, kExportTimer, kExportPeriodMs);
}

void CJournalWindow::FollowExport() {
    if (!export_) {
        windows_.KillTimer(window_, kExportTimer);
        return;
    }
    const std::size_t total = export_->Total();
    const int shown = total == 0 ? kProgressSteps : int(export_->Done() * kProgressSteps / total);
    windows_.ProgressSetPos(Item(jt::ids::ExportProgress), shown);
    if (!export_->Finished()) return;
    const bool failed = !export_->Cancelled() && !export_->Result().ok;
    const std::string message = export_->Result().message;
    EndExport();
    if (failed) TellResultsFailure(windows_, window_, message);
}

void CJournalWindow::EndExport() {
    export_.reset();
    pendingExport_.reset();
    windows_.KillTimer(window_, kExportTimer);
    windows_.ProgressSetPos(Item(jt::ids::ExportProgress), 0);
    windows_.EnableWindow(Item(jt::ids::CancelExport), false);
}

void CJournalWindow::OnCancelExport() {
    if (export_) export_->Cancel();  // the timer ends it
    else if (pendingExport_) EndExport();
}

// The norm as typed, for this session's test reports of both windows; kept in
// the journal when the window closes or a test report is made.
void CJournalWindow::OnNormChanged() {
    char norm[3 * kNormLimit + 1];
    windows_.GetWindowTextUtf8(Item(jt::ids::Norm), norm, sizeof norm);
    if (Results().normTextUtf8 == norm) return;
    Results().normTextUtf8 = norm;
    windows_.ListRedraw(Item(jt::ids::List));  // the verdicts judged by it
}

void CJournalWindow::KeepResultsInJournal() {
    if (journal_ != nullptr) KeepResults(*journal_, Results());
}

void CJournalWindow::OnTestReport() {
    if (!selected_) {
        windows_.ShowErrorMessage(window_, "Не выбрано испытание.", kResultsCaption);
        return;
    }
    OnNormChanged();
    ResultsSession& session = Results();
    const JournalEntry entry = selectedEntry_;  // a copy: the dialog runs a message loop
    SaveTestReport(windows_, window_, entry, session.normTextUtf8, session);
    KeepResultsInJournal();
}
