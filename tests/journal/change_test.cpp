// The change counter on real journal files: every kind of write moves a row
// after every other, the rows come back after a mark in that order, a
// reader beside the writer sees the writes, and a journal of the previous
// version is backed up and numbered in the order its rows last changed.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

#include "journal/journal.h"
#include "tests/journal/journal_fixture.h"

namespace {

using journaltest::MakeRecord;
namespace fs = std::filesystem;

// These tests write through one Journal and read the counters back with LoadChangedAfter, which
// gives the rows in counter order, so the effect of a write shows in the last row. The fixture
// starts each test with four flushed tests whose counters are 1 to 4. From there one test runs
// every kind of write in turn, one pages through the rows from a second Journal on the same file,
// and one strips the file back to version 4 and lets Open upgrade it. The registers' counters are
// read by plain SQL over a reader connection.
constexpr std::int64_t kNow = 1767400000;

// Every test's id, in change order, with its counter.
std::vector<std::pair<std::int64_t, std::int64_t>> InChangeOrder(Journal& journal) {
    std::vector<JournalEntry> entries;
    // The mark (0, 0) lies before every counter, and the limit of 1000 is far above the handful of
    // rows here, so the whole journal comes back. EXPECT is used because ASSERT cannot leave a
    // function that returns a value.
    EXPECT_EQ(journal.LoadChangedAfter(0, 0, 1000, entries), JournalStatus::Ok);
    std::vector<std::pair<std::int64_t, std::int64_t>> order;
    for (const JournalEntry& e : entries) order.emplace_back(e.rowId, e.change);
    return order;
}

std::int64_t HighestChange(Journal& journal) {
    const auto order = InChangeOrder(journal);
    // The rows are in ascending order of change, so the last one holds the highest counter.
    return order.empty() ? 0 : order.back().second;
}

class JournalChangeTest : public journaltest::TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        file = folder / "journal.db";
        ASSERT_EQ(journal.Open(At(file), kNow).status, JournalStatus::Ok);
        journal.SetApparatus("ZELT-12K", "SN1");
        // Notes become rows at the Flush below. Taken in the order of their numbers, tests 1 to 4
        // get counters 1 to 4, which the paging test relies on.
        for (std::uint16_t n = 1; n <= 4; ++n) journal.Note(MakeRecord(n, {3000, 3100}), FirstSeenFrom::Archive, kNow);
        ASSERT_EQ(journal.Flush(kNow).written, 4u);
    }
    std::int64_t IdOfNumber(std::uint16_t number) { return journaltest::IdOf(journal, "ZELT-12K", "SN1", number); }

    fs::path file;
    Journal journal;
};

TEST_F(JournalChangeTest, EveryWriteMovesItsRowAfterAllOthersWhateverTheClockSays) {
    lab::LabObject object;
    object.name = "Т-1";
    ASSERT_EQ(journal.SaveObject(object, kNow), JournalStatus::Ok);
    const std::int64_t first = IdOfNumber(1), second = IdOfNumber(2), third = IdOfNumber(3);
    // The order of the cases matters. The rename and the new norm move the third test only because
    // the assignment before them tied it to the object, and the new test comes last because it
    // raises the row count from 4 to 5. The lambdas capture by reference, so a change to object
    // carries over to the later cases. Row 0 stands for a row that does not exist until its write
    // has run.
    const struct {
        const char* what;
        std::int64_t row;  // the row the write moves to the end
        std::function<void()> write;
    } writes[] = {
        {"a record continuing the row, with the clock set back", second,
         [&] {
             // The same test number with the same first two values and one more: the existing row
             // is continued and no row is added. The clock is set back by 86400 seconds, one day.
             journal.Note(MakeRecord(2, {3000, 3100, 3200}), FirstSeenFrom::Archive, kNow - 86400);
             ASSERT_EQ(journal.Flush(kNow - 86400).written, 1u);
         }},
        {"the sample and note", first,
         [&] { ASSERT_EQ(journal.SetSampleAndNote(first, "масло", "повтор"), JournalStatus::Ok); }},
        {"an assignment", third,
         [&] { ASSERT_EQ(journal.Assign(third, {object.id, 0, "Иванова", 215}, kNow), JournalStatus::Ok); }},
        {"its object renamed (the lab database holds the test with its object's name)", third,
         [&] {
             object.name = "Т-1 ПС Северная";
             ASSERT_EQ(journal.SaveObject(object, kNow), JournalStatus::Ok);
         }},
        {"its object's new norm taken in from the lab database", third,
         [&] {
             lab::LabObject lab = object;
             lab.id = 0;  // ids are the station's own
             lab.norm = lab::Norm{3000, std::nullopt};
             // A minute after the object's last save at kNow, so the version from the lab database
             // is the newer one.
             lab.lastChanged = kNow + 60;
             bool written = false;
             ASSERT_EQ(journal.TakeInObject(lab, written), JournalStatus::Ok);
             ASSERT_TRUE(written);
         }},
        {"a new test", 0,
         [&] {
             journal.Note(MakeRecord(9, {2500}), FirstSeenFrom::Running, kNow - 999);
             ASSERT_EQ(journal.Flush(kNow - 999).written, 1u);
         }},
    };
    for (const auto& w : writes) {
        const std::int64_t before = HighestChange(journal);
        w.write();
        const auto order = InChangeOrder(journal);
        ASSERT_EQ(order.size(), w.row == 0 ? 5u : 4u) << w.what;
        // Each write takes exactly one step of the counter. The highest is 4 at the start, so the
        // first case leaves 5 and the sixth leaves 10.
        EXPECT_EQ(order.back().second, before + 1) << w.what;
        if (w.row != 0) EXPECT_EQ(order.back().first, w.row) << w.what;
        else EXPECT_EQ(order.back().first, IdOfNumber(9)) << w.what;
    }
    // A write that names no row changes no counter.
    const auto settled = InChangeOrder(journal);
    // No row has this id. Comparing the full order, counters included, shows that the refused
    // write used up no number.
    EXPECT_EQ(journal.SetSampleAndNote(99999, "x", ""), JournalStatus::NotFound);
    EXPECT_EQ(InChangeOrder(journal), settled);

    // The registers count apart from the tests, each in its own table.
    lab::LabMethod method;
    method.name = "ГОСТ";
    method.parameters = {0x8D, 0x21};
    ASSERT_EQ(journal.SaveMethod(method, kNow), JournalStatus::Ok);
    object.place = "ПС Северная";
    ASSERT_EQ(journal.SaveObject(object, kNow), JournalStatus::Ok);
    std::int64_t noDeadline = INT64_MAX;
    sqlite3* reader = journal.OpenReader(&noDeadline);
    ASSERT_NE(reader, nullptr);
    std::int64_t objectChange = 0, methodChange = 0;
    sqlite3_stmt* s = nullptr;
    // Each subquery yields a single value because one object and one method have been saved by
    // now.
    ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT (SELECT change_seq FROM objects), (SELECT change_seq FROM methods)",
                                 -1, &s, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    objectChange = sqlite3_column_int64(s, 0);
    methodChange = sqlite3_column_int64(s, 1);
    sqlite3_finalize(s);
    sqlite3_close_v2(reader);
    EXPECT_EQ(objectChange, 4);  // saved, renamed, taken in, its place edited
    EXPECT_EQ(methodChange, 1);
}

TEST_F(JournalChangeTest, RowsAfterAMarkComeInOrderAndAtMostTheLimitAlsoToAReaderBeside) {
    Journal reader;
    ASSERT_EQ(reader.OpenReadOnly(At(file), true).status, JournalStatus::Ok);
    std::vector<JournalEntry> rows;
    ASSERT_EQ(reader.LoadChangedAfter(0, 0, 3, rows), JournalStatus::Ok);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].change, 1);
    EXPECT_EQ(rows[2].change, 3);
    // The mark is the change and id of the last row already read, so the next page starts right
    // after it: changes 1 to 3 came first and 4 is left. The vector's old contents are replaced,
    // not added to, hence the size of 1.
    ASSERT_EQ(reader.LoadChangedAfter(rows[2].change, rows[2].rowId, 3, rows), JournalStatus::Ok);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].change, 4);
    // Starts at -1, a value no count can have, so a call that left it untouched would not pass.
    std::int64_t count = -1;
    ASSERT_EQ(reader.CountChangedAfter(2, IdOfNumber(2), count), JournalStatus::Ok);
    // Changes 3 and 4 lie after the mark at 2.
    EXPECT_EQ(count, 2);

    // What the writer does after the reader opened, the reader sees.
    ASSERT_EQ(journal.SetSampleAndNote(IdOfNumber(1), "после", ""), JournalStatus::Ok);
    // The first test was already read under change 1. The edit moved it to 5, so it comes back
    // after the mark at 4, and it alone.
    ASSERT_EQ(reader.LoadChangedAfter(4, IdOfNumber(4), 10, rows), JournalStatus::Ok);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].rowId, IdOfNumber(1));
    EXPECT_EQ(rows[0].sample, "после");
    EXPECT_EQ(rows[0].change, 5);
}

// The same journal as the previous version had it: no counters.
void MakeVersion4(const fs::path& file) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // Leaving write-ahead logging puts all content into the main file. SQLite allows this only to
    // a sole connection, so the journal must be closed before this function is called.
    std::string sql = "PRAGMA journal_mode=DELETE;";
    for (const char* table : {"tests", "objects", "methods"})
        sql += std::string("DROP INDEX ") + table + "_by_change; ALTER TABLE " + table + " DROP COLUMN change_seq;";
    // Rows whose last change is not in the order of their ids.
    sql += "UPDATE tests SET last_changed = 500 - id;"
           "UPDATE objects SET last_changed = 100 - id;"
           "PRAGMA user_version=4;";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

TEST_F(JournalChangeTest, AJournalOfThePreviousVersionIsBackedUpAndNumberedInTheOrderItsRowsChanged) {
    // Saved in this order, "Б" gets id 1 and "А" id 2, so the order of names differs from the
    // order of ids.
    for (const char* name : {"Б", "А"}) {
        lab::LabObject object;
        object.name = name;
        ASSERT_EQ(journal.SaveObject(object, kNow), JournalStatus::Ok);
    }
    // Kept to show after the upgrade that the rows and their record bytes came through unchanged.
    std::vector<JournalEntry> before;
    ASSERT_EQ(journal.LoadAll(before), JournalStatus::Ok);
    journal.Close();
    MakeVersion4(file);
    {
        // Opening read-only does not upgrade the file. The old rows can still be loaded, but
        // asking for changes is refused, since the version has no counters. The block ends this
        // reader before the journal is opened for writing.
        Journal old;
        ASSERT_EQ(old.OpenReadOnly(At(file)).status, JournalStatus::Ok);
        std::vector<JournalEntry> rows;
        EXPECT_EQ(old.LoadAll(rows), JournalStatus::Ok);
        EXPECT_EQ(rows.size(), before.size());
        EXPECT_EQ(old.LoadChangedAfter(0, 0, 10, rows), JournalStatus::CannotOpen);
    }

    // Opening for writing is what upgrades the journal, and the outcome names the backup made on
    // the way.
    const JournalOpenOutcome opened = journal.Open(At(file), kNow);
    ASSERT_EQ(opened.status, JournalStatus::Ok) << opened.detail;
    EXPECT_EQ(opened.backup, file.string() + ".v4-backup");
    // Last changed 499, 498, 497, 496 for ids 1..4: the newest id first.
    const auto order = InChangeOrder(journal);
    const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {{4, 1}, {3, 2}, {2, 3}, {1, 4}};
    EXPECT_EQ(order, expected);
    std::vector<JournalEntry> after;
    ASSERT_EQ(journal.LoadAll(after), JournalStatus::Ok);
    ASSERT_EQ(after.size(), before.size());
    // Rows are compared by position, so LoadAll must also give them in the same order as before,
    // although their last_changed values were rewritten in reverse.
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].rowId, before[i].rowId);
        EXPECT_EQ(after[i].record.bytes, before[i].record.bytes);
    }
    // The objects too: "Б" (id 1) changed last.
    std::vector<lab::LabObject> objects;
    ASSERT_EQ(journal.LoadObjects(objects), JournalStatus::Ok);
    ASSERT_EQ(objects.size(), 2u);
    std::int64_t noDeadline = INT64_MAX;
    sqlite3* reader = journal.OpenReader(&noDeadline);
    ASSERT_NE(reader, nullptr);
    sqlite3_stmt* s = nullptr;
    // The inner query sorts by counter and the outer one joins the ids into one string. Object 1
    // was last changed at 99 and object 2 at 98, so object 2 is numbered first and the string is
    // "2,1".
    ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT group_concat(id, ',') FROM (SELECT id FROM objects ORDER BY change_seq)",
                                 -1, &s, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "2,1");
    sqlite3_finalize(s);
    sqlite3_close_v2(reader);
    // The upgraded journal counts on from its highest.
    ASSERT_EQ(journal.SetSampleAndNote(4, "после", ""), JournalStatus::Ok);
    // The upgrade gave test 4 the lowest counter, 1. This edit takes the number after the highest,
    // 4, and moves the test to the end with 5.
    EXPECT_EQ(InChangeOrder(journal).back(), (std::pair<std::int64_t, std::int64_t>{4, 5}));
    // The copy is the journal as it was, at its version.
    Journal backup;
    // Opened read-only so that the copy stays at version 4. It then answers as the old file did
    // before the upgrade: changes refused, all rows readable.
    ASSERT_EQ(backup.OpenReadOnly(At(opened.backup)).status, JournalStatus::Ok);
    std::vector<JournalEntry> rows;
    EXPECT_EQ(backup.LoadChangedAfter(0, 0, 10, rows), JournalStatus::CannotOpen);
    ASSERT_EQ(backup.LoadAll(rows), JournalStatus::Ok);
    EXPECT_EQ(rows.size(), before.size());
}

}  // namespace
