// The journal window's lab-wide view on the headless window system over a
// real PostgreSQL server: the switch, the pages, another station's rows
// read-only, an object's trend across stations, and a server that is down
// or never answers.  The pages' bookkeeping on its own first.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/journal_template.h"
#include "app/journal_window.h"
#include "app/lab_pages.h"
#include "labdb/lab_server.h"
#include "labsync/station.h"
#include "labsync/sync_once.h"
#include "protocol/window_texts.h"
#include "tests/journal/journal_fixture.h"
#include "tests/labdb/lab_fixture.h"
#include "tests/support/program_harness.h"

namespace {

namespace fs = std::filesystem;
namespace jt = journal_template;
using namespace std::chrono_literals;

labdb::LabRow Row(std::int64_t firstSeen, std::int64_t localId) {
    labdb::LabRow row;
    row.stationId = "s";
    row.test.firstSeen = firstSeen;
    row.test.localId = localId;
    return row;
}

// `count` rows of one page, newest first, below `newest`.
std::vector<labdb::LabRow> Page(std::int64_t newest, std::size_t count) {
    std::vector<labdb::LabRow> rows;
    for (std::size_t i = 0; i < count; ++i) rows.push_back(Row(newest - std::int64_t(i), newest - std::int64_t(i)));
    return rows;
}

TEST(LabPages, ReadsOnFromEachPagesLastKeyAndHoldsOnlyAFew) {
    constexpr std::size_t n = LabPages::kPageRows;
    LabPages pages;
    // Nothing read yet: one row, which waits for the first page.
    EXPECT_EQ(pages.RowCount(), 1);
    EXPECT_TRUE(pages.IsLoadingRow(0));
    ASSERT_EQ(pages.NextWanted(), 0u);
    EXPECT_EQ(pages.StartOf(0), std::nullopt);

    // Full pages grow the list a page at a time, each read after the last key of the one before.
    std::int64_t newest = 1'000'000;
    for (std::size_t page = 0; page < 6; ++page) {
        ASSERT_TRUE(pages.Took(pages.TagOf(page), Page(newest, n)));
        EXPECT_EQ(pages.RowCount(), int((page + 1) * n + 1));
        ASSERT_TRUE(pages.RowAt(int((page + 1) * n)) == nullptr);  // the loading row is painted
        ASSERT_EQ(pages.NextWanted(), page + 1);
        EXPECT_EQ(pages.StartOf(page + 1)->firstSeen, newest - std::int64_t(n) + 1);
        newest -= std::int64_t(n);
    }
    EXPECT_LE(pages.PagesHeld(), LabPages::kPagesKept);
    // A page let go is read again from its start when painted.
    ASSERT_TRUE(pages.RowAt(5) == nullptr);
    ASSERT_EQ(pages.NextWanted(), 0u);
    ASSERT_TRUE(pages.Took(pages.TagOf(0), Page(1'000'000, n)));
    ASSERT_NE(pages.RowAt(5), nullptr);
    EXPECT_EQ(pages.RowAt(5)->test.localId, 1'000'000 - 5);
    EXPECT_EQ(pages.RowCount(), int(6 * n + 1));

    // A short page ends the list; nothing more is wanted past it.
    ASSERT_TRUE(pages.Took(pages.TagOf(6), Page(newest, 7)));
    EXPECT_EQ(pages.RowCount(), int(6 * n + 7));
    EXPECT_TRUE(pages.Complete());
    ASSERT_NE(pages.RowAt(int(6 * n + 6)), nullptr);
    EXPECT_EQ(pages.NextWanted(), std::nullopt);

    // An answer for the reading before a reset is dropped.
    const std::uint64_t old = pages.TagOf(0);
    pages.Reset();
    EXPECT_FALSE(pages.Took(old, Page(5, 5)));
    EXPECT_FALSE(pages.Failed(old, "late"));
    EXPECT_EQ(pages.RowCount(), 1);
    // A failure asks nothing until the retry.
    EXPECT_TRUE(pages.Failed(pages.TagOf(0), "connection refused"));
    EXPECT_EQ(pages.NextWanted(), std::nullopt);
    EXPECT_EQ(pages.Error(), "connection refused");
    pages.Retry();
    EXPECT_EQ(pages.NextWanted(), 0u);
}

constexpr std::int64_t kNow = 1'760'100'000;
constexpr char kOtherStation[] = "b0000000000000000000000000000002";
constexpr char kObject[] = "Т-1 ПС Северная";

class LabWindow : public labtest::LabServer, protected harness::Program {
protected:
    void SetUp() override {
        LabServer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        folder = fs::temp_directory_path() / (database + "-window");
        fs::remove_all(folder);
        fs::create_directories(folder);
        setenv("TZ", "UTC", 1);
        tzset();
        setenv("ZELT_JOURNAL", (folder / "program.db").c_str(), 1);
        unsetenv("ZELT_LAB_DB");
        ASSERT_TRUE(Start());
        location.from = JournalLocation::From::Environment;
        location.path = (folder / "station.db").string();
        ASSERT_EQ(journal.Open(location, kNow).status, JournalStatus::Ok);
        journal.SetApparatus("ZELT-12K", "SN-7");
        ASSERT_EQ(labsync::StationIdOf(journal, station), JournalStatus::Ok);
        labdb::Connection c;
        ASSERT_TRUE(Open(c));
        ASSERT_TRUE(labdb::EnsureServerSchema(c));
    }
    void TearDown() override {
        window.reset();
        journal.Close();
        unsetenv("ZELT_JOURNAL");
        if (!folder.empty()) fs::remove_all(folder);
    }

    // This station's tests 1..count, a minute apart, pushed as the program pushes them.
    void OwnTests(std::uint16_t count) {
        for (std::uint16_t n = 1; n <= count; ++n)
            journal.Note(journaltest::MakeRecord(n, {3000, std::uint16_t(3100 + n)}), FirstSeenFrom::Archive,
                         kNow + 60 * n);
        ASSERT_EQ(journal.Flush(kNow + 60 * count).status, JournalStatus::Ok);
    }
    void Push() {
        labdb::PushSettings settings;
        settings.connection = connection;
        settings.stationId = station;
        settings.stationName = "Стенд А";
        settings.timeouts = labtest::Quick();
        const labsync::SyncOutcome outcome = labsync::PushOnce(location, settings);
        ASSERT_TRUE(outcome.status) << outcome.status.text;
    }
    // Another station's tests, pushed as its program would; `object` on the first `ofObject`.
    void OtherTests(std::int64_t count, std::int64_t ofObject = 0) {
        labdb::Connection c;
        ASSERT_TRUE(Open(c));
        ASSERT_TRUE(labdb::RegisterStation(c, kOtherStation, "Стенд Б", kNow));
        std::vector<labdb::LabTest> tests;
        for (std::int64_t id = 1; id <= count; ++id) {
            labdb::LabTest t = labtest::MakeTest(id, kNow);
            for (std::size_t i = 0; i < t.record.size(); ++i) t.record[i] = 0xFF;
            const ArchiveRecord record = journaltest::MakeRecord(std::uint16_t(id), {4000, 4200});
            std::copy(record.bytes.begin(), record.bytes.end(), t.record.begin());
            t.firstSeen = kNow + 30 + 60 * id;  // between this station's
            if (id <= ofObject) t.object = kObject;
            t.verdict = lab::Conformity::Conforms;
            tests.push_back(t);
        }
        const labdb::Status status = labdb::PushTests(c, kOtherStation, tests);
        ASSERT_TRUE(status) << status.text;
    }

    void OpenWindow(std::string labConnection) {
        window = std::make_unique<CJournalWindow>(windows, headless::HeadlessWindowSystem::Instance(),
                                                  windows.Dialog());
        JournalAccess access;
        access.programJournal = &journal;
        access.location = location;
        access.labConnection = std::move(labConnection);
        access.labTimeouts = labtest::Quick();
        ASSERT_TRUE(window->Show(access));
    }
    ws::Window In(int id) const { return windows.ControlIn(window->Window(), id); }
    ws::Window List() const { return In(jt::ids::List); }
    // Row `row` as painted, once the window took its page off the reader (the clock's
    // ticks bring the window's timer); the loading text while it never came.
    std::vector<std::string> Painted(int row, std::chrono::milliseconds limit = 20s) {
        std::vector<std::string> cells;
        labtest::WaitFor(
            [&] {
                Advance(20);
                const auto rows = windows.ListRows(List(), row, 1);
                cells = rows.empty() ? std::vector<std::string>{texts::kLabWideLoading} : rows[0];
                return cells.at(0) != texts::kLabWideLoading;
            },
            limit);
        return cells;
    }
    void SwitchOn() {
        ASSERT_TRUE(windows.Enabled(In(jt::ids::LabWide)));
        ASSERT_TRUE(windows.ClickIn(window->Window(), jt::ids::LabWide));
    }

    fs::path folder;
    JournalLocation location;
    Journal journal;
    std::string station;
    std::unique_ptr<CJournalWindow> window;
};

// Column 1 of the lab-wide list is the test number, column 0 the station.
TEST_F(LabWindow, ShowsEveryStationsTestsPageByPageNewestFirst) {
    OwnTests(3);
    Push();
    OtherTests(LabPages::kPageRows + 40);
    OpenWindow(connection);
    const std::vector<std::string> ownTitles = windows.ListColumnTitles(List());
    SwitchOn();
    // The click returned before the server answered: the list says the page is coming.
    EXPECT_EQ(windows.ListItemCount(List()), 1);
    EXPECT_EQ(windows.ListRows(List(), 0, 1).at(0).at(0), texts::kLabWideLoading);
    std::vector<std::string> titles = windows.ListColumnTitles(List());
    ASSERT_EQ(titles.size(), ownTitles.size() + 1);
    EXPECT_EQ(titles[0], "Станция");
    EXPECT_TRUE(std::equal(ownTitles.begin(), ownTitles.end(), titles.begin() + 1));
    EXPECT_FALSE(windows.Enabled(In(jt::ids::Search)));
    EXPECT_FALSE(windows.Enabled(In(jt::ids::Export)));

    // Every row of both stations, scrolled through as the user does, newest first.
    const int total = 3 + int(LabPages::kPageRows) + 40;
    std::vector<std::vector<std::string>> rows;
    for (int row = 0; row < total; ++row) rows.push_back(Painted(row));
    Advance(20);
    Painted(total - 1);
    EXPECT_EQ(windows.ListItemCount(List()), total);
    EXPECT_EQ(rows.front()[0], "Стенд Б");
    EXPECT_EQ(rows.front()[1], "00" + std::to_string(LabPages::kPageRows + 40));
    int own = 0;
    for (const auto& row : rows) own += row[0] == "Стенд А";
    EXPECT_EQ(own, 3);
    // This station's newest (3, first seen 180 s on) above the other's tests 2 and 1.
    const std::vector<std::string> ownRow = rows[std::size_t(total - 5)];
    EXPECT_EQ(ownRow[0], "Стенд А");
    EXPECT_EQ(ownRow[1], "00003");
    EXPECT_EQ(rows.back()[1], "00001");
    EXPECT_EQ(rows.back()[0], "Стенд А");

    // Off: the station's own journal as before.
    ASSERT_TRUE(windows.ClickIn(window->Window(), jt::ids::LabWide));
    EXPECT_EQ(windows.ListColumnTitles(List()), ownTitles);
    EXPECT_EQ(windows.ListItemCount(List()), 3);
    EXPECT_TRUE(windows.Enabled(In(jt::ids::Search)));
    EXPECT_TRUE(windows.Enabled(In(jt::ids::Export)));
}

TEST_F(LabWindow, OtherStationsRowsAreReadOnlyAndOwnRowsEditTheJournal) {
    OwnTests(2);
    Push();
    OtherTests(2);
    OpenWindow(connection);
    SwitchOn();
    // Newest first: other 2, own 2, other 1, own 1.
    ASSERT_EQ(Painted(3).at(0), "Стенд А");
    const int other = 0, own = 1;
    ASSERT_EQ(windows.ListRows(List(), own, 1).at(0).at(0), "Стенд А");
    const int edits[] = {jt::ids::Sample, jt::ids::Note, jt::ids::Save, jt::ids::Temperature, jt::ids::Assign};

    ASSERT_TRUE(windows.SelectListRow(window->Window(), jt::ids::List, other));
    for (int id : edits) EXPECT_FALSE(windows.Enabled(In(id))) << id;
    EXPECT_NE(windows.TextUtf8(In(jt::ids::Status)).find("Стенд Б: только просмотр"), std::string::npos)
        << windows.TextUtf8(In(jt::ids::Status));

    ASSERT_TRUE(windows.SelectListRow(window->Window(), jt::ids::List, own));
    for (int id : edits) EXPECT_TRUE(windows.Enabled(In(id))) << id;
    ASSERT_TRUE(windows.TypeIn(window->Window(), jt::ids::Sample, "Масло из бака 2"));
    ASSERT_TRUE(windows.ClickIn(window->Window(), jt::ids::Save));
    // The edit went to the station's journal, for the push to take.
    std::vector<JournalEntry> entries;
    ASSERT_EQ(journal.LoadAll(entries), JournalStatus::Ok);
    int edited = 0;
    for (const JournalEntry& e : entries) edited += e.testNumber == 2 && e.sample == "Масло из бака 2";
    EXPECT_EQ(edited, 1);
}

TEST_F(LabWindow, TrendOfAnObjectSpansEveryStation) {
    OwnTests(2);
    lab::LabObject object;
    object.name = kObject;
    ASSERT_EQ(journal.SaveObject(object, kNow), JournalStatus::Ok);
    TestAssignment assignment;
    assignment.objectId = object.id;
    ASSERT_EQ(journal.Assign(journaltest::IdOf(journal, "ZELT-12K", "SN-7", 2), assignment, kNow), JournalStatus::Ok);
    Push();
    OtherTests(5, 3);
    OpenWindow(connection);
    // The station's own journal: its one test of the object.
    ASSERT_TRUE(windows.SelectListRow(window->Window(), jt::ids::List, 0));
    EXPECT_EQ(windows.TextUtf8(In(jt::ids::TrendScale)).rfind("испытаний: 1,", 0), 0u)
        << windows.TextUtf8(In(jt::ids::TrendScale));

    SwitchOn();
    // Newest first: other 5, 4, 3, 2, own 2: the own test of the object.
    ASSERT_EQ(Painted(4).at(0), "Стенд А");
    ASSERT_TRUE(windows.SelectListRow(window->Window(), jt::ids::List, 4));
    EXPECT_TRUE(labtest::WaitFor(
        [&] {
            Advance(20);
            return windows.TextUtf8(In(jt::ids::TrendScale)).rfind("испытаний: 4,", 0) == 0;
        },
        20s))
        << windows.TextUtf8(In(jt::ids::TrendScale));
}

// A server that refuses, and one that never answers: the list says so in
// words without the password, and the window answers meanwhile.
TEST_F(LabWindow, ServerDownIsSaidAndTheWindowStaysResponsive) {
    labtest::StalledListener stalled;
    const auto at = [](int port) {
        return "DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=" + std::to_string(port) +
               ";DATABASE=lab;UID=lab;PWD=secret-word;";
    };
    OwnTests(1);
    // A port nothing listens on: the one a listener just let go.
    int refusedPort = 0;
    {
        labtest::StalledListener gone;
        refusedPort = gone.port;
    }
    for (const std::string& server : {at(refusedPort), at(stalled.port)}) {
        window.reset();
        OpenWindow(server);
        const auto start = std::chrono::steady_clock::now();
        SwitchOn();
        const std::vector<std::string> row = Painted(0, server == at(stalled.port) ? 1s : 20s);
        // Each step of the window returns at once, whatever the server does.
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(windows.SelectListRow(window->Window(), jt::ids::List, 0));
            Advance(20);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, server == at(stalled.port) ? 2500ms : 20s);
        const std::string status = windows.TextUtf8(In(jt::ids::Status));
        if (server == at(stalled.port)) {
            EXPECT_EQ(row.at(0), texts::kLabWideLoading);
        } else {
            EXPECT_EQ(row.at(0).rfind("база лаборатории недоступна: ", 0), 0u) << row.at(0);
            EXPECT_NE(status.find("база лаборатории недоступна: "), std::string::npos) << status;
        }
        EXPECT_EQ(row.at(0).find("secret-word"), std::string::npos);
        EXPECT_EQ(status.find("secret-word"), std::string::npos);
    }
}

TEST_F(LabWindow, NoLabDatabaseNoSwitch) {
    OpenWindow("");
    EXPECT_FALSE(windows.Enabled(In(jt::ids::LabWide)));
}

}  // namespace
