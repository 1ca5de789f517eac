// The program's own journal, a real SQLite file, filled by the archive merge
// of the whole program on the headless window system and the virtual bus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "archive/archive_view.h"
#include "journal/journal_rows.h"
#include "protocol/cp1251.h"
#include "tests/core/dialog_fixture.h"
#include "tests/journal/failing_vfs.h"
#include "tests/journal/journal_fixture.h"

namespace {

using harness::ApparatusReport;
using harness::Idle;
using harness::Record;
using harness::Testing;

// 2024-06-15 10:00:00 on the virtual clock, read as UTC.
constexpr std::int64_t kStart = 1718445600;
constexpr ws::LocalTime kStartTime{2024, 6, 15, 10, 0, 0, 0};

class JournalHookTest : public testing_support::DialogTest {
public:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("zelt-jhook-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        file = folder / "journal.db";
        setenv("ZELT_JOURNAL", file.c_str(), 1);
        windows.SetLocalTime(kStartTime);
        DialogTest::SetUp();
    }
    void TearDown() override {
        DialogTest::TearDown();
        unsetenv("ZELT_JOURNAL");
        std::filesystem::remove_all(folder);
    }

    // The journal file as another program reads it.
    std::vector<JournalEntry> ReadEntries() {
        Journal reader;
        JournalLocation location;
        location.path = file.string();
        std::vector<JournalEntry> entries;
        if (reader.Open(location, 0).status != JournalStatus::Ok) return entries;
        EXPECT_EQ(reader.LoadAll(entries), JournalStatus::Ok);
        return entries;
    }
    // The same by test number (one apparatus).
    std::map<std::uint16_t, JournalEntry> ReadBack() {
        std::map<std::uint16_t, JournalEntry> out;
        for (auto& e : ReadEntries()) out[e.testNumber] = std::move(e);
        return out;
    }

    // Slots 0..59 of the fixture's apparatus (tests 1000..1059), two seconds
    // of poll ticks.
    void PartialDownload(hidvirtual::DeviceId id) {
        for (unsigned slot = 2; slot < 60; slot += 3) Feed(id, ApparatusReport(report::IdIdle, slot));
    }

    std::filesystem::path folder, file;
};

std::string Utf8(const char* cp1251Text) { return cp1251::ToUtf8(cp1251Text); }

TEST_F(JournalHookTest, ADownloadJournalsEveryTestWithTheFiguresTheViewShows) {
    const auto id = Connect();
    PartialDownload(id);
    Advance(1000);  // the next one-second tick writes the journal

    const auto rows = ReadBack();
    ASSERT_EQ(rows.size(), 60u);
    char text[64];
    for (const auto& [number, e] : rows) {
        SCOPED_TRACE(number);
        EXPECT_EQ(e.apparatus, "ЗЕЛТ-12К");
        EXPECT_EQ(e.serial, "");
        EXPECT_EQ(e.seenFrom, FirstSeenFrom::Archive);
        EXPECT_GE(e.firstSeen, kStart);
        EXPECT_LE(e.firstSeen, kStart + 5);
        const ArchiveRecord* stored = view::FindRecord(dialog.archive, number);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(e.record.bytes, stored->bytes);

        // The archive view of the test shows the journal's figures.
        view::TestNumberText(number, text, sizeof text);
        ASSERT_TRUE(windows.SelectListEntry(ids::TestList, std::string(text)));
        const JournalFigures figures = FiguresOf(e.record);
        ASSERT_TRUE(figures.statistics.computed);
        view::KilovoltsText(figures.statistics.mean, text, sizeof text);
        EXPECT_EQ(Text(ids::Mean), Utf8(text));
        view::KilovoltsText(figures.statistics.error, text, sizeof text);
        EXPECT_EQ(Text(ids::Error), Utf8(text));
        view::CoefficientText(figures.statistics, text, sizeof text);
        EXPECT_EQ(Text(ids::Coefficient), Utf8(text));
    }
}

// The serial read at connection keys the rows: the same tests of an
// apparatus with a serial and of one without are kept apart.
TEST_F(JournalHookTest, RowsCarryTheApparatussSerialAndAreKeptApartByIt) {
    hidvirtual::DeviceConfig withSerial = harness::ApparatusConfig();
    withSerial.serial = u"ZS-Ж42";
    const auto first = bus.Plug(withSerial);
    Advance(1000);
    ASSERT_TRUE(dialog.connected);
    PartialDownload(first);
    Advance(1000);
    bus.Unplug(first);
    Advance(2000);
    ASSERT_FALSE(dialog.connected);
    const auto second = Connect();  // the same apparatus model without a serial
    PartialDownload(second);
    Advance(1000);

    std::map<std::string, std::map<std::uint16_t, int>> rows;  // serial -> number -> rows
    for (const JournalEntry& e : ReadEntries()) {
        EXPECT_EQ(e.apparatus, "ЗЕЛТ-12К");
        ++rows[e.serial][e.testNumber];
    }
    ASSERT_EQ(rows.size(), 2u);
    for (const char* serial : {"ZS-Ж42", ""}) {
        SCOPED_TRACE(serial);
        ASSERT_EQ(rows[serial].size(), 60u);
        EXPECT_EQ(rows[serial].begin()->first, 1000);
        for (const auto& [number, count] : rows[serial]) EXPECT_EQ(count, 1) << number;
    }
}

TEST_F(JournalHookTest, ARunningTestIsJournaledAsRunningWithItsFinalRecord) {
    const auto id = Connect();
    PartialDownload(id);
    Advance(3000);  // the download's seconds have passed
    const std::int64_t ranAt = kStart + std::int64_t(windows.Now() / 1000);

    // Test 77 runs in slot 60: its measurements come in one by one.
    std::array<std::uint16_t, 6> m = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    for (std::size_t k = 0; k < 3; ++k) {
        m[k] = std::uint16_t(4000 + 100 * k);
        Play(id, Testing(77, 60).Status(report::StatusHighVoltage).Rec(0, Record(77, {0x05, 0x05}, m)), 500);
    }
    Play(id, Idle(77, 62).Rec(2, Record(77, {0x05, 0x05}, m)), 1000);
    Advance(1000);  // the queued reports taken, the next tick writes them

    const auto rows = ReadBack();
    ASSERT_EQ(rows.count(77), 1u);
    const JournalEntry& e = rows.at(77);
    EXPECT_EQ(e.seenFrom, FirstSeenFrom::Running);
    EXPECT_EQ(e.record.bytes, Record(77, {0x05, 0x05}, m));
    EXPECT_GE(e.firstSeen, ranAt);
    EXPECT_LE(e.firstSeen, ranAt + 1);
    EXPECT_GE(e.lastChanged, ranAt + 1);  // the second and third measurements came later
    EXPECT_EQ(rows.size(), 61u);
}

TEST_F(JournalHookTest, AnotherTestUnderAJournaledNumberGetsARowAndTheOldKeepsItsOwn) {
    const auto id = Connect();
    PartialDownload(id);
    Advance(1000);
    ASSERT_EQ(dialog.journalGlue.journal.SetSampleAndNote(journaltest::IdOf(dialog.journalGlue.journal, "ЗЕЛТ-12К", "", 1030), "Масло ГК", "после фильтра"),
              JournalStatus::Ok);
    const JournalEntry old = ReadBack().at(1030);

    // The walk comes by slot 30 again, now holding a record of test 1030
    // with other measurements: the counter was reset, this is another test.
    Advance(5000);
    const auto other = Record(1030, {0x05, 0x05}, {6000, 6100, 6200, 0xFFFF, 0xFFFF, 0xFFFF});
    Feed(id, Idle(1059, 32).Rec(2, other));
    Advance(1000);
    // Then that test's record with one more measurement: still that test.
    const auto continued = Record(1030, {0x05, 0x05}, {6000, 6100, 6200, 6300, 0xFFFF, 0xFFFF});
    Feed(id, Testing(1030, 30).Rec(0, continued));
    Advance(1000);

    std::vector<JournalEntry> rows;
    for (JournalEntry& e : ReadEntries())
        if (e.testNumber == 1030) rows.push_back(std::move(e));
    ASSERT_EQ(rows.size(), 2u);
    if (rows[0].rowId > rows[1].rowId) std::swap(rows[0], rows[1]);
    EXPECT_EQ(rows[0].record.bytes, old.record.bytes);
    EXPECT_EQ(rows[0].sample, "Масло ГК");
    EXPECT_EQ(rows[0].note, "после фильтра");
    EXPECT_EQ(rows[0].firstSeen, old.firstSeen);
    EXPECT_EQ(rows[0].lastChanged, old.lastChanged);
    EXPECT_EQ(rows[1].record.bytes, continued);
    EXPECT_EQ(rows[1].sample, "");
    EXPECT_GE(rows[1].firstSeen, old.firstSeen + 5);
    EXPECT_GT(rows[1].lastChanged, rows[1].firstSeen);
}

TEST_F(JournalHookTest, WithoutAUsableJournalTheMainWindowIsTheSame) {
    const auto session = [this] {
        const auto id = Connect();
        PartialDownload(id);
        Play(id, Testing(77, 60).Status(report::StatusHighVoltage)
                     .Rec(0, Record(77, {0x05, 0x05}, {4000, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF})),
             2000);
        Play(id, Idle(77, 62), 2000);
        return windows.DumpJson();
    };
    const std::string withJournal = session();
    ASSERT_EQ(ReadBack().size(), 61u);

    struct Case {
        const char* what;
        std::string location;
    };
    const std::string notAFolder = (folder / "plain").string();
    std::ofstream(notAFolder) << "x";
    const Case cases[] = {
        {"turned off", "off"},
        {"a folder under a plain file", notAFolder + "/journal.db"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        windows.SetLocalTime(kStartTime);
        setenv("ZELT_JOURNAL", c.location.c_str(), 1);
        ASSERT_TRUE(Start());
        EXPECT_NE(dialog.journalGlue.journal.Status(), JournalStatus::Ok);
        EXPECT_EQ(session(), withJournal);
        EXPECT_FALSE(windows.Ended());
    }
}

// The disk fills during a session and stays full at close.
class JournalFullDiskTest : public JournalHookTest {
protected:
    journaltest::FailingVfs vfs;  // in place before the program opens its journal
};

TEST_F(JournalFullDiskTest, RowsThatCannotBeWrittenAreShownAndAtCloseSaidRetriedAndInTheExitCode) {
    const auto id = Connect();
    PartialDownload(id);
    Advance(1000);
    ASSERT_EQ(ReadBack().size(), 60u);
    vfs.Fill();
    Play(id, Testing(77, 60).Status(report::StatusHighVoltage)
                 .Rec(0, Record(77, {0x05, 0x05}, {4000, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF})),
         2000);
    EXPECT_EQ(dialog.journalGlue.journal.Queued(), 1u);
    EXPECT_EQ(dialog.journalGlue.journal.LastFlushStatus(), JournalStatus::DiskFull);
    for (const auto& [menuId, text] : windows.SystemMenuItems(windows.Dialog()))
        if (text == "Журнал испытаний…") {
            EXPECT_TRUE(windows.ChooseSystemMenuItem(windows.Dialog(), menuId));
        }
    const ws::Window journal = windows.ModelessDialog(101);
    ASSERT_NE(journal, ws::Window::None);
    const std::string shown = windows.TextUtf8(windows.ControlIn(journal, 1106));
    EXPECT_NE(shown.find("Не записано испытаний: 1 (диск заполнен)"), std::string::npos) << shown;

    windows.AnswerRetry({true});  // once, then Cancel
    windows.Close();
    ASSERT_TRUE(windows.Ended());
    EXPECT_EQ(windows.ExitCode(), kExitJournalRowsLost);
    const auto& messages = windows.ErrorMessages();
    ASSERT_EQ(messages.size(), 2u);  // asked, retried, asked again
    for (const std::string& m : messages) {
        EXPECT_NE(m.find("диск заполнен"), std::string::npos) << m;
        EXPECT_NE(m.find(file.string()), std::string::npos) << m;
    }
}

TEST_F(JournalFullDiskTest, ADiskWithRoomAgainAtCloseTakesTheRowsAndTheProgramEndsWithZero) {
    const auto id = Connect();
    PartialDownload(id);
    vfs.Fill();
    Advance(1000);
    EXPECT_EQ(dialog.journalGlue.journal.Queued(), 60u);
    vfs.Heal();
    dialog.journalGlue.journal.RetryNow();
    windows.Close();
    ASSERT_TRUE(windows.Ended());
    EXPECT_EQ(windows.ExitCode(), 0u);
    EXPECT_TRUE(windows.ErrorMessages().empty());
    EXPECT_EQ(ReadBack().size(), 60u);
}

TEST_F(JournalFullDiskTest, RecordsTheFullQueueLostAreSaidAtClose) {
    Connect();
    // More records than the queue holds before any tick writes them.
    for (std::size_t n = 0; n < Journal::kQueueCapacity + 5; ++n)
        dialog.journalGlue.journal.Note(ArchiveRecord{Record(std::uint16_t(n), {0x05, 0x05}, {4000, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF})},
                            FirstSeenFrom::Archive, kStart);
    // The queue is written at close; the five oldest are lost and said.
    windows.Close();
    ASSERT_TRUE(windows.Ended());
    EXPECT_EQ(windows.ExitCode(), kExitJournalRowsLost);
    ASSERT_EQ(windows.ErrorMessages().size(), 1u);
    EXPECT_NE(windows.ErrorMessages()[0].find(": 5 (очередь переполнена)"), std::string::npos)
        << windows.ErrorMessages()[0];
    EXPECT_EQ(ReadEntries().size(), Journal::kQueueCapacity);
}

}  // namespace
