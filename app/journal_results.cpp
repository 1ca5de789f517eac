// The journal window's ways out: the selected test to the clipboard (the
// button and Ctrl+C), the rows the search shows to a CSV or JSON file, the
// selected test's test report with the norm the window shows; the folder chosen
// and the norm kept in the journal for the next start.
#include "app/journal_template.h"
#include "app/journal_window.h"

namespace jt = journal_template;

void CJournalWindow::OnCopy() {
    std::vector<JournalEntry> entries;
    if (selected_) entries.push_back(view_.Entries()[*selected_]);
    CopyTests(windows_, window_, entries);
}

// The rows the search leaves, in the order shown: with no search that is
// every test; the selection is one row, which Copy and Protocol take.
void CJournalWindow::OnExport() {
    std::vector<JournalEntry> entries;
    entries.reserve(std::size_t(view_.RowCount()));
    for (int row = 0; row < view_.RowCount(); ++row) entries.push_back(*view_.EntryAt(row));
    if (entries.empty()) {
        windows_.ShowErrorMessage(window_, "Нет испытаний для экспорта.", kResultsCaption);
        return;
    }
    ExportTests(windows_, window_, entries, Results());
    KeepResultsInJournal();  // the folder chosen
}

// The norm as typed, for this session's test reports of both windows; kept in
// the journal when the window closes or a test report is made.
void CJournalWindow::OnNormChanged() {
    char norm[3 * kNormLimit + 1];
    windows_.GetWindowTextUtf8(Item(jt::ids::Norm), norm, sizeof norm);
    Results().normTextUtf8 = norm;
}

void CJournalWindow::KeepResultsInJournal() {
    if (journal_ != nullptr) KeepResults(*journal_, Results());
}

void CJournalWindow::OnProtocol() {
    if (!selected_) {
        windows_.ShowErrorMessage(window_, "Не выбрано испытание.", kResultsCaption);
        return;
    }
    OnNormChanged();
    ResultsSession& session = Results();
    const JournalEntry entry = view_.Entries()[*selected_];  // a copy: the dialog runs a message loop
    SaveTestReport(windows_, window_, entry, session.normTextUtf8, session);
    KeepResultsInJournal();
}
