// The journal as the lab's record on real files: one row per test, no
// invented test, an older journal upgraded with a copy kept, reading that
// changes nothing, a full disk that loses nothing in silence, a file moved
// or replaced under the program, and a folder probe that trusts nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "journal/journal.h"
#include "journal/journal_notice.h"
#include "journal/journal_rows.h"
#include "tests/journal/failing_vfs.h"
#include "tests/journal/journal_fixture.h"

namespace {

using journaltest::Bytes;
using journaltest::MakeRecord;
namespace fs = std::filesystem;

// Each test drives a Journal through Open, SetApparatus, Note and Flush on SQLite files in a
// temporary folder. Note puts records in a queue, and Flush writes them and reports the status,
// the rows written and the rows still queued. The tests then judge the outcome from the loaded
// rows, from the files' raw bytes and names, or through a separate SQLite connection. Times are
// plain numbers passed in by the test, so a later download or a retry needs no waiting. A failing
// VFS plays the full disk, and a forked child plays the program without write permission.
class JournalTrustTest : public journaltest::TempFolder {
protected:
    // Sorting by rowId lets the tests address rows by index, whatever order LoadAll returns. A
    // failed load is recorded but does not stop the caller, since ASSERT cannot be used in a
    // function that returns a value.
    static std::vector<JournalEntry> Rows(Journal& j) {
        std::vector<JournalEntry> entries;
        EXPECT_EQ(j.LoadAll(entries), JournalStatus::Ok);
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.rowId < b.rowId; });
        return entries;
    }
    // Works past the Journal class, so a test can build a database the journal did not make. A
    // failed ASSERT leaves this helper, not the test that called it.
    static void Sql(const fs::path& file, const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // The read-only open keeps a check from creating a missing file. A failure at one step skips
    // the later ones and leaves -1, and SQLite accepts a null statement or connection in the two
    // cleanup calls.
    static std::int64_t SqlInt(const fs::path& file, const char* sql) {
        sqlite3* db = nullptr;
        sqlite3_stmt* s = nullptr;
        std::int64_t value = -1;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            value = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        sqlite3_close(db);
        return value;
    }
    // A set makes two listings comparable whatever order the directory gives. SQLite's side files
    // are listed too, so a leftover "-wal" shows up as a difference.
    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
        return names;
    }
};

TEST_F(JournalTrustTest, OneNumberInTwoSlotsIsTwoTestsAndAnotherTestLeavesTheOldRowAlone) {
    const fs::path file = folder / "j.db";
    // Both records carry number 500 and differ in their measurements alone, so the number cannot
    // be what identifies a test.
    const ArchiveRecord lowSlot = MakeRecord(500, {4000, 4100, 4200});
    const ArchiveRecord highSlot = MakeRecord(500, {6000, 6100});
    {
        // This journal is destroyed at the end of the block, so the second half works from what
        // reached the disk, as after a restart.
        Journal j;
        ASSERT_EQ(j.Open(At(file), 0).status, JournalStatus::Ok);
        j.SetApparatus("ZELT-12K", "SN1");
        j.Note(highSlot, FirstSeenFrom::Archive, 100);  // one download: both in one flush
        j.Note(lowSlot, FirstSeenFrom::Archive, 100);
        EXPECT_EQ(j.Flush(101).written, 2u);
        // highSlot was noted first and is row 0, so index 1 is the lowSlot row. Its sample and
        // note must survive the later downloads.
        ASSERT_EQ(j.SetSampleAndNote(Rows(j)[1].rowId, "Масло ГК", "бак 3"), JournalStatus::Ok);
    }
    Journal j;
    ASSERT_EQ(j.Open(At(file), 0).status, JournalStatus::Ok);
    j.SetApparatus("ZELT-12K", "SN1");
    // The next download brings both again: nothing changes, not even a time.
    j.Note(highSlot, FirstSeenFrom::Archive, 200);
    j.Note(lowSlot, FirstSeenFrom::Archive, 200);
    // Both records are recognised as already journaled, although they share apparatus, serial and
    // number. The time 200 must not reach lastChanged, which is checked below to be still 100.
    EXPECT_EQ(j.Flush(201).written, 0u);
    // Later the counter passes 500 again: a third test, the others untouched.
    const ArchiveRecord later = MakeRecord(500, {3000});
    j.Note(later, FirstSeenFrom::Running, 300);
    // Same number, new measurements: a row is added instead of an old one being updated.
    EXPECT_EQ(j.Flush(301).written, 1u);

    const auto rows = Rows(j);
    // Rows 0 and 1 come from the first run and row 2 from the counter's second pass. The new row
    // starts with an empty sample, so nothing typed for an older test of the same number carries
    // over.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].record.bytes, highSlot.bytes);
    EXPECT_EQ(rows[1].record.bytes, lowSlot.bytes);
    EXPECT_EQ(rows[1].sample, "Масло ГК");
    EXPECT_EQ(rows[1].note, "бак 3");
    EXPECT_EQ(rows[1].firstSeen, 100);
    EXPECT_EQ(rows[1].lastChanged, 100);
    EXPECT_EQ(rows[2].record.bytes, later.bytes);
    EXPECT_EQ(rows[2].sample, "");
    EXPECT_EQ(rows[2].firstSeen, 300);
    // Tests of one number are found together.
    const auto found = EntriesWithNumber(rows, 500);
    // The result holds indexes into rows, not row ids, so each is used as rows[found[i]]. The
    // checks below expect them from oldest to newest.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(rows[found[2]].firstSeen, 300);
    EXPECT_LT(rows[found[0]].rowId, rows[found[1]].rowId);
}

TEST_F(JournalTrustTest, TwoApparatusesWithoutASerialKeepEveryTest) {
    Journal j;
    ASSERT_EQ(j.Open(At(folder / "j.db"), 0).status, JournalStatus::Ok);
    // The fixed seed gives the same records on each run. With two measurements of 4000 possible
    // values each, the same number getting equal bytes in both passes, which would merge two tests
    // into one, is about a 1 in 16 million chance per number.
    std::mt19937 random(5);
    for (int apparatus = 0; apparatus < 2; ++apparatus) {
        // Both passes give the same name and an empty serial, so nothing but the measurements can
        // tell the two apparatuses apart.
        j.SetApparatus("ZELT-12K", "");
        for (std::uint16_t n = 1; n <= 150; ++n)
            j.Note(MakeRecord(n, {std::uint16_t(3000 + random() % 4000), std::uint16_t(3000 + random() % 4000)}),
                   FirstSeenFrom::Archive, 10 + apparatus);
        EXPECT_EQ(j.Flush(20 + apparatus).status, JournalStatus::Ok);
    }
    // Two passes of 150 numbers. A journal that took the second pass for the same tests would hold
    // 150.
    EXPECT_EQ(Rows(j).size(), 300u);
}

TEST_F(JournalTrustTest, ARunningTestIsJournaledFromItsFirstMeasurement) {
    Journal j;
    ASSERT_EQ(j.Open(At(folder / "j.db"), 0).status, JournalStatus::Ok);
    j.SetApparatus("ZELT-12K", "SN1");
    // A START stopped before its first measurement, then the next START
    // that reuses the number and measures.
    j.Note(MakeRecord(41, {}), FirstSeenFrom::Running, 1000);
    // A record without measurements gives no row, so the aborted START leaves no trace.
    EXPECT_EQ(j.Flush(1001).written, 0u);
    j.Note(MakeRecord(41, {}), FirstSeenFrom::Running, 1500);
    j.Note(MakeRecord(41, {5100}), FirstSeenFrom::Running, 1560);
    j.Note(MakeRecord(41, {5100, 5200}), FirstSeenFrom::Running, 1620);
    // Three notes of number 41 are flushed together: empty at 1500, one measurement at 1560, two
    // at 1620.
    EXPECT_EQ(j.Flush(1621).status, JournalStatus::Ok);
    const auto rows = Rows(j);
    // The growing record stays one row. It is first seen at 1560, when the first measurement came,
    // not at 1000 or 1500, and last changed at 1620 with the second.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].firstSeen, 1560);
    EXPECT_EQ(rows[0].lastChanged, 1620);
    EXPECT_EQ(rows[0].record.bytes, MakeRecord(41, {5100, 5200}).bytes);
}

// A journal of version 1, made with the statements that version ran.
void MakeVersion1(const fs::path& file) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // The primary key of this schema allows one row per apparatus, serial and number. That is the
    // limit the upgrade has to lift before two tests can share a number.
    const char* sql =
        "PRAGMA journal_mode=WAL;"
        "BEGIN IMMEDIATE;"
        "CREATE TABLE IF NOT EXISTS tests( apparatus TEXT NOT NULL, serial TEXT NOT NULL,"
        " test_number INTEGER NOT NULL CHECK(test_number BETWEEN 0 AND 65535),"
        " record BLOB NOT NULL CHECK(length(record) = 16), first_seen INTEGER NOT NULL,"
        " seen_from INTEGER NOT NULL, last_changed INTEGER NOT NULL, sample TEXT NOT NULL DEFAULT '',"
        " note TEXT NOT NULL DEFAULT '', PRIMARY KEY(apparatus, serial, test_number));"
        "PRAGMA application_id=1514951729; PRAGMA user_version=1;"
        "COMMIT;"
        "CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
        "INSERT INTO settings VALUES('norm', '30,0');";
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_stmt* insert = nullptr;
    // The fixed 0 is seen_from and the fixed text is the note. The parameters are number, record,
    // first_seen, last_changed and sample.
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "INSERT INTO tests VALUES('ZELT-12K', 'SN1', ?1, ?2, ?3, 0, ?4, ?5, 'прим.')",
                                 -1, &insert, nullptr),
              SQLITE_OK);
    // Numbers go in as 7, 3, 9 but are first seen at 1007, 1003 and 1009, so insertion order and
    // first-seen order differ and the upgrade test can tell which one the new row ids follow.
    for (std::uint16_t n : {7, 3, 9}) {
        const ArchiveRecord r = MakeRecord(n, {std::uint16_t(4000 + n)});
        sqlite3_bind_int(insert, 1, n);
        sqlite3_bind_blob(insert, 2, r.bytes.data(), 16, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, 1000 + n);
        sqlite3_bind_int64(insert, 4, 2000 + n);
        // The joined string dies at the end of this statement, so SQLITE_TRANSIENT is needed to
        // make SQLite take its own copy before the step.
        sqlite3_bind_text(insert, 5, ("образец " + std::to_string(n)).c_str(), -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

TEST_F(JournalTrustTest, AJournalOfVersion1IsCopiedBesideItselfAndUpgradedInPlace) {
    const fs::path file = folder / "journal.db";
    MakeVersion1(file);
    {  // reading does not upgrade
        // The block closes the reader before the version is checked and before the upgrading open
        // begins.
        Journal reader;
        ASSERT_EQ(reader.OpenReadOnly(At(file)).status, JournalStatus::Ok);
        EXPECT_EQ(Rows(reader).size(), 3u);
    }
    EXPECT_EQ(SqlInt(file, "PRAGMA user_version"), 1);

    Journal j;
    const JournalOpenOutcome opened = j.Open(At(file), 0);
    ASSERT_EQ(opened.status, JournalStatus::Ok) << opened.detail;
    EXPECT_EQ(opened.backup, file.string() + ".v1-backup");
    // The copy must still be version 1 and hold all three rows, so it has to be taken before the
    // conversion touches the data.
    EXPECT_EQ(SqlInt(opened.backup, "PRAGMA user_version"), 1);
    EXPECT_EQ(SqlInt(opened.backup, "SELECT count(*) FROM tests"), 3);
    auto rows = Rows(j);
    ASSERT_EQ(rows.size(), 3u);
    // Every value can be worked out from the number: test 3 must show first seen 1003, last
    // changed 2003 and the sample text ending in 3. A row given another row's values would fail
    // here.
    for (const JournalEntry& e : rows) {
        EXPECT_EQ(e.sample, "образец " + std::to_string(e.testNumber));
        EXPECT_EQ(e.note, "прим.");
        EXPECT_EQ(e.firstSeen, 1000 + e.testNumber);
        EXPECT_EQ(e.lastChanged, 2000 + e.testNumber);
    }
    EXPECT_EQ(rows[0].testNumber, 3);  // in the order first seen
    std::string norm;
    EXPECT_EQ(j.ReadSetting("norm", norm), JournalStatus::Ok);
    EXPECT_EQ(norm, "30,0");
    // Now a second test of number 7 is a row of its own.
    j.SetApparatus("ZELT-12K", "SN1");
    j.Note(MakeRecord(7, {900}), FirstSeenFrom::Archive, 3000);
    // Under the version 1 key this record would have clashed with the existing row for number 7.
    EXPECT_EQ(j.Flush(3001).written, 1u);
    EXPECT_EQ(Rows(j).size(), 4u);
    // Closed first, so the new version number is read back from the file by another connection.
    j.Close();
    EXPECT_EQ(SqlInt(file, "PRAGMA user_version"), Journal::kSchemaVersion);
}

TEST_F(JournalTrustTest, ReadingNeverCreatesConvertsOrSetsAsideAFile) {
    // A fixed seed keeps the noise, and so the expected status, the same on each run.
    std::mt19937 random(9);
    std::vector<char> noise(8192);
    for (char& b : noise) b = char(random());
    const fs::path good = folder / "good.db", truncated = folder / "truncated.db";
    {
        Journal j;
        ASSERT_EQ(j.Open(At(good), 0).status, JournalStatus::Ok);
        j.SetApparatus("ZELT-12K", "");
        // 300 rows make the file large enough for the cut below to leave a recognisable beginning.
        for (std::uint16_t n = 0; n < 300; ++n) j.Note(MakeRecord(n, {1000}), FirstSeenFrom::Archive, 1);
        ASSERT_EQ(j.Flush(2).status, JournalStatus::Ok);
    }
    auto cut = Bytes(good);
    // Half of more than 12288 bytes is more than 6144, so the first 4096 bytes survive with the
    // SQLite header. The file is then still seen as a journal, but a damaged one: Corrupt, not
    // Foreign.
    ASSERT_GT(cut.size(), 3 * 4096u);
    cut.resize(cut.size() / 2);
    journaltest::Write(truncated, cut);
    journaltest::Write(folder / "random.db", noise);
    journaltest::Write(folder / "text.db", {'h', 'e', 'l', 'l', 'o', '\n'});
    journaltest::Write(folder / "empty.db", {});
    // A valid SQLite database that lacks the journal's table must be told apart from a damaged
    // journal.
    Sql(folder / "foreign.db", "CREATE TABLE contacts(name TEXT)");
    struct Case {
        const char* name;
        JournalStatus expected;
    };
    // An empty file is expected to count as NoFile, just like a missing one.
    const Case cases[] = {
        {"good.db", JournalStatus::Ok},          {"truncated.db", JournalStatus::Corrupt},
        {"random.db", JournalStatus::Foreign},   {"text.db", JournalStatus::Foreign},
        {"empty.db", JournalStatus::NoFile},     {"foreign.db", JournalStatus::Foreign},
        {"missing.db", JournalStatus::NoFile},
    };
    // Taken once all the test files exist, so that a name added or lost later comes from an open.
    const auto filesBefore = Files();
    for (const Case& c : cases) {
        const fs::path file = folder / c.name;
        const auto before = Bytes(file);
        Journal j;
        const JournalOpenOutcome opened = j.OpenReadOnly(At(file));
        EXPECT_EQ(opened.status, c.expected) << c.name;
        EXPECT_TRUE(opened.setAside.empty()) << c.name;
        std::vector<JournalEntry> entries;
        // After a failed open the same status comes back from LoadAll, and entries stays empty. A
        // caller that ignores the open's result still learns why there are no rows.
        EXPECT_EQ(j.LoadAll(entries), c.expected) << c.name;
        EXPECT_EQ(entries.size(), c.expected == JournalStatus::Ok ? 300u : 0u) << c.name;
        // On the good journal an edit is refused as ReadOnly. On the others the reason the open
        // failed takes precedence.
        EXPECT_EQ(j.SetSampleAndNote(1, "x", ""), c.expected == JournalStatus::Ok ? JournalStatus::ReadOnly : c.expected)
            << c.name;
        // Closing comes before the comparison, so a change made while closing would be caught as
        // well.
        j.Close();
        EXPECT_EQ(Bytes(file), before) << c.name;
        EXPECT_EQ(Files(), filesBefore) << c.name;  // nothing made, renamed or left beside
    }
    // The program's own open leaves the foreign and the damaged as they are too.
    for (const char* name : {"truncated.db", "random.db", "text.db", "foreign.db"}) {
        const auto before = Bytes(folder / name);
        Journal j;
        const JournalOpenOutcome opened = j.Open(At(folder / name), 0);
        EXPECT_NE(opened.status, JournalStatus::Ok) << name;
        // Only the truncated journal is reported as damaged. The other three are not journals at
        // all, which is a different message for the user.
        EXPECT_EQ(opened.damaged, std::string(name) == "truncated.db") << name;
        j.Close();
        EXPECT_EQ(Bytes(folder / name), before) << name;
        EXPECT_EQ(Files(), filesBefore) << name;
    }
}

// What a program that cannot write the journal shows, and what the read
// tools read: run as nobody when root (who may write anywhere).  Returns the
// rows the program read, or 1000 + status; `toolRows` those of OpenReadOnly.
int RowsShownAsUnprivileged(const fs::path& folder, const fs::path& file, bool& readOnly, int& toolRows) {
    // Ownership goes to the user the child becomes, so that the owner bits set by the test decide
    // what it may do. The recursive walk does not yield the folder itself, hence the separate
    // call.
    if (::geteuid() == 0) {
        for (const auto& p : fs::recursive_directory_iterator(folder)) EXPECT_EQ(::chown(p.path().c_str(), 65534, 65534), 0);
        EXPECT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    }
    int pipe[2];
    EXPECT_EQ(::pipe(pipe), 0);
    // Dropping root cannot be undone within a process, so a child does it and sends its findings
    // back through the pipe.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group has to change first: once the user id is dropped, the process no longer has
        // the right to change its group.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(1);
        Journal j;
        JournalLocation l;
        l.path = file.string();
        const JournalOpenOutcome opened = j.Open(l, 0);
        std::vector<JournalEntry> entries;
        const JournalStatus read = j.LoadAll(entries);
        j.SetApparatus("ZELT-12K", "");
        // Number 4000 is not in the journal, so the flush has something to write and must show
        // that it keeps the row queued.
        j.Note(MakeRecord(4000, {1}), FirstSeenFrom::Archive, 9);
        const JournalFlushOutcome flushed = j.Flush(10);
        Journal tool;
        std::vector<JournalEntry> toolEntries;
        const bool toolRead = tool.OpenReadOnly(l).status == JournalStatus::Ok &&
                              tool.LoadAll(toolEntries) == JournalStatus::Ok;
        // In order: rows read or 1000 plus the status, whether the open reported read-only,
        // whether the flush kept its row, and the tool's rows or -1. A good run with five rows
        // sends 5, 1, 1, 5. The child leaves by _exit, which skips the exit handlers inherited
        // from the test program.
        int result[4] = {read == JournalStatus::Ok ? int(entries.size()) : 1000 + int(read),
                         opened.status == JournalStatus::ReadOnly && j.IsReadOnly(),
                         flushed.status == JournalStatus::ReadOnly && flushed.queued == 1,
                         toolRead ? int(toolEntries.size()) : -1};
        ::_exit(::write(pipe[1], result, sizeof result) == sizeof result ? 0 : 2);
    }
    ::close(pipe[1]);
    int result[4] = {-1, 0, 0, -1};
    // The parent has closed its own write end, so a child that dies early gives end of file
    // instead of a read that blocks forever. Four ints are far below PIPE_BUF, so one read gets
    // them whole.
    const bool got = ::read(pipe[0], result, sizeof result) == sizeof result;
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(got && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // True only when both the open and the flush reported read-only.
    readOnly = result[1] != 0 && result[2] != 0;
    toolRows = result[3];
    return result[0];
}

TEST_F(JournalTrustTest, AReadOnlyJournalIsShownAndMarkedReadOnly) {
    const fs::path sub = folder / "ro";
    // The journal gets a subfolder whose permissions can be taken away without touching the
    // temporary folder around it.
    fs::create_directories(sub);
    const fs::path file = sub / "journal.db";
    {
        Journal j;
        ASSERT_EQ(j.Open(At(file), 0).status, JournalStatus::Ok);
        j.SetApparatus("ZELT-12K", "");
        for (std::uint16_t n = 1; n <= 5; ++n) j.Note(MakeRecord(n, {1000}), FirstSeenFrom::Archive, 1);
        ASSERT_EQ(j.Flush(2).status, JournalStatus::Ok);
    }
    const auto before = Bytes(file);
    bool readOnly = false;
    int exported = 0;
    // First case: the file cannot be written, while its folder still can.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(RowsShownAsUnprivileged(folder, file, readOnly, exported), 5) << "file 0444";
    EXPECT_TRUE(readOnly);
    EXPECT_EQ(exported, 5);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    // Second case: the file is writable again but the folder is not, so SQLite cannot create its
    // side files beside the journal. When run as root, a probe file is put there as well, since
    // root can write in spite of the mode.
    fs::permissions(sub, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    // A probe left by a killed run proves nothing.
    if (::geteuid() == 0) journaltest::Write(sub / ".zelt-journal-probe", {});
    EXPECT_EQ(RowsShownAsUnprivileged(folder, file, readOnly, exported), 5) << "folder read only";
    EXPECT_TRUE(readOnly);
    EXPECT_EQ(exported, 5);
    // Write permission comes back so the folder can be cleaned up afterwards.
    fs::permissions(sub, fs::perms::owner_all);
    EXPECT_EQ(Bytes(file), before);
}

TEST_F(JournalTrustTest, TheFolderProbeLeavesNothingBehind) {
    journaltest::Write(folder / ".zelt-journal-probe", {});  // left by an earlier version
    Journal j;
    // The probe's name is already taken here, and the open must succeed all the same.
    ASSERT_EQ(j.Open(At(folder / "j.db"), 0).status, JournalStatus::Ok);
    // Allowed are the old probe and names that begin with "j.db", which covers the "-wal" and
    // "-shm" side files. Anything else was left by the open.
    for (const std::string& name : Files())
        EXPECT_TRUE(name == ".zelt-journal-probe" || name.rfind("j.db", 0) == 0) << name;
}

TEST_F(JournalTrustTest, AFullDiskKeepsTheRowsSaysWhyAndWritesThemWhenThereIsRoom) {
    // Declared before the journal, so it is destroyed after it and is still there when the journal
    // closes its file.
    journaltest::FailingVfs vfs;
    Journal j;
    ASSERT_EQ(j.Open(At(folder / "j.db"), 0).status, JournalStatus::Ok);
    j.SetApparatus("ZELT-12K", "");
    for (std::uint16_t n = 1; n <= 40; ++n) j.Note(MakeRecord(n, {1000}), FirstSeenFrom::Archive, 1);
    vfs.Fill();
    // Six attempts, at 2, 5, 8, 11, 14 and 17. The count of 40 must hold through all of them: a
    // failed flush may neither lose rows nor queue them twice.
    for (std::int64_t t = 2; t < 20; t += 3) {
        const JournalFlushOutcome f = j.Flush(t);
        EXPECT_EQ(f.status, JournalStatus::DiskFull);
        EXPECT_EQ(f.queued, 40u);
    }
    EXPECT_EQ(j.LastFlushStatus(), JournalStatus::DiskFull);
    const std::string said = JournalStateText(StateOf(j, {}));
    // The text shown to the user must give the reason, here "disk is full", and the number of rows
    // waiting.
    EXPECT_NE(said.find("диск заполнен"), std::string::npos) << said;
    EXPECT_NE(said.find("40"), std::string::npos) << said;
    vfs.Heal();
    const JournalFlushOutcome f = j.Flush(30);
    EXPECT_EQ(f.status, JournalStatus::Ok);
    // One flush after the disk has room writes the whole backlog, and the warning then disappears
    // from the state text.
    EXPECT_EQ(f.written, 40u);
    EXPECT_EQ(j.LastFlushStatus(), JournalStatus::Ok);
    EXPECT_EQ(JournalStateText(StateOf(j, {})).find("диск заполнен"), std::string::npos);
    EXPECT_EQ(Rows(j).size(), 40u);
}

TEST_F(JournalTrustTest, AFullQueueLosesTheOldestAndSaysSo) {
    journaltest::FailingVfs vfs;
    Journal j;
    ASSERT_EQ(j.Open(At(folder / "j.db"), 0).status, JournalStatus::Ok);
    j.SetApparatus("ZELT-12K", "");
    vfs.Fill();
    // Three more records than the queue can hold, so numbers 0, 1 and 2 are pushed out.
    for (std::size_t n = 0; n < Journal::kQueueCapacity + 3; ++n)
        j.Note(MakeRecord(std::uint16_t(n), {1000}), FirstSeenFrom::Archive, 1);
    EXPECT_EQ(j.Flush(2).status, JournalStatus::DiskFull);
    // Only the overflow counts as dropped. The rows that the failed flush could not write are
    // still queued.
    EXPECT_EQ(j.Dropped(), 3u);
    EXPECT_NE(JournalStateText(StateOf(j, {})).find("Потеряно записей: 3"), std::string::npos);
    vfs.Heal();
    EXPECT_EQ(j.Flush(3).written, Journal::kQueueCapacity);
    std::set<std::uint16_t> numbers;
    for (const JournalEntry& e : Rows(j)) numbers.insert(e.testNumber);
    EXPECT_EQ(numbers.count(0), 0u);  // the oldest went
    // The last number noted must have survived, so a full queue makes room for new records instead
    // of refusing them.
    EXPECT_EQ(numbers.count(std::uint16_t(Journal::kQueueCapacity + 2)), 1u);
}

TEST_F(JournalTrustTest, AFileMovedReplacedOrDeletedStopsTheWritesUntilThePathIsOpenedAgain) {
    enum class Change { RenamedOver, Deleted, Moved };
    for (Change change : {Change::RenamedOver, Change::Deleted, Change::Moved}) {
        SCOPED_TRACE(int(change));
        const fs::path file = folder / "j.db", other = folder / "other.db", moved = folder / "moved.db";
        // All rounds use the same three names, so the files of the round before have to go, side
        // files included. Removing a name that does not exist is not an error.
        for (const fs::path& p : {file, other, moved})
            for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(p.string() + suffix);
        Journal j;
        ASSERT_EQ(j.Open(At(file), 0).status, JournalStatus::Ok);
        j.SetApparatus("ZELT-12K", "");
        j.Note(MakeRecord(1, {1000}), FirstSeenFrom::Archive, 1);
        ASSERT_EQ(j.Flush(2).written, 1u);

        std::vector<char> otherBytes;
        if (change == Change::RenamedOver) {
            {
                // Closed before its bytes are read and the file is renamed, since SQLite folds the
                // write-ahead log into the main file when the last connection closes.
                Journal o;
                ASSERT_EQ(o.Open(At(other), 0).status, JournalStatus::Ok);
                // Another serial and number 900 set this row apart from those the journal under
                // test writes.
                o.SetApparatus("ZELT-12K", "SN-other");
                o.Note(MakeRecord(900, {2000}), FirstSeenFrom::Archive, 1);
                ASSERT_EQ(o.Flush(2).written, 1u);
            }
            otherBytes = Bytes(other);
            // On POSIX the open connection keeps pointing at the old file, while the path now
            // leads to the other one.
            fs::rename(other, file);
        } else if (change == Change::Deleted) {
            fs::remove(file);
        } else {
            fs::rename(file, moved);
        }
        j.Note(MakeRecord(2, {1100}), FirstSeenFrom::Archive, 3);
        // The flush has to notice that the path no longer leads to the open file. Writing through
        // the old connection would put the row where no one opening the path would find it.
        const JournalFlushOutcome stopped = j.Flush(4);
        EXPECT_EQ(stopped.status, JournalStatus::Moved);
        EXPECT_EQ(stopped.queued, 1u);
        EXPECT_TRUE(j.WasMoved());
        EXPECT_NE(JournalStateText(StateOf(j, {})).find("перемещён"), std::string::npos);
        if (change == Change::RenamedOver) {
            EXPECT_EQ(Bytes(file), otherBytes) << "nothing merged into the file now at the path";
            EXPECT_FALSE(fs::exists(file.string() + "-wal") && fs::file_size(file.string() + "-wal") > 0);
        }
        if (change == Change::Moved) {  // the moved file is whole, with what was written before
            // The count is 1 because number 2 was held back in the queue, not written to the moved
            // file.
            EXPECT_EQ(SqlInt(moved, "SELECT count(*) FROM tests"), 1);
        }
        // A few seconds later the path is opened again and the rows go there.
        const JournalFlushOutcome reopened = j.Flush(10);
        EXPECT_EQ(reopened.status, JournalStatus::Ok);
        EXPECT_EQ(reopened.queued, 0u);
        // The flag stays set after the reopen, so the user can still be told that the file
        // changed.
        EXPECT_TRUE(j.WasMoved());
        const auto rows = Rows(j);
        EXPECT_EQ(rows.back().testNumber, 2);
        // A file renamed over the path already holds number 900, so number 2 makes two rows. After
        // a delete or move a new journal starts with number 2 alone, as number 1 stayed in the old
        // file.
        EXPECT_EQ(rows.size(), change == Change::RenamedOver ? 2u : 1u);
    }
}

}  // namespace
