// The program's side of the lab database: the setting as the program reads
// it, the journal window's line on the push worker's state, and the warning
// about a password in the connection string.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <chrono>
#include <thread>

#include "app/journal_template.h"
#include "app/journal_window.h"
#include "app/lab_link.h"
#include "protocol/window_texts.h"
#include "tests/core/dialog_fixture.h"
#include "tests/journal/journal_fixture.h"

namespace {

namespace jt = journal_template;

// 2027-01-03 10:41:00 local time, three hours ahead of UTC.
constexpr std::int32_t kOffset = 3 * 3600;
constexpr std::int64_t kAt1041 = 1798972860 - kOffset;

TEST(GroupedDigits, ThreeDigitGroupsWithASpace) {
    const struct {
        std::int64_t value;
        const char* text;
    } cases[] = {
        {0, "0"},         {7, "7"},           {999, "999"},         {1000, "1 000"},
        {1480, "1 480"},  {-12345, "-12 345"}, {1000000, "1 000 000"},
        {LLONG_MIN, "-9 223 372 036 854 775 808"},
    };
    for (const auto& c : cases) EXPECT_EQ(GroupedDigits(c.value), c.text) << c.value;
}

TEST(LabStatusLine, SaysWhatTheServerHoldsOrWhyNot) {
    auto status = [](std::int64_t pending, std::int64_t lastPush, std::string error = {}) {
        labdb::PushStatus s;
        s.pending = pending;
        s.lastPushTime = lastPush;
        s.lastError = std::move(error);
        s.connected = error.empty() && pending >= 0;
        return s;
    };
    const struct {
        labdb::PushStatus status;
        std::int64_t rows;
        std::int64_t now;
        const char* line;
    } cases[] = {
        {status(2, kAt1041), 1482, kAt1041 + 60, "в базе лаборатории: 1 480 из 1 482, последняя отправка 10:41"},
        {status(0, kAt1041), 1482, kAt1041, "в базе лаборатории: все 1 482, последняя отправка 10:41"},
        // Nothing sent by this run yet, everything already there.
        {status(0, 0), 1482, kAt1041, "в базе лаборатории: все 1 482"},
        {status(3, 0), 3, kAt1041, "в базе лаборатории: 0 из 3"},
        // The last push on another local day: 00:41 local the next day is
        // still the same day in UTC, the local day decides.
        {status(0, kAt1041), 1, kAt1041 + 14 * 3600, "в базе лаборатории: все 1, последняя отправка 03.01.2027 10:41"},
        // The worker counted a test the window has not counted yet.
        {status(6, 0), 5, kAt1041, "в базе лаборатории: 0 из 5"},
        {status(-1, 0), 5, kAt1041, "база лаборатории: соединение…"},
        {status(-1, 0, "connection refused\n\tIs the server running?"), 5, kAt1041,
         "база лаборатории недоступна: connection refused  Is the server running?"},
        // An error wins over an older count; a password in it is hidden.
        {status(4, kAt1041, "bad login: Server=h;UID=lab;PWD=secret"), 9, kAt1041,
         "база лаборатории недоступна: bad login: Server=h;UID=lab;PWD=***"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LabStatusLine(c.status, c.rows, kOffset, c.now), c.line) << c.line;
}

// The worker's state and the rows written over time: rows written while
// the worker says nothing new are pending.
TEST(WithNewRows, CountsRowsTheWorkerHasNotSeenAsPending) {
    auto status = [](std::int64_t pushed, std::int64_t pending) {
        labdb::PushStatus s;
        s.connected = true;
        s.pushed = pushed;
        s.pending = pending;
        return s;
    };
    const struct {
        labdb::PushStatus status;
        std::int64_t written;
        std::int64_t pending;  // as the line counts it
    } steps[] = {
        {status(0, 0), 18, 0},
        {status(0, 0), 19, 1},    // a row written, the worker held by its server
        {status(0, 0), 21, 3},
        {status(3, 0), 21, 0},    // it pushed them
        {status(3, 1), 22, 1},    // an edit the worker counted itself
        {status(3, -1), 23, -1},  // not known yet: still not known
        {status(3, 2), 23, 2},
    };
    LabCount count;
    for (const auto& step : steps)
        EXPECT_EQ(WithNewRows(count, step.status, step.written).pending, step.pending) << step.written;
}

class LabSettingTest : public testing::Test {
protected:
    void TearDown() override { unsetenv("ZELT_LAB_DB"); }
    headless::HeadlessWindowSystem windows{headless::Options{}};
};

TEST_F(LabSettingTest, EnvironmentWinsOverTheSettingsFile) {
    const struct {
        std::optional<const char*> environment, settings;
        const char* connection;
        labdb::LabDatabaseSetting::From from;
    } cases[] = {
        {std::nullopt, std::nullopt, "", labdb::LabDatabaseSetting::From::None},
        {std::nullopt, "labdsn", "DSN=labdsn;", labdb::LabDatabaseSetting::From::Settings},
        {"Driver=PostgreSQL Unicode;Server=h", "labdsn", "Driver=PostgreSQL Unicode;Server=h",
         labdb::LabDatabaseSetting::From::Environment},
        // "off" in the environment turns off what the file sets; an empty one passes.
        {"OFF", "labdsn", "", labdb::LabDatabaseSetting::From::Environment},
        {"", "labdsn", "DSN=labdsn;", labdb::LabDatabaseSetting::From::Settings},
    };
    for (const auto& c : cases) {
        unsetenv("ZELT_LAB_DB");
        if (c.environment) setenv("ZELT_LAB_DB", *c.environment, 1);
        windows.SetProfileFile("ZELT_USB.ini", c.settings ? std::string("[lab]\ndatabase=") + *c.settings + "\n" : "");
        const labdb::LabDatabaseSetting setting = ProgramLabDatabase(windows, "ZELT_USB.ini");
        EXPECT_EQ(setting.connection, c.connection) << c.connection;
        EXPECT_EQ(setting.from, c.from) << c.connection;
    }
}

// The journal window's line over a real journal file, with the worker's
// state given as the program gives it.
class LabLineTest : public testing_support::DialogTest {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("zelt-labline-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        location.from = JournalLocation::From::Environment;
        location.path = (folder / "journal.db").string();
        setenv("TZ", "UTC", 1);
        tzset();
        DialogTest::SetUp();
    }
    void TearDown() override {
        DialogTest::TearDown();
        unsetenv("ZELT_LAB_DB");
        std::filesystem::remove_all(folder);
    }
    void Add(Journal& journal, std::uint16_t number) {
        journal.Note(journaltest::MakeRecord(number, {5000}), FirstSeenFrom::Archive, kAt1041);
        ASSERT_EQ(journal.Flush(kAt1041).status, JournalStatus::Ok);
    }
    std::filesystem::path folder;
    JournalLocation location;
};

TEST_F(LabLineTest, ShowsTheWorkersStateAndCountsTheJournalAgainAfterAWrite) {
    Journal journal;
    ASSERT_EQ(journal.Open(location, kAt1041).status, JournalStatus::Ok);
    journal.SetApparatus("ZELT-12K", "SN1");
    Add(journal, 1);
    Add(journal, 2);

    labdb::PushStatus status;
    CJournalWindow window(windows, headless::HeadlessWindowSystem::Instance(), windows.Dialog());
    JournalAccess access;
    access.programJournal = &journal;
    access.location = location;
    access.labStatus = [&status] { return status; };
    ASSERT_TRUE(window.Show(access));
    const ws::Window line = windows.ControlIn(window.Window(), jt::ids::LabStatus);
    EXPECT_EQ(windows.TextUtf8(line), texts::kLabConnecting);

    status.pending = 1;
    window.RefreshState();
    EXPECT_EQ(windows.TextUtf8(line), "в базе лаборатории: 1 из 2");

    // A new test: counted once the program says its flush wrote rows.
    Add(journal, 3);
    status.pending = 0;
    window.RefreshState();
    EXPECT_EQ(windows.TextUtf8(line), "в базе лаборатории: все 2");
    window.JournalWritten();
    window.RefreshState();
    EXPECT_EQ(windows.TextUtf8(line), "в базе лаборатории: все 3");

    status.lastError = "server closed the connection";
    window.RefreshState();
    EXPECT_EQ(windows.TextUtf8(line), "база лаборатории недоступна: server closed the connection");
}

// Objects the worker took in from the lab database (through a connection
// of its own) appear in the choices once its count of them grows.
TEST_F(LabLineTest, ObjectsTakenInShowInTheChoicesWhenTheWorkerCountsThem) {
    Journal journal;
    ASSERT_EQ(journal.Open(location, kAt1041).status, JournalStatus::Ok);
    labdb::PushStatus status;
    CJournalWindow window(windows, headless::HeadlessWindowSystem::Instance(), windows.Dialog());
    JournalAccess access;
    access.programJournal = &journal;
    access.location = location;
    access.labStatus = [&status] { return status; };
    ASSERT_TRUE(window.Show(access));
    const ws::Window choice = windows.ControlIn(window.Window(), jt::ids::ObjectChoice);
    EXPECT_EQ(windows.ComboItemsUtf8(choice), std::vector<std::string>{texts::kNoChoice});

    Journal worker;
    ASSERT_EQ(worker.OpenExisting(location, kAt1041).status, JournalStatus::Ok);
    lab::LabObject object;
    object.name = "Т-1 ПС Северная";
    object.lastChanged = kAt1041;
    bool written = false;
    ASSERT_EQ(worker.TakeInObject(object, written), JournalStatus::Ok);
    ASSERT_TRUE(written);
    window.RefreshState();
    EXPECT_EQ(windows.ComboItemsUtf8(choice), std::vector<std::string>{texts::kNoChoice});
    status.registersTakenIn = 1;
    window.RefreshState();
    EXPECT_EQ(windows.ComboItemsUtf8(choice), (std::vector<std::string>{texts::kNoChoice, object.name}));
}

TEST_F(LabLineTest, NoLabDatabaseNoLine) {
    Journal journal;
    ASSERT_EQ(journal.Open(location, kAt1041).status, JournalStatus::Ok);
    CJournalWindow window(windows, headless::HeadlessWindowSystem::Instance(), windows.Dialog());
    JournalAccess access;
    access.programJournal = &journal;
    ASSERT_TRUE(window.Show(access));
    window.RefreshState();
    EXPECT_EQ(windows.TextUtf8(windows.ControlIn(window.Window(), jt::ids::LabStatus)), "");
}

// A password in the connection string: said once a run, at the first
// opening of the journal window, and never in its text.
TEST_F(LabLineTest, PasswordWarnedOnceARun) {
    const struct {
        const char* setting;
        std::size_t warnings;
    } cases[] = {
        {"Driver=PostgreSQL Unicode;Server=127.0.0.1;Port=1;UID=lab;PWD=secret", 1},
        {"Driver=PostgreSQL Unicode;Server=127.0.0.1;Port=1;UID=lab", 0},
    };
    for (const auto& c : cases) {
        setenv("ZELT_LAB_DB", c.setting, 1);
        Reset();
        ASSERT_TRUE(Start());
        auto open = [this] {
            for (const auto& [id, text] : windows.SystemMenuItems(windows.Dialog())) {
                if (text == texts::kJournalMenuItem) {
                    EXPECT_TRUE(windows.ChooseSystemMenuItem(windows.Dialog(), id));
                }
            }
            return windows.ModelessDialog(jt::kTemplateId);
        };
        const ws::Window journal = open();
        ASSERT_NE(journal, ws::Window::None);
        ASSERT_TRUE(windows.CloseDialog(journal));
        ASSERT_NE(open(), ws::Window::None);
        EXPECT_EQ(windows.InformationMessages().size(), c.warnings) << c.setting;
        for (const std::string& message : windows.InformationMessages()) {
            EXPECT_EQ(message.find("secret"), std::string::npos);
            EXPECT_NE(message.find("пароль"), std::string::npos);
        }
    }
}

}  // namespace

namespace {

// The worker runs only with a setting and an open journal; with a server
// that refuses, the journal window says so in words.
TEST_F(LabLineTest, TheWorkerRunsOnlyWithASettingAndAnOpenJournal) {
    const std::string refusing = "Driver=PostgreSQL Unicode;Server=127.0.0.1;Port=1;UID=zelt;";
    const struct {
        const char* lab;
        bool journal;
        bool worker;
    } cases[] = {
        {"off", true, false},
        {refusing.c_str(), false, false},
        {refusing.c_str(), true, true},
    };
    for (const auto& c : cases) {
        setenv("ZELT_LAB_DB", c.lab, 1);
        setenv("ZELT_JOURNAL", c.journal ? location.path.c_str() : "off", 1);
        Reset();
        ASSERT_TRUE(Start());
        EXPECT_EQ(dialog.journalGlue.labPush != nullptr, c.worker) << c.lab << " " << c.journal;
        std::string said;
        for (const auto& [id, text] : windows.SystemMenuItems(windows.Dialog())) {
            if (text == texts::kJournalMenuItem) {
                EXPECT_TRUE(windows.ChooseSystemMenuItem(windows.Dialog(), id));
            }
        }
        const ws::Window journal = windows.ModelessDialog(jt::kTemplateId);
        ASSERT_NE(journal, ws::Window::None);
        const ws::Window line = windows.ControlIn(journal, jt::ids::LabStatus);
        // The worker's thread meets the refusal in real time; the window's
        // line follows on the one-second timer.
        for (int i = 0; i < 100 && c.worker && windows.TextUtf8(line).rfind("база лаборатории недоступна", 0) != 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Advance(1000);
        }
        const std::string shown = windows.TextUtf8(line);
        if (std::string(c.lab) == "off") {
            EXPECT_EQ(shown, "");
        } else if (!c.journal) {
            EXPECT_EQ(shown, std::string("база лаборатории недоступна: ") + texts::kLabNoJournal);
        } else {
            EXPECT_EQ(shown.rfind("база лаборатории недоступна: ", 0), 0u) << shown;
        }
        ASSERT_TRUE(windows.CloseDialog(journal));
        if (dialog.journalGlue.labPush) {
            EXPECT_TRUE(dialog.journalGlue.labPush->Close().finished);
        }
    }
    setenv("ZELT_JOURNAL", "off", 1);
}

}  // namespace
