// CJournalWindow: the journal window, a modeless dialog (template 101) beside
// the main one.  Glue only: what it shows and in which order is decided by
// JournalView (journal/journal_view.h); this object passes the window's
// notifications to it and its texts to the window system.  It works without
// an apparatus: it reads the journal file, the program's own connection or
// one of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "app/results_out.h"
#include "app/window_system.h"
#include "journal/journal.h"
#include "journal/journal_location.h"
#include "journal/journal_view.h"
#include "results/export_job.h"

// What the window needs of the program: its open journal when it has one,
// else where to open one.  The program keeps `programJournal` alive while
// the window is open.
struct JournalAccess {
    Journal* programJournal = nullptr;
    // What the program's opening of its journal found and did (set aside,
    // upgraded, refused), for the state line.
    JournalOpenOutcome programOpened;
    JournalLocation location;
    // The program's results session (folder chosen last, norm); the window
    // keeps its own when none is given.
    ResultsSession* results = nullptr;
};

// The journal's location as the program resolves it: ZELT_JOURNAL, then the
// settings file's `[journal] file=`, then the default folder.
JournalLocation ProgramJournalLocation(ws::WindowSystem& windowSystem, const char* settingsFile);

class CJournalWindow {
public:
    CJournalWindow(ws::WindowSystem& windowSystem, ws::Instance instance, ws::Window owner);
    ~CJournalWindow();  // destroys the window if it is open
    CJournalWindow(const CJournalWindow&) = delete;
    CJournalWindow& operator=(const CJournalWindow&) = delete;

    // Opens the window on the journal `access` gives, or brings it to the
    // front when it is open already.  False when it cannot be created.
    bool Show(JournalAccess access);
    bool IsOpen() const { return window_ != ws::Window::None; }
    // Shows the journal's state again (after a flush, or after the program
    // set a damaged journal aside): `opened` replaces what the opening did.
    void RefreshState(const JournalOpenOutcome& opened);
    void RefreshState();
    ws::Window Window() const { return window_; }
    JournalView& View() { return view_; }

    // Limits of the edits, in characters.
    static constexpr int kSampleLimit = 200;
    static constexpr int kNoteLimit = 1000;
    static constexpr int kSearchLimit = 100;
    static constexpr int kNormLimit = 10;

private:
    // The list reads the journal in slices this long, one a tick of its
    // timer, so that the window answers between them however long the
    // journal is.
    static constexpr std::int64_t kSliceMs = 40;
    static constexpr ws::TimerId kScanTimer = 1;
    static constexpr unsigned kScanPeriodMs = 10;
    // How often the progress of an export is shown.
    static constexpr ws::TimerId kExportTimer = 2;
    static constexpr unsigned kExportPeriodMs = 100;
    static constexpr int kProgressSteps = 1000;
    // An export this small is written at once, as the click returns (a few
    // milliseconds); a larger one runs beside the window.
    static constexpr int kRowsExportedAtOnce = 5000;

    static ws::MessageResult Procedure(void* context, ws::Window window, unsigned message,
                                       ws::WParam wParam, ws::LParam lParam);
    ws::MessageResult HandleMessage(unsigned message, ws::WParam wParam, ws::LParam lParam);
    void OnInit();
    void OnSearchChanged();
    void OnSelectionChanged(int row);
    void OnSave();
    // The ways out (app/journal_results.cpp).
    void OnCopy();
    void OnExport();
    void OnTestReport();
    void OnNormChanged();
    // The list's cells: the journal's from the view, the lab's here.
    void CellText(ws::ListCellRequest& request);
    void CellColour(ws::ListCellColourRequest& request);
    std::optional<lab::Norm> TypedNorm();
    // The export runs on its own thread; the window starts it once every
    // row the search leaves is found, and follows it on a timer.
    void StartExport();
    void FollowExport();
    void EndExport();
    void OnCancelExport();
    void KeepResultsInJournal();
    // The user's close: keeps the norm and folder, then closes.
    void CloseAndKeep();
    ResultsSession& Results() { return access_.results != nullptr ? *access_.results : ownResults_; }
    void Close();
    // Reads the journal the window shows into the list, from its start.
    void OpenView();
    void ReadOn();
    // Gives the list the rows found so far and selects the selected entry again.
    void Refresh();
    void ShowEditsOf(const JournalEntry* entry);
    void ShowStatus(JournalStatus status);  // the result of a read or an edit
    void ShowState();
    ws::Window Item(int id) const;

    ws::WindowSystem& windows_;
    ws::Instance instance_;
    ws::Window owner_;
    JournalAccess access_;
    ws::Window window_ = ws::Window::None;

    std::unique_ptr<Journal> ownJournal_;  // when the program has none open
    Journal* journal_ = nullptr;
    JournalView view_;
    std::optional<std::int64_t> selected_;  // the journal's row id
    JournalEntry selectedEntry_;  // as shown when selected, with the edits saved since
    ResultsSession ownResults_;  // when the program gave none
    bool refreshing_ = false;  // selection changes of Refresh itself are not the user's
    JournalStatus readStatus_ = JournalStatus::Ok;  // of the last read or edit
    JournalOpenOutcome ownOpened_;  // when the window opened the file itself
    std::string shownState_;
    std::optional<ExportTarget> pendingExport_;  // chosen, waiting for the rows to be found
    std::unique_ptr<results::ExportJob> export_;
};
