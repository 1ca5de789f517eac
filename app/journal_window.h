// CJournalWindow: the journal window, a modeless dialog (template 101) beside
// the main one.  Glue only: what it shows and in which order is decided by
// JournalView (journal/journal_view.h); this object passes the window's
// notifications to it and its texts to the window system.  It works without
// an apparatus: it reads the journal file, the program's own connection or
// one of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/lab_pages.h"
#include "app/lab_register_window.h"
#include "app/results_out.h"
#include "app/window_system.h"
#include "journal/journal.h"
#include "journal/journal_location.h"
#include "journal/journal_view.h"
#include "labdb/push_worker.h"
#include "labsync/lab_reader.h"
#include "lab/trend.h"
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
    // The main window's parameter panel: a method's parameters put on it as
    // the user's clicks would put them (false while a test runs), and what it
    // shows.  Empty: the window offers neither.
    std::function<bool(TestParameters)> applyParameters;
    std::function<TestParameters()> panelParameters;
    // The lab database's push worker's state, taken without waiting; empty:
    // no lab database is set, and the window says nothing of one.
    std::function<labdb::PushStatus()> labStatus;
    // The lab database's connection string; empty: none is set, and the
    // window offers no lab-wide view.
    std::string labConnection;
    labdb::Timeouts labTimeouts;
    // Called after every edit the window writes to the journal (a sample,
    // a note, an assignment), so that the change goes to the lab database.
    std::function<void()> journalEdited;
    // Called after an object or a method was saved, so that it goes to the
    // lab database at once.
    std::function<void()> registersEdited;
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
    // The program's flush wrote rows: the journal's count of tests is read
    // again for the lab database's line.
    void JournalWritten() { labRows_.reset(); }
    ws::Window Window() const { return window_; }
    JournalView& View() { return view_; }

    // Limits of the edits, in characters.
    static constexpr int kSampleLimit = 200;
    static constexpr int kNoteLimit = 1000;
    static constexpr int kSearchLimit = 100;
    static constexpr int kNormLimit = 10;
    static constexpr int kOperatorLimit = 100;
    static constexpr int kTemperatureLimit = 10;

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
    // The lab-wide view takes the reader's pages on this timer, and asks
    // again this long after the server failed.
    static constexpr ws::TimerId kLabTimer = 3;
    static constexpr unsigned kLabPeriodMs = 20;
    static constexpr ws::TimerId kLabRetryTimer = 4;
    static constexpr unsigned kLabRetryMs = 3000;
    // The newest tests of an object the lab-wide trend draws.
    static constexpr std::size_t kLabTrendPoints = 500;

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
    // The lab's part (app/journal_window_lab.cpp): the operator of the run,
    // the selected test's object, method and temperature, the chosen
    // method on the main window's panel, the chosen object's trend, and the
    // registers' windows.
    void InitLab();
    void LoadRegisters();
    void FillChoices(const JournalEntry* entry);
    void ShowLabOf(const JournalEntry* entry);
    void OnOperatorChanged(unsigned code);
    void OnAssign();
    void OnApplyMethod();
    void ShowTrend();
    void ShowTrendScale(bool object);  // with an object chosen: its trend's count and scale
    void DrawTrend(const ws::DrawControlRequest& request);
    void OpenObjects();
    void OpenMethods();
    void OnRegistersChanged();
    // The lab-wide view (app/journal_window_labwide.cpp): every station's
    // tests from the server, read on the reader's thread.
    void SetListColumns();
    void OnLabWide();
    void FollowLab();
    void ShowLabWide();
    void OnLabWideSelection(int row);
    void AskLabTrend(const std::string& object);
    void TakeLabTrend(labsync::LabPageAnswer answer);
    void LabWideCellText(ws::ListCellRequest& request);
    void LabWideCellColour(ws::ListCellColourRequest& request);
    // A message of the window's own before the journal's state; empty: none.
    void ShowNotice(std::string text);
    std::int64_t ChosenObjectId() const;
    const lab::LabMethod* ChosenMethod() const;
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
    // The lab database's line, from the worker's state and the journal's count.
    void ShowLab();
    // After an edit of the journal: the lab database hears of it.
    void Edited();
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
    std::string shownLab_;
    std::optional<std::int64_t> labRows_;  // the journal's tests, read when stale
    // The worker's count of register rows taken in when the lists were read:
    // when it grows, they are read again.
    std::optional<std::int64_t> registersTakenIn_;
    std::optional<ExportTarget> pendingExport_;  // chosen, waiting for the rows to be found
    std::unique_ptr<results::ExportJob> export_;

    std::vector<lab::LabObject> objects_;  // every one, retired too
    std::vector<lab::LabMethod> methods_;
    // What the choices' entries stand for (0: none), in their order.
    std::vector<std::int64_t> objectChoices_, methodChoices_;
    std::vector<std::string> operators_;  // the operator combo's entries
    std::vector<lab::TrendPoint> trend_;
    std::optional<std::int32_t> trendNorm_;
    std::unique_ptr<CObjectsWindow> objectsWindow_;
    std::unique_ptr<CMethodsWindow> methodsWindow_;
    std::string notice_;
    // The test whose lab part the controls show (0: none), so that a
    // refresh of the list leaves the user's choices alone.
    std::optional<std::int64_t> labShownRow_;

    bool labWide_ = false;
    std::unique_ptr<labsync::LabReader> labReader_;  // made at the first switch on
    LabPages labPages_;
    std::string stationId_;  // this station's, to tell its rows; empty: none is its own
    std::uint64_t labTrendTag_ = 0;
    int labShownCount_ = -1;  // the list's item count last set
};
