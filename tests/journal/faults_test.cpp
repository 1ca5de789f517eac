// The journal against files it must not or cannot use, a second program
// holding the file, and a kill during writes.  No file is ever destroyed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <set>

#include "journal/journal.h"
#include "tests/journal/journal_fixture.h"

namespace {

using journaltest::Bytes;
using journaltest::MakeRecord;
namespace fs = std::filesystem;

// Each test makes its files under the fixture's folder. Raw SQLite calls and byte comparisons
// check the journal from outside, so its own account of a file is not taken on trust.
class JournalFaultTest : public journaltest::TempFolder {
protected:
    // A journal with one row, closed.
    void MakeJournal(const fs::path& file) {
        // The journal lives only in this helper, so it is closed before the caller reads or alters
        // the file's bytes. A failed ASSERT leaves the helper alone; the calling test goes on.
        Journal j;
        ASSERT_EQ(j.Open(At(file), 0).status, JournalStatus::Ok);
        j.SetApparatus("ZELT-12K", "");
        j.Note(MakeRecord(1, {1000, 1100}), FirstSeenFrom::Archive, 1);
        ASSERT_EQ(j.Flush(2).status, JournalStatus::Ok);
    }
    // Works through a connection of its own, so a test can put a file into a state that the
    // journal would not produce itself.
    static void Sql(const fs::path& file, const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        // EXPECT rather than ASSERT: after a failed statement the connection must still be closed,
        // or it would go on holding the file.
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // The status Open gives in a child process that cannot write where the
    // test took write permission away: as root (who may write anywhere) the
    // child runs as nobody.
    JournalStatus OpenAsUnprivileged(const fs::path& file) {
        // Ownership moves to the user the child becomes, so the owner permission bits set by the
        // test are the ones that apply to it.
        if (::geteuid() == 0) {
            for (const auto& p : fs::recursive_directory_iterator(folder)) {
                EXPECT_EQ(::chown(p.path().c_str(), 65534, 65534), 0);
            }
            // The directory walk yields what is inside the folder but not the folder itself, so
            // that is handed over separately.
            EXPECT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        }
        // Giving up root cannot be undone in a process, so only a forked child does it; the test
        // itself keeps the rights it needs to clean up.
        const pid_t child = ::fork();
        if (child == 0) {
            // The group goes first, because after setuid the process no longer has the right to
            // change it. Exit code 100 marks a switch that failed.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
            // The status travels back as the exit code. _exit skips the exit handlers and buffered
            // output that the child inherited from the test program.
            Journal j;
            ::_exit(int(j.Open(At(file), 0).status));
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status));
        // An exit code carries eight bits, so this works for status values from 0 to 255.
        return JournalStatus(WEXITSTATUS(status));
    }
};

TEST_F(JournalFaultTest, FilesNotOursAreLeftUntouchedAndTheJournalIsUnavailable) {
    struct Case {
        const char* name;
        const char* sql;  // run on a fresh journal, or alone on a new file
        bool onJournal;
        JournalStatus expected;
    };
    const Case cases[] = {
        {"foreign SQLite file", "CREATE TABLE contacts(name TEXT); INSERT INTO contacts VALUES('x')", false,
         JournalStatus::Foreign},
        {"other application id", "PRAGMA application_id=1234", false, JournalStatus::Foreign},
        {"newer schema version", "PRAGMA user_version=6", true, JournalStatus::NewerVersion},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path file = folder / ("case" + std::to_string(n++) + ".db");
        if (c.onJournal) MakeJournal(file);
        Sql(file, c.sql);
        const auto before = Bytes(file);
        Journal j;
        const JournalOpenOutcome opened = j.Open(At(file), 0);
        EXPECT_EQ(opened.status, c.expected) << c.name;
        EXPECT_TRUE(opened.setAside.empty()) << c.name;
        j.SetApparatus("ZELT-12K", "");
        j.Note(MakeRecord(2, {1}), FirstSeenFrom::Archive, 3);
        EXPECT_EQ(j.Flush(4).status, c.expected) << c.name;
        j.Close();
        EXPECT_EQ(Bytes(file), before) << c.name;
        // Reading a journal kept with a write-ahead log may leave an empty log.
        EXPECT_TRUE(!fs::exists(file.string() + "-wal") || fs::file_size(file.string() + "-wal") == 0)
            << c.name;
    }
}

TEST_F(JournalFaultTest, ADamagedJournalIsSetAsideWholeOnlyWhenAskedAndOnlyOnce) {
    const fs::path file = folder / "damaged.db";
    MakeJournal(file);
    auto damaged = Bytes(file);
    ASSERT_GT(damaged.size(), 4096u);  // the program's header over garbage pages
    std::mt19937 random(42);
    for (auto b = damaged.begin() + 4096; b != damaged.end(); ++b) *b = char(random());
    journaltest::Write(file, damaged);

    Journal j;
    const JournalOpenOutcome opened = j.Open(At(file), 1747750000);  // 2025-05-20 14:06:40 UTC
    EXPECT_EQ(opened.status, JournalStatus::Corrupt);
    EXPECT_TRUE(opened.damaged);
    EXPECT_TRUE(opened.setAside.empty());
    EXPECT_EQ(Bytes(file), damaged) << "nothing is done before the program has said so";

    const JournalOpenOutcome renewed = j.SetAsideDamaged(1747750000);
    ASSERT_EQ(renewed.status, JournalStatus::Ok) << renewed.detail;
    EXPECT_EQ(renewed.setAside, file.string() + ".corrupt-20250520-140640");
    EXPECT_EQ(Bytes(renewed.setAside), damaged);
    j.SetApparatus("ZELT-12K", "");
    j.Note(MakeRecord(5, {2000}), FirstSeenFrom::Archive, 3);
    EXPECT_EQ(j.Flush(4).written, 1u);

    // The new journal damaged too before it was ever opened intact: neither
    // this run nor the next sets it aside again.
    j.Close();
    journaltest::Write(file, damaged);
    EXPECT_TRUE(j.Open(At(file), 1747750000).damaged);
    EXPECT_TRUE(j.SetAsideDamaged(1747750000).setAside.empty());
    Journal next;
    ASSERT_TRUE(next.Open(At(file), 1747750000).damaged);
    EXPECT_TRUE(next.SetAsideDamaged(1747750000).setAside.empty());
    EXPECT_EQ(Bytes(file), damaged);
    // Once a journal there opened intact, a later damage is set aside again,
    // beside the first copy.
    fs::remove(file);
    MakeJournal(file);
    { Journal intact; ASSERT_EQ(intact.Open(At(file), 0).status, JournalStatus::Ok); }
    journaltest::Write(file, damaged);
    Journal later;
    ASSERT_TRUE(later.Open(At(file), 1747750000).damaged);
    EXPECT_EQ(later.SetAsideDamaged(1747750000).setAside, file.string() + ".corrupt-20250520-140640-2");
    EXPECT_EQ(Bytes(file.string() + ".corrupt-20250520-140640"), damaged);
}

// Takes write permission first from the file, then from its folder, and opens each time in an
// unprivileged child.
TEST_F(JournalFaultTest, AReadOnlyFileOrFolderMakesTheJournalUnavailableAndChangesNothing) {
    const fs::path inFolder = folder / "ro" / "journal.db";
    fs::create_directories(inFolder.parent_path());
    MakeJournal(inFolder);
    const auto before = Bytes(inFolder);

    fs::permissions(inFolder, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(OpenAsUnprivileged(inFolder), JournalStatus::ReadOnly) << "read-only file";
    EXPECT_EQ(Bytes(inFolder), before);

    // The file gets its write permission back, so from here on only the folder stands in the way.
    // SQLite needs to create its log files beside the database.
    fs::permissions(inFolder, fs::perms::owner_read | fs::perms::owner_write);
    // Read and execute rights keep the folder's files reachable, while the missing write right
    // forbids creating new ones.
    fs::permissions(inFolder.parent_path(), fs::perms::owner_read | fs::perms::owner_exec |
                                                fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EQ(OpenAsUnprivileged(inFolder), JournalStatus::ReadOnly) << "read-only folder";
    EXPECT_EQ(OpenAsUnprivileged(inFolder.parent_path() / "new.db"), JournalStatus::ReadOnly)
        << "no journal yet in a read-only folder";
    EXPECT_EQ(OpenAsUnprivileged(inFolder.parent_path() / "sub" / "new.db"), JournalStatus::ReadOnly)
        << "folder cannot be made";
    // TearDown restores rights on the top folder only, so this inner folder must be writable again
    // for its contents to be removed.
    fs::permissions(inFolder.parent_path(), fs::perms::owner_all);
    EXPECT_EQ(Bytes(inFolder), before);
    EXPECT_FALSE(fs::exists(inFolder.parent_path() / "new.db"));
}

TEST_F(JournalFaultTest, ASecondProgramHoldingTheFileKeepsRowsQueuedUntilItLetsGo) {
    const fs::path file = folder / "j.db";
    Journal j;
    ASSERT_EQ(j.Open(At(file), 0).status, JournalStatus::Ok);
    j.SetApparatus("ZELT-12K", "");

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; UPDATE tests SET note = 'x'", nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Still reads while the other holds its write transaction (WAL).
    Journal reader;
    EXPECT_EQ(reader.Open(At(file), 0).status, JournalStatus::Ok);

    j.Note(MakeRecord(1, {100}), FirstSeenFrom::Archive, 1);
    j.Note(MakeRecord(2, {200}), FirstSeenFrom::Archive, 1);
    JournalFlushOutcome flushed = j.Flush(2);
    EXPECT_EQ(flushed.status, JournalStatus::Locked);
    EXPECT_EQ(flushed.queued, 2u);
    EXPECT_EQ(j.Status(), JournalStatus::Ok);  // passing, not broken
    j.Note(MakeRecord(3, {300}), FirstSeenFrom::Archive, 2);
    EXPECT_EQ(j.SetSampleAndNote(journaltest::IdOf(j, "ZELT-12K", "", 1), "s", ""), JournalStatus::Locked);

    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    flushed = j.Flush(3);
    EXPECT_EQ(flushed.status, JournalStatus::Ok);
    EXPECT_EQ(flushed.written, 3u);
    std::vector<JournalEntry> entries;
    ASSERT_EQ(reader.LoadAll(entries), JournalStatus::Ok);
    EXPECT_EQ(entries.size(), 3u);
}

// The child reports each completed flush through a pipe until the parent kills it; every record of
// a reported flush must then be in the file.
TEST_F(JournalFaultTest, AKillDuringWritesLosesNoFlushThatReturned) {
    const fs::path file = folder / "j.db";
    int markers[2];
    ASSERT_EQ(::pipe(markers), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(markers[0]);
        Journal j;
        if (j.Open(At(file), 0).status != JournalStatus::Ok) ::_exit(1);
        j.SetApparatus("ZELT-12K", "");
        // Three records a tick, as a download brings them, a flush every 2 ms.
        for (std::uint32_t flush = 0;; ++flush) {
            for (std::uint32_t k = 0; k < 3; ++k) {
                // Numbers run on across flushes: flush 2 with k = 1 gives 7. The remainder keeps
                // them within the 16 bits of a test number.
                const std::uint32_t n = (flush * 3 + k) % 65536;
                j.Note(MakeRecord(std::uint16_t(n), {std::uint16_t(flush % 60000)}), FirstSeenFrom::Archive, flush);
            }
            // The flush number is sent only after Flush has returned Ok, so a number in the pipe
            // proves that its records were reported as written.
            if (j.Flush(flush).status == JournalStatus::Ok &&
                ::write(markers[1], &flush, sizeof flush) != sizeof flush)
                ::_exit(2);
            ::usleep(2000);
        }
    }
    ::close(markers[1]);
    // With the parent's write end closed, a child that ends early makes read return 0, and the
    // loop stops instead of waiting forever.
    std::uint32_t last = 0;
    std::size_t seen = 0;
    while (seen < 200 && ::read(markers[0], &last, sizeof last) == sizeof last) ++seen;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child must have died from the signal; one that left by itself with code 1 or 2 fails
    // here.
    ASSERT_TRUE(WIFSIGNALED(status));
    // Flushes may have completed between the 200th report and the kill, so the pipe is emptied to
    // find the newest one.
    for (std::uint32_t flush; ::read(markers[0], &flush, sizeof flush) == sizeof flush;) last = flush;
    ::close(markers[0]);
    ASSERT_GE(seen, 200u);

    // The check comes before Journal opens the file, because Open sets a damaged file aside and
    // starts a new one, which would hide the damage.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);

    Journal j;
    ASSERT_EQ(j.Open(At(file), 0).status, JournalStatus::Ok);
    EXPECT_TRUE(j.Path() == file.string());
    std::vector<JournalEntry> entries;
    ASSERT_EQ(j.LoadAll(entries), JournalStatus::Ok);
    std::set<std::uint16_t> numbers;
    for (const JournalEntry& e : entries) numbers.insert(e.testNumber);
    // Flush numbers start at 0, so last = 199 stands for 200 flushes and tests 0 to 599. Rows from
    // a later, unreported flush may exist and are not held against the journal.
    for (std::uint32_t n = 0; n < (last + 1) * 3; ++n)
        EXPECT_TRUE(numbers.count(std::uint16_t(n))) << "test " << n << " of a completed flush is missing";
}

}  // namespace
