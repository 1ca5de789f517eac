/*
 * Runs the journal dialog: turns window messages into calls on the journal, its view and the lab
 * reader, and writes the results back into the controls. Show creates the dialog, whose InitDialog
 * message leads to OnInit, which picks the journal connection, opens the view and fills the
 * controls. Reading then goes on in slices through ReadOn, driven by a timer, and each slice ends
 * in Refresh, which puts the selected entry back by its row id. Edits are written to the journal
 * first and the view is restarted after. Nearly every path depends on window_, journal_ and
 * labWide_, and Close takes these down in a fixed order.
 */
#include "app/journal_window.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/journal_lab.h"
#include "app/lab_link.h"
#include "journal/journal_notice.h"
#include "protocol/cp1251.h"
#include "app/journal_template.h"

namespace {

namespace jt = journal_template;


}  // namespace

JournalLocation ProgramJournalLocation(ws::WindowSystem& windowSystem, const char* settingsFile) {
    const JournalEnvironment environment = ReadJournalEnvironment();
    char value[512];
    windowSystem.GetProfileString("journal", "file", "", value, sizeof value, settingsFile);
    std::optional<std::string> fromSettings;
    // An empty setting leaves fromSettings without a value, so ResolveJournalLocation can tell
    // "not set" from a path. The settings text is taken as code page 1251 and goes on as UTF-8.
    if (value[0] != '\0') fromSettings = cp1251::ToUtf8(value);
    return ResolveJournalLocation(environment, fromSettings);
}

CJournalWindow::CJournalWindow(ws::WindowSystem& windowSystem, ws::Instance instance,
                               ws::Window owner)
    : windows_(windowSystem), instance_(instance), owner_(owner) {}

CJournalWindow::~CJournalWindow() { Close(); }

// When the window is already open, the new access is dropped and the window keeps working with the
// one it was opened with.
bool CJournalWindow::Show(JournalAccess access) {
    if (IsOpen()) {
        windows_.BringToFront(window_);
        return true;
    }
    // Both are set before the dialog is created, because OnInit runs inside CreateModelessDialog
    // and already reads access_ and selected_.
    access_ = std::move(access);
    selected_.reset();
    window_ = windows_.CreateModelessDialog(instance_, jt::kTemplateId, owner_, &Procedure, this);
    return IsOpen();
}

// Does nothing when the window is closed, so the destructor may call it at any time. It does not
// store the norm and folder; only CloseAndKeep does that first.
void CJournalWindow::Close() {
    if (!IsOpen()) return;
    const ws::Window window = window_;
    // Cleared before DestroyWindow, so that Procedure turns away messages the dying window still
    // sends and a nested Close returns at once.
    window_ = ws::Window::None;
    windows_.KillTimer(window, kScanTimer);
    windows_.KillTimer(window, kExportTimer);
    windows_.KillTimer(window, kLabTimer);
    windows_.KillTimer(window, kLabRetryTimer);
    labWide_ = false;
    labReader_.reset();  // a read under way ends on its own thread
    objectsWindow_.reset();  // they use the journal this window holds
    methodsWindow_.reset();
    export_.reset();  // stops it: nothing is written
    pendingExport_.reset();
    windows_.DestroyWindow(window);
    // The view reads through the journal, so it closes before ownJournal_ is destroyed. The
    // program's journal is only borrowed: its pointer is dropped and the journal stays open.
    view_.Close();
    ownJournal_.reset();
    journal_ = nullptr;
}

void CJournalWindow::CloseAndKeep() {
    // Must come before Close, which sets journal_ to null and leaves nothing to store into.
    KeepResultsInJournal();
    Close();
}

ws::Window CJournalWindow::Item(int id) const { return windows_.GetDialogItem(window_, id); }

ws::MessageResult CJournalWindow::Procedure(void* context, ws::Window window, unsigned message,
                                            ws::WParam wParam, ws::LParam lParam) {
    auto* self = static_cast<CJournalWindow*>(context);
    if (self == nullptr) return ws::False;
    // The handle is known before CreateModelessDialog returns: WM_INITDIALOG comes first.
    if (self->window_ == ws::Window::None && message == ws::msg::InitDialog) self->window_ = window;
    // A message for another handle, or one that arrives after Close cleared window_, is left
    // unhandled.
    if (window != self->window_) return ws::False;
    return self->HandleMessage(message, wParam, lParam);
}

// Returns True for a message dealt with here and False for the rest; InitDialog is the exception,
// where False keeps the focus OnInit set.
ws::MessageResult CJournalWindow::HandleMessage(unsigned message, ws::WParam wParam, ws::LParam lParam) {
    switch (message) {
    case ws::msg::InitDialog:
        OnInit();
        return ws::False;  // OnInit gave the list the focus
    case ws::msg::Command: {
        // The low 16 bits carry the control's id and the next 16 the notification code: 0x00010005
        // is code 1 from control 5.
        const int id = int(wParam & 0xFFFF);
        const unsigned code = unsigned((wParam >> 16) & 0xFFFF);
        if (id == jt::ids::Search && code == ws::EditChanged) OnSearchChanged();
        else if (id == jt::ids::Save && code == ws::ButtonClicked) OnSave();
        else if (id == jt::ids::Norm && code == ws::EditChanged) OnNormChanged();
        else if (id == jt::ids::Close && code == ws::ButtonClicked) CloseAndKeep();
        else if (id == jt::ids::Copy && code == ws::ButtonClicked) OnCopy();
        else if (id == jt::ids::Export && code == ws::ButtonClicked) OnExport();
        else if (id == jt::ids::TestReport && code == ws::ButtonClicked) OnTestReport();
        else if (id == jt::ids::CancelExport && code == ws::ButtonClicked) OnCancelExport();
        else if (id == jt::ids::Operator && (code == ws::ComboSelChange || code == ws::ComboEditChange))
            OnOperatorChanged(code);
        else if (id == jt::ids::ObjectChoice && code == ws::ComboSelChange) ShowTrend();
        else if (id == jt::ids::Assign && code == ws::ButtonClicked) OnAssign();
        else if (id == jt::ids::ApplyMethod && code == ws::ButtonClicked) OnApplyMethod();
        else if (id == jt::ids::Objects && code == ws::ButtonClicked) OpenObjects();
        else if (id == jt::ids::Methods && code == ws::ButtonClicked) OpenMethods();
        else if (id == jt::ids::LabWide && code == ws::ButtonClicked) OnLabWide();
        else return ws::False;
        return ws::True;
    }
    case ws::msg::Close:
        CloseAndKeep();
        return ws::True;
    case ws::msg::ListColumnClick:
        if (int(wParam) != jt::ids::List) return ws::False;
        if (labWide_) return ws::True;  // the server's view has one order
        view_.ClickColumn(int(lParam));
        ReadOn();
        return ws::True;
    case ws::msg::Timer:
        if (wParam == kScanTimer) ReadOn();
        else if (wParam == kExportTimer) FollowExport();
        else if (wParam == kLabTimer) FollowLab();
        else if (wParam == kLabRetryTimer) {
            // Stopping the timer first makes it fire once per failure instead of asking the server
            // again at each period.
            windows_.KillTimer(window_, kLabRetryTimer);
            labPages_.Retry();
            FollowLab();
        }
        else return ws::False;
        return ws::True;
    case ws::msg::ListSelectionChange:
        if (int(wParam) != jt::ids::List) return ws::False;
        if (refreshing_) return ws::True;
        if (labWide_) OnLabWideSelection(int(lParam));
        else OnSelectionChanged(int(lParam));
        return ws::True;
    case ws::msg::ListCopyKey:
        if (int(wParam) != jt::ids::List) return ws::False;
        OnCopy();
        return ws::True;
    case ws::msg::ListCellText: {
        auto* request = reinterpret_cast<ws::ListCellRequest*>(lParam);
        // CellText writes buffer[0] and casts the size to size_t without a check of its own, so a
        // null buffer or a size of zero or less has to stop here.
        if (int(wParam) != jt::ids::List || request == nullptr || request->buffer == nullptr ||
            request->size <= 0)
            return ws::False;
        CellText(*request);
        return ws::True;
    }
    case ws::msg::DrawControl: {
        const auto* request = reinterpret_cast<const ws::DrawControlRequest*>(lParam);
        if (int(wParam) != jt::ids::TrendChart || request == nullptr) return ws::False;
        DrawTrend(*request);
        return ws::True;
    }
    case ws::msg::ListCellColour: {
        auto* request = reinterpret_cast<ws::ListCellColourRequest*>(lParam);
        if (int(wParam) != jt::ids::List || request == nullptr) return ws::False;
        CellColour(*request);
        return ws::True;
    }
    default:
        return ws::False;
    }
}

void CJournalWindow::OnInit() {
    // The controls are new and blank, while these strings may hold the texts of an earlier
    // opening. Left as they were, ShowState and ShowLab would find the text unchanged and never
    // write it.
    shownState_.clear();
    shownLab_.clear();
    labRows_.reset();
    labWide_ = false;
    windows_.SetCheck(Item(jt::ids::LabWide), false);
    windows_.EnableWindow(Item(jt::ids::LabWide), !access_.labConnection.empty());
    SetListColumns();
    windows_.EditSetLimit(Item(jt::ids::Sample), kSampleLimit);
    windows_.EditSetLimit(Item(jt::ids::Note), kNoteLimit);
    windows_.EditSetLimit(Item(jt::ids::Search), kSearchLimit);
    windows_.EditSetLimit(Item(jt::ids::Norm), kNormLimit);
    windows_.SetWindowTextUtf8(Item(jt::ids::Norm), Results().normTextUtf8.c_str());

    // The program's connection when it has the file open; else one that
    // only reads, so that looking never creates, converts or sets aside.
    if (access_.programJournal != nullptr && access_.programJournal->IsOpen()) {
        journal_ = access_.programJournal;
    } else {
        ownJournal_ = std::make_unique<Journal>();
        // The object is kept even when the file does not open: OpenView then skips the view, and
        // ShowState still reports from it what went wrong.
        ownOpened_ = ownJournal_->OpenReadOnly(access_.location);
        journal_ = ownJournal_.get();
    }
    // journal_ must be set by now, as OpenView and InitLab both use it. OpenView reads the first
    // slice at once, so a short journal is listed before the window is first used.
    OpenView();
    InitLab();
    ShowState();
    ShowLab();
    windows_.SetFocus(Item(jt::ids::List));
}

void CJournalWindow::CellText(ws::ListCellRequest& request) {
    if (labWide_) return LabWideCellText(request);
    const std::optional<LabColumn> labColumn = LabColumnAt(request.column);
    if (!labColumn) {
        view_.CellText(request.row, request.column, request.buffer, std::size_t(request.size));
        return;
    }
    const JournalEntry* entry = view_.EntryAt(request.row);
    // Emptied first, so a row the view has no entry for shows a blank cell and not what the buffer
    // held before.
    request.buffer[0] = '\0';
    if (entry != nullptr) FormatLabCell(*entry, *labColumn, TypedNorm(), request.buffer, std::size_t(request.size));
}

void CJournalWindow::CellColour(ws::ListCellColourRequest& request) {
    if (labWide_) return LabWideCellColour(request);
    // A column that is not the lab's gives an empty optional, which is unequal to Verdict too, so
    // this one test covers both cases.
    if (LabColumnAt(request.column) != LabColumn::Verdict) return;
    const JournalEntry* entry = view_.EntryAt(request.row);
    if (entry == nullptr) return;
    if (const auto colour = VerdictColour(VerdictOf(*entry, TypedNorm()))) {
        request.coloured = true;
        request.colour = *colour;
    }
}

// The norm typed for the protocol judges the tests whose object and method
// give none; one typed wrong judges nothing.
std::optional<lab::Norm> CJournalWindow::TypedNorm() {
    const results::ParsedNorm norm = results::ParseNorm(Results().normTextUtf8);
    // A text can be valid and still hold no number; then there is no norm either.
    if (!norm.valid || !norm.hundredths) return std::nullopt;
    return lab::Norm{*norm.hundredths, std::nullopt};
}

void CJournalWindow::OpenView() {
    readStatus_ = JournalStatus::Ok;
    // A journal that is not open is no read failure: readStatus_ stays Ok and the state line tells
    // of the journal itself. The lambda captures the window system and not this object.
    if (journal_->IsOpen() &&
        !view_.Open(*journal_, [&windows = windows_](std::int64_t t) { return windows.UtcOffsetAt(t); }))
        readStatus_ = JournalStatus::CannotOpen;
    ReadOn();
}

// One slice of the list's reading, then the rows found so far; the timer
// brings the next slice until every row is found.
void CJournalWindow::ReadOn() {
    if (labWide_) {  // the station's list is read again when the switch goes off
        windows_.KillTimer(window_, kScanTimer);
        return ShowLabWide();
    }
    // With a 40 ms slice and a 10 ms timer period, messages get their turn after every slice.
    const bool complete = view_.Continue(kSliceMs);
    Refresh();
    if (complete) {
        windows_.KillTimer(window_, kScanTimer);
        // Only a failure is passed on, so a reading that ends well does not wipe out an edit's
        // failure still on the state line.
        if (view_.Status() != JournalStatus::Ok) ShowStatus(view_.Status());
        if (pendingExport_) StartExport();
    } else {
        windows_.SetTimer(window_, kScanTimer, kScanPeriodMs);
    }
}

// The status stays in the state line until the next call; passing Ok takes an earlier failure
// away.
void CJournalWindow::ShowStatus(JournalStatus status) {
    readStatus_ = status;
    ShowState();
}

void CJournalWindow::RefreshState(const JournalOpenOutcome& opened) {
    access_.programOpened = opened;
    RefreshState();
}

void CJournalWindow::RefreshState() {
    if (!IsOpen()) return;
    // A journal the program opened since (a damaged one set aside) is read again.
    if (ownJournal_ && access_.programJournal != nullptr && access_.programJournal->IsOpen()) {
        // The registers' windows work on the connection that goes.
        objectsWindow_.reset();
        methodsWindow_.reset();
        // Closed before the connection it reads is destroyed. selected_ is left alone, so Refresh
        // finds the same entry again by its id in the program's journal. With ownJournal_ gone,
        // later calls skip this switch.
        view_.Close();
        ownJournal_.reset();
        journal_ = access_.programJournal;
        OpenView();
        InitLab();
        labRows_.reset();
    }
    ShowState();
    ShowLab();
}

void CJournalWindow::ShowLab() {
    std::string text;
    if (access_.labStatus && journal_ != nullptr) {
        if (!labRows_) {
            std::int64_t count = 0;
            // The lowest possible bounds make this a count of the whole journal. When it fails,
            // labRows_ stays empty, the line shows 0, and the next call counts again.
            if (journal_->CountChangedAfter(INT64_MIN, INT64_MIN, count) == JournalStatus::Ok) labRows_ = count;
        }
        const std::int64_t now = windows_.GetUnixTime();
        const std::int64_t rows = labRows_.value_or(0);
        const labdb::PushStatus status = access_.labStatus();
        text = LabStatusLine(status, rows, windows_.UtcOffsetAt(now), now);
        // Objects or methods taken in from the lab database: the lists anew.
        if (registersTakenIn_ && status.registersTakenIn != *registersTakenIn_) OnRegistersChanged();
    }
    if (text == shownLab_) return;
    shownLab_ = text;
    windows_.SetWindowTextUtf8(Item(jt::ids::LabStatus), text.c_str());
}

void CJournalWindow::Edited() {
    if (access_.journalEdited) access_.journalEdited();
}

// The journal's state, each failure naming the file, then what the last read
// or edit met when that failed.
void CJournalWindow::ShowState() {
    const bool own = ownJournal_ != nullptr;
    JournalState state;
    // With a connection of its own, the window reports that file's state, but takes the opening's
    // outcome from the program when it has a journal object.
    if (own) {
        state = StateOf(*ownJournal_, ownOpened_);
        // The program's own opening said more (a file set aside, refused).
        if (access_.programJournal != nullptr) {
            state.opened = access_.programOpened;
            if (!ownJournal_->IsOpen()) state.status = access_.programJournal->Status();
        }
    } else if (journal_ != nullptr) {
        state = StateOf(*journal_, access_.programOpened);
    }
    if (state.path.empty()) state.path = access_.location.path;
    // A failed read or edit comes first, where it is seen.
    std::string text = notice_.empty() ? notice_ : notice_ + " ";
    // With a notice N, a failed read F and a state S, the line reads "N F. S".
    if (readStatus_ != JournalStatus::Ok) text.append(JournalStatusText(readStatus_)).append(". ");
    text.append(JournalStateText(state));
    if (text == shownState_) return;
    shownState_ = text;
    windows_.SetWindowTextUtf8(Item(jt::ids::Status), text.c_str());
}

void CJournalWindow::Refresh() {
    const ws::Window list = Item(jt::ids::List);
    // ListSetSelection can send a selection change back into HandleMessage, which ignores it while
    // this is set.
    refreshing_ = true;
    windows_.ListSetItemCount(list, view_.RowCount());
    const int row = selected_ ? view_.RowOf(*selected_) : -1;
    if (row >= 0) windows_.ListSetSelection(list, row);
    // A row not found yet may still come; one the search leaves out goes.
    else if (view_.Complete()) selected_.reset();
    windows_.ListRedraw(list);
    refreshing_ = false;
    // The edits are cleared only when nothing is selected. Otherwise they are left alone, since
    // Refresh runs after every slice and would overwrite what the user is typing.
    if (!selected_) ShowEditsOf(nullptr);
}

void CJournalWindow::ShowEditsOf(const JournalEntry* entry) {
    // A copy, because the view's entry may not outlast a restart of the view, while OnAssign and
    // OnRegistersChanged need it later.
    selectedEntry_ = entry != nullptr ? *entry : JournalEntry{};
    windows_.SetWindowTextUtf8(Item(jt::ids::Sample), entry ? entry->sample.c_str() : "");
    windows_.SetWindowTextUtf8(Item(jt::ids::Note), entry ? entry->note.c_str() : "");
    for (int id : {jt::ids::Sample, jt::ids::Note, jt::ids::Save, jt::ids::Copy, jt::ids::TestReport,
                   jt::ids::Temperature, jt::ids::Assign})
        windows_.EnableWindow(Item(id), entry != nullptr);
    ShowLabOf(entry);
}

void CJournalWindow::OnSelectionChanged(int row) {
    const std::optional<std::int64_t> id = view_.IdAt(row);
    if (id == selected_) return;  // keeps what the user typed meanwhile
    const JournalEntry* entry = view_.EntryAt(row);
    // An id whose entry cannot be had counts as no selection, which disables the edits.
    selected_ = entry != nullptr ? id : std::nullopt;
    ShowEditsOf(entry);
}

void CJournalWindow::OnSearchChanged() {
    char query[3 * kSearchLimit + 1];
    windows_.GetWindowTextUtf8(Item(jt::ids::Search), query, sizeof query);
    // Runs at every change of the text; ReadOn then shows the first matches without waiting for
    // the timer.
    view_.Search(query);
    ReadOn();
}

void CJournalWindow::OnSave() {
    if (!selected_ || journal_ == nullptr) return;
    // Three bytes of UTF-8 at most per UTF-16 unit the edit holds.
    char sample[3 * kSampleLimit + 1];
    // A surrogate pair takes four bytes for two units, so 3 * 1000 + 1 = 3001 bytes hold the
    // longest note and its terminator.
    char note[3 * kNoteLimit + 1];
    windows_.GetWindowTextUtf8(Item(jt::ids::Sample), sample, sizeof sample);
    windows_.GetWindowTextUtf8(Item(jt::ids::Note), note, sizeof note);
    const JournalStatus status = journal_->SetSampleAndNote(*selected_, sample, note);
    if (status == JournalStatus::Ok) {
        // Refresh does not refill the edits of an entry that stays selected, so the copy is
        // brought up to date by hand.
        selectedEntry_.sample = sample;
        selectedEntry_.note = note;
        Edited();
        // The row may now match the search differently or sort elsewhere.
        view_.Restart();
        ReadOn();
    }
    // After a failed write the list and the edits are untouched, so the typed text is still there
    // for another try.
    ShowStatus(status);
}
