// The journal window's lab-wide view: with its switch on, the list shows
// every station's tests as the lab database holds them, newest first, a
// page at a time from a reader thread (the window never waits on the
// server); the station's own rows can be edited as in its journal, the
// others' are shown only; the chosen object's trend is drawn from every
// station's tests.
#include <algorithm>
#include <cstdio>

#include "app/journal_lab.h"
#include "app/journal_template.h"
#include "app/journal_window.h"
#include "archive/statistics.h"
#include "journal/journal_rows.h"
#include "labdb/lab_settings.h"
#include "labsync/lab_rows.h"
#include "labsync/station.h"
#include "protocol/window_texts.h"
#include "results/columns.h"

namespace {

namespace jt = journal_template;
using Slot = labsync::LabReader::Slot;

// The controls that write the selected test to the journal, and the ways
// out that read it from there: off for another station's test.
constexpr int kOwnRowControls[] = {jt::ids::Sample, jt::ids::Note,     jt::ids::Save,      jt::ids::Temperature,
                                   jt::ids::Assign, jt::ids::Copy,     jt::ids::TestReport};

}  // namespace

// The station's columns; in the lab-wide view the station's name before them.
void CJournalWindow::SetListColumns() {
    // Fitted to the list's rows, with room kept for the vertical scroll bar
    // that a long journal brings.
    const ws::Rect client = windows_.GetClientRect(Item(jt::ids::List));
    const int available = client.right - client.left - windows_.VerticalScrollBarWidth();
    constexpr int kStationWidth = 110;
    const int station = labWide_ ? std::min(kStationWidth, std::max(0, available / 8)) : 0;
    const auto widths = FitListColumns(available - station);
    ws::ListColumn columns[kLabWideColumnCount];
    std::size_t at = 0;
    if (labWide_) columns[at++] = {results::kStationColumn.name, station, false};
    for (std::size_t i = 0; i < kJournalListColumns.size(); ++i)
        columns[at++] = {kJournalListColumns[i].titleUtf8, widths[i], kJournalListColumns[i].rightAligned};
    for (std::size_t i = 0; i < kLabListColumns.size(); ++i)
        columns[at++] = {kLabListColumns[i].titleUtf8, widths[kJournalListColumns.size() + i],
                         kLabListColumns[i].rightAligned};
    windows_.ListSetColumns(Item(jt::ids::List), columns, int(at));
}

void CJournalWindow::OnLabWide() {
    const bool on = windows_.IsChecked(Item(jt::ids::LabWide)) && !access_.labConnection.empty();
    if (on == labWide_) return;
    labWide_ = on;
    selected_.reset();
    labShownCount_ = -1;
    // The search and the export work on the station's journal (the lab's
    // export is zelt-journal export --lab).
    windows_.EnableWindow(Item(jt::ids::Search), !on);
    windows_.EnableWindow(Item(jt::ids::Export), !on);
    SetListColumns();
    if (on) {
        if (!labReader_) labReader_ = std::make_unique<labsync::LabReader>(access_.labConnection, access_.labTimeouts);
        // The station's own rows are told by its id; a journal that cannot
        // give one (read only, never pushed) has none among them.
        stationId_.clear();
        if (journal_ != nullptr && journal_->IsOpen() && journal_ == access_.programJournal)
            labsync::StationIdOf(*journal_, stationId_);
        labPages_.Reset();
        windows_.KillTimer(window_, kScanTimer);
        windows_.SetTimer(window_, kLabTimer, kLabPeriodMs);
        ShowNotice(texts::kLabWideNotice);
        ShowEditsOf(nullptr);
        FollowLab();
    } else {
        windows_.KillTimer(window_, kLabTimer);
        windows_.KillTimer(window_, kLabRetryTimer);
        ShowNotice("");
        ShowEditsOf(nullptr);
        view_.Restart();
        ReadOn();
    }
}

// A timer's tick: the reader's finished pages taken, the next one asked for.
void CJournalWindow::FollowLab() {
    if (!labWide_ || !labReader_) return;
    bool changed = false;
    if (auto answer = labReader_->Take(Slot::List)) {
        if (answer->status) changed = labPages_.Took(answer->tag, std::move(answer->rows));
        // The server's words, a password in them (a driver echoing the
        // connection string) as the lab line writes it.
        else if (labPages_.Failed(answer->tag, labdb::WithoutPassword(answer->status.text))) {
            changed = true;
            windows_.SetTimer(window_, kLabRetryTimer, kLabRetryMs);
        }
    }
    if (auto answer = labReader_->Take(Slot::Trend)) TakeLabTrend(std::move(*answer));
    if (!labReader_->Busy(Slot::List))
        if (const auto page = labPages_.NextWanted()) {
            labsync::LabPageRequest request;
            request.tag = labPages_.TagOf(*page);
            request.after = labPages_.StartOf(*page);
            request.limit = LabPages::kPageRows;
            labReader_->Ask(Slot::List, std::move(request));
        }
    if (changed || labShownCount_ < 0) ShowLabWide();
}

void CJournalWindow::ShowLabWide() {
    if (!labWide_) return;
    const ws::Window list = Item(jt::ids::List);
    refreshing_ = true;
    if (labPages_.RowCount() != labShownCount_) {
        labShownCount_ = labPages_.RowCount();
        windows_.ListSetItemCount(list, labShownCount_);
    }
    windows_.ListRedraw(list);
    refreshing_ = false;
    std::string notice = texts::kLabWideNotice;
    if (!labPages_.Error().empty()) {
        char text[1024];
        std::snprintf(text, sizeof text, texts::kLabUnreachableFormat, labPages_.Error().c_str());
        notice = text;
    }
    if (notice != notice_) ShowNotice(notice);
}

void CJournalWindow::LabWideCellText(ws::ListCellRequest& request) {
    request.buffer[0] = '\0';
    if (const labdb::LabRow* row = labPages_.RowAt(request.row)) {
        FormatLabWideCell(*row, request.column, windows_.UtcOffsetAt(row->test.firstSeen), request.buffer,
                          std::size_t(request.size));
        return;
    }
    if (request.column != 0) return;
    // A row whose page is on its way (or could not be read) says so.
    std::string text = texts::kLabWideLoading;
    if (!labPages_.Error().empty()) {
        char line[1024];
        std::snprintf(line, sizeof line, texts::kLabUnreachableFormat, labPages_.Error().c_str());
        text = line;
    }
    std::snprintf(request.buffer, std::size_t(request.size), "%s", text.c_str());
}

void CJournalWindow::LabWideCellColour(ws::ListCellColourRequest& request) {
    const labdb::LabRow* row = labPages_.RowAt(request.row);
    if (row == nullptr) return;
    if (const auto colour = ::LabWideCellColour(*row, request.column)) {
        request.coloured = true;
        request.colour = *colour;
    }
}

// The station's own test behaves as in its journal (edits go there and are
// pushed from it); another station's is shown with its edits off.
void CJournalWindow::OnLabWideSelection(int row) {
    const labdb::LabRow* labRow = labPages_.RowAt(row);
    if (labRow == nullptr) {
        selected_.reset();
        ShowEditsOf(nullptr);
        return;
    }
    const bool own = labdb::IsOwnRow(*labRow, stationId_);
    if (own && selected_ == labRow->test.localId) return;  // keeps what the user typed meanwhile
    const JournalEntry entry = labsync::EntryOf(labRow->test);
    const std::string station = labRow->stationName.empty() ? labRow->stationId : labRow->stationName;
    selected_ = own ? std::optional<std::int64_t>(entry.rowId) : std::nullopt;
    labShownRow_.reset();
    ShowEditsOf(&entry);
    if (own) return ShowNotice(texts::kLabWideNotice);
    for (int id : kOwnRowControls) windows_.EnableWindow(Item(id), false);
    char text[512];
    std::snprintf(text, sizeof text, texts::kLabWideReadOnlyFormat, station.c_str());
    ShowNotice(text);
}

void CJournalWindow::AskLabTrend(const std::string& object) {
    if (!labReader_) return;
    labsync::LabPageRequest request;
    request.tag = ++labTrendTag_;
    request.filter.object = object;
    request.limit = kLabTrendPoints;
    labReader_->Ask(Slot::Trend, std::move(request));
}

// The object's tests, newest first from the server, drawn oldest first with
// the verdicts their stations gave.
void CJournalWindow::TakeLabTrend(labsync::LabPageAnswer answer) {
    if (answer.tag != labTrendTag_ || !labWide_) return;
    trend_.clear();
    if (!answer.status) {
        char text[1024];
        std::snprintf(text, sizeof text, texts::kLabUnreachableFormat,
                      labdb::WithoutPassword(answer.status.text).c_str());
        windows_.SetWindowTextUtf8(Item(jt::ids::TrendScale), text);
        windows_.InvalidateWindow(Item(jt::ids::TrendChart));
        return;
    }
    for (auto it = answer.rows.rbegin(); it != answer.rows.rend(); ++it) {
        const TestStatistics s = FiguresOf(labsync::EntryOf(it->test).record).statistics;
        if (s.computed) trend_.push_back({it->test.firstSeen, s.mean, it->test.verdict});
    }
    ShowTrendScale(true);
}
