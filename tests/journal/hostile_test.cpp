// Journals made to harm whoever opens them, made with SQLite itself: each
// is refused or opened safely within a bound, and left byte for byte as it
// was.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <random>
#include <set>

#include "journal/journal.h"
#include "tests/journal/journal_fixture.h"

namespace {

using journaltest::Bytes;
using journaltest::MakeRecord;
namespace fs = std::filesystem;

class HostileJournalTest : public journaltest::TempFolder {
protected:
    void MakeJournal(const fs::path& file, std::uint16_t number) {
        Journal j;
        ASSERT_EQ(j.Open(At(file), 0).status, JournalStatus::Ok);
        j.SetApparatus("ZELT-12K", "");
        j.Note(MakeRecord(number, {1000, 1100}), FirstSeenFrom::Archive, 1);
        j.Note(MakeRecord(number + 1, {1000, 1100}), FirstSeenFrom::Archive, 1);
        ASSERT_EQ(j.Flush(2).status, JournalStatus::Ok);
    }
    static void Sql(const fs::path& file, const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
        return names;
    }
};

// The program's application id and version over tables of someone else's.
constexpr const char* kOwnHeader = "PRAGMA application_id=1514951729; PRAGMA user_version=2;";
constexpr const char* kTestsColumns =
    "id INTEGER PRIMARY KEY, apparatus TEXT NOT NULL, serial TEXT NOT NULL, test_number INTEGER NOT NULL,"
    " record BLOB NOT NULL, first_seen INTEGER NOT NULL, seen_from INTEGER NOT NULL,"
    " last_changed INTEGER NOT NULL, sample TEXT NOT NULL DEFAULT '', note TEXT NOT NULL DEFAULT ''";

TEST_F(HostileJournalTest, EveryHostileFileIsRefusedOrOpenedSafelyAndLeftAsItWas) {
    std::mt19937 random(3);
    std::vector<char> noise(16384);
    for (char& b : noise) b = char(random());
    struct Case {
        const char* name;
        // Adds to a journal of the program when set; else makes the file from nothing.
        std::string onJournal;
        std::string alone;
        std::vector<char> bytes;  // the file's bytes, when neither SQL is given
    };
    const Case cases[] = {
        {"endless recursive trigger",
         "CREATE TRIGGER spin AFTER INSERT ON tests BEGIN SELECT count(*) FROM (WITH RECURSIVE c(x) AS"
         " (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c); END;",
         "", {}},
        {"zeroblob trigger",
         "CREATE TABLE junk(b BLOB); CREATE TRIGGER fill AFTER INSERT ON tests BEGIN"
         " INSERT INTO junk VALUES(zeroblob(200000000)); END;",
         "", {}},
        {"trigger deleting other rows",
         "CREATE TRIGGER wipe AFTER INSERT ON tests BEGIN DELETE FROM tests WHERE id <> new.id; END;", "", {}},
        {"stored generated column", "",
         std::string(kOwnHeader) + "CREATE TABLE tests(" + kTestsColumns +
             ", junk BLOB GENERATED ALWAYS AS (zeroblob(200000000)) STORED);"
             " CREATE INDEX tests_by_number ON tests(test_number);",
         {}},
        {"view in place of the table", "",
         std::string(kOwnHeader) +
             "CREATE VIEW tests AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c)"
             " SELECT x AS id, '' AS apparatus, '' AS serial, x AS test_number, zeroblob(16) AS record,"
             " 0 AS first_seen, 0 AS seen_from, 0 AS last_changed, '' AS sample, '' AS note FROM c;",
         {}},
        {"foreign table beside the journal's", "CREATE TABLE contacts(name TEXT); INSERT INTO contacts VALUES('x');",
         "", {}},
        {"foreign tables alone", "", "CREATE TABLE orders(id INTEGER, item TEXT); INSERT INTO orders VALUES(1, 'x');", {}},
        {"an index of someone else's", "CREATE INDEX by_sample ON tests(sample);", "", {}},
        {"a trigger on the objects",
         "CREATE TRIGGER forget AFTER UPDATE ON objects BEGIN DELETE FROM tests; END;", "", {}},
        {"objects whose names need not be unique",
         "DROP TABLE objects; CREATE TABLE objects(id INTEGER PRIMARY KEY, name TEXT NOT NULL,"
         " kind TEXT NOT NULL DEFAULT '', place TEXT NOT NULL DEFAULT '', serial TEXT NOT NULL DEFAULT '',"
         " voltage_class INTEGER, norm_min_mean INTEGER, norm_max_cv INTEGER,"
         " retired INTEGER NOT NULL DEFAULT 0, last_changed INTEGER NOT NULL);",
         "", {}},
        {"a text file", "", "", {'t', 'e', 's', 't', 's', ';', '\n'}},
        {"random bytes", "", "", noise},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / ("hostile" + std::to_string(n++) + ".db");
        if (!c.onJournal.empty()) {
            MakeJournal(file, 10);
            Sql(file, c.onJournal);
        } else if (!c.alone.empty()) {
            Sql(file, c.alone);
        } else {
            journaltest::Write(file, c.bytes);
        }
        const auto before = Bytes(file);
        const auto filesBefore = Files();
        const auto start = std::chrono::steady_clock::now();
        for (int program = 0; program < 2; ++program) {
            Journal j;
            const JournalOpenOutcome opened = program ? j.Open(At(file), 0) : j.OpenReadOnly(At(file));
            EXPECT_EQ(opened.status, JournalStatus::Foreign) << opened.detail;
            EXPECT_FALSE(opened.damaged);
            EXPECT_TRUE(opened.setAside.empty());
            j.SetApparatus("ZELT-12K", "");
            j.Note(MakeRecord(12, {1300}), FirstSeenFrom::Archive, 3);
            EXPECT_EQ(j.Flush(4).written, 0u);
            std::vector<JournalEntry> entries;
            EXPECT_NE(j.LoadAll(entries), JournalStatus::Ok);
        }
        // Refused at a look: far within what the window thread may spend
        // (wide, for a loaded machine).
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(Bytes(file), before);
        EXPECT_EQ(Files(), filesBefore);
    }
}

TEST_F(HostileJournalTest, AStaleLogBesideAGoodJournalNeverGetsTheJournalSetAside) {
    const fs::path good = folder / "journal.db", other = folder / "other.db";
    MakeJournal(good, 10);
    MakeJournal(other, 500);
    // A log of another journal, taken while it held uncheckpointed pages.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA wal_autocheckpoint=0; DELETE FROM tests;"
                           " INSERT INTO tests(apparatus, serial, test_number, record, first_seen, seen_from,"
                           " last_changed) VALUES('x', '', 1, zeroblob(16), 0, 0, 0);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    fs::copy_file(other.string() + "-wal", good.string() + "-wal");
    sqlite3_close(db);
    const auto before = Bytes(good);

    {
        Journal reader;
        EXPECT_EQ(reader.OpenReadOnly(At(good)).status, JournalStatus::Ok);
        std::vector<JournalEntry> entries;
        EXPECT_EQ(reader.LoadAll(entries), JournalStatus::Ok);
        EXPECT_EQ(entries.size(), 2u);
    }
    EXPECT_EQ(Bytes(good), before);

    Journal j;
    const JournalOpenOutcome opened = j.Open(At(good), 1747750000);
    ASSERT_EQ(opened.status, JournalStatus::Ok) << opened.detail;
    EXPECT_TRUE(opened.setAside.empty());
    EXPECT_FALSE(opened.staleLog.empty());
    std::vector<JournalEntry> entries;
    ASSERT_EQ(j.LoadAll(entries), JournalStatus::Ok);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].testNumber, 10);
    j.Close();
    EXPECT_EQ(Bytes(good), before);
    for (const std::string& name : Files()) EXPECT_EQ(name.find("corrupt"), std::string::npos) << name;
}

}  // namespace
