// The list the journal window reads as it shows: on real journal files, the
// rows it finds and their order are the ones the in-memory rules give
// (SearchJournal, SortJournalRows), over the sort indexes of a current
// journal and without them in an older one, read in many slices, with
// pages read at their boundaries.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include "journal/journal_list.h"
#include "journal/journal_rows.h"
#include "journal/journal_view.h"
#include "tests/journal/journal_fixture.h"

namespace {

using journaltest::MakeRecord;
namespace fs = std::filesystem;

// 2025-03-30 01:00 UTC: a zone an hour ahead of UTC before, two after.
constexpr std::int64_t kChange = 1743296400;
std::int32_t Offset(std::int64_t t) { return t < kChange ? 3600 : 7200; }

const char* const kSamples[] = {"Масло Т-1500", "масло ГК", "Oil 12", "ТРАНСФОРМАТОР т-2", "", "трансформатор Т-1"};

class JournalListTest : public journaltest::TempFolder {
protected:
    // Rows of two apparatuses with numbers in common, five a minute apart
    // sharing one time, across the change of offset; figures of every kind
    // (no mean, no coefficient, other counts and rates), samples in both
    // scripts and cases.
    void Fill(Journal& journal) {
        for (const char* serial : {"SN1", "SN2"}) {
            journal.SetApparatus("ZELT-12K", serial);
            for (std::uint16_t i = 0; i < 350; ++i) {
                const std::uint16_t number = std::uint16_t(serial[2] == '1' ? i * 7 % 1200 : i * 3 % 400 + 95);
                const std::uint16_t v = std::uint16_t(2000 + i * 37 % 3000);
                const ArchiveRecord r =
                    i % 9 == 0   ? MakeRecord(number, {v})
                    : i % 11 == 0 ? MakeRecord(number, {0, 0, 0})
                                  : MakeRecord(number, {v, std::uint16_t(v + i % 5 * 10), std::uint16_t(v + 40)},
                                               std::uint8_t(0x88 + i % 6), std::uint8_t(0x20 + i % 4 * 16));
                journal.Note(r, i % 4 == 0 ? FirstSeenFrom::Running : FirstSeenFrom::Archive,
                             kChange - 40000 + std::int64_t(i / 5) * 1200);
            }
            ASSERT_EQ(journal.Flush(kChange).status, JournalStatus::Ok);
        }
        std::vector<JournalEntry> entries;
        ASSERT_EQ(journal.LoadAll(entries), JournalStatus::Ok);
        for (const JournalEntry& e : entries) {
            if (e.rowId % 3 == 0) {
                ASSERT_EQ(journal.SetSampleAndNote(e.rowId, kSamples[e.rowId % 6], "n"), JournalStatus::Ok);
            }
        }
        // Objects and operators on some rows: a search finds them too.
        lab::LabObject objects[2];
        objects[0].name = "Т-1 ПС Северная";
        objects[1].name = "Реактор Р-3";
        for (lab::LabObject& o : objects) ASSERT_EQ(journal.SaveObject(o, kChange), JournalStatus::Ok);
        for (const JournalEntry& e : entries) {
            if (e.rowId % 5 == 0 || e.rowId % 7 == 0) {
                const TestAssignment a{objects[e.rowId % 2].id, 0, e.rowId % 7 == 0 ? "Сидоров А. А." : "", 215};
                ASSERT_EQ(journal.Assign(e.rowId, a, kChange), JournalStatus::Ok);
            }
        }
    }

    // The ids the in-memory rules show, as the window arranged them before.
    static std::vector<std::int64_t> Expected(std::vector<JournalEntry> entries, const std::string& query,
                                              JournalColumn column, bool descending) {
        std::sort(entries.begin(), entries.end(),
                  [](const JournalEntry& a, const JournalEntry& b) { return a.rowId < b.rowId; });
        std::vector<std::int32_t> offsets;
        for (const JournalEntry& e : entries) offsets.push_back(Offset(e.firstSeen));
        std::vector<std::uint32_t> rows;
        SearchJournal(entries, query, offsets, rows);
        if (column != JournalColumn::TestNumber) SortJournalRows(rows, entries, JournalColumn::TestNumber, descending);
        SortJournalRows(rows, entries, column, descending);
        std::vector<std::int64_t> ids;
        for (std::uint32_t r : rows) ids.push_back(entries[r].rowId);
        return ids;
    }

    // Every query and order of the table, slice by slice, against the rules.
    static void ExpectTheRules(const Journal& journal) {
        std::vector<JournalEntry> entries;
        ASSERT_EQ(const_cast<Journal&>(journal).LoadAll(entries), JournalStatus::Ok);
        ASSERT_EQ(entries.size(), 700u);
        JournalList list;
        ASSERT_TRUE(list.Open(journal, &Offset));
        const char* const queries[] = {"", "  ", "7", "0095", "12", "МАСЛО", "т-", "oil", "30.03", "29.03.2025 2",
                                       "2025-03-30 0", "2025", "03.2025", "nothing like it", "северная",
                                       "р-3", "СИДОРОВ"};
        int narrowing = 0;  // queries that find some rows, not all
        for (const char* query : queries) {
            for (const auto& c : kJournalListColumns) {
                for (bool descending : {false, true}) {
                    SCOPED_TRACE(std::string(query) + " / " + c.titleUtf8 + (descending ? " desc" : ""));
                    list.Start(query, c.column, descending);
                    int slices = 1;
                    while (!list.Continue(0)) ++slices;
                    EXPECT_EQ(list.Status(), JournalStatus::Ok);
                    std::vector<std::int64_t> shown;
                    for (int row = 0; row < list.RowCount(); ++row) shown.push_back(*list.IdAt(row));
                    const std::vector<std::int64_t> expected = Expected(entries, query, c.column, descending);
                    ASSERT_EQ(shown, expected);
                    // A slice of no time still reads a few hundred rows.
                    if (query[0] == '\0') {
                        EXPECT_GE(slices, 2);
                    }
                    narrowing += !shown.empty() && shown.size() < entries.size();
                }
            }
        }
        EXPECT_GE(narrowing, 8 * 18);
        // Each page's rows as the journal reads them, the lab's part included.
        list.Start("", JournalColumn::FirstSeen, false);
        while (!list.Continue(100)) {
        }
        std::sort(entries.begin(), entries.end(),
                  [](const JournalEntry& a, const JournalEntry& b) { return a.rowId < b.rowId; });
        for (int row = 0; row < list.RowCount(); ++row) {
            const JournalEntry* shown = list.EntryAt(row);
            ASSERT_NE(shown, nullptr);
            const auto same = std::lower_bound(entries.begin(), entries.end(), shown->rowId,
                                               [](const JournalEntry& e, std::int64_t id) { return e.rowId < id; });
            ASSERT_NE(same, entries.end());
            EXPECT_EQ(shown->sample, same->sample);
            EXPECT_EQ(shown->lab, same->lab);
        }
    }
};

TEST_F(JournalListTest, FindsAndOrdersAsTheRulesOverTheIndexesAndWithout) {
    const fs::path file = folder / "journal.db";
    {
        Journal journal;
        ASSERT_EQ(journal.Open(At(file), kChange).status, JournalStatus::Ok);
        Fill(journal);
        ExpectTheRules(journal);
    }
    // The same file as version 2 had it: no sort keys, no indexes, no lab
    // tables; read where it is not upgraded, then upgraded in place.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    std::string sql = "PRAGMA journal_mode=DELETE; DROP INDEX tests_by_object; DROP INDEX tests_by_change;"
                      "ALTER TABLE tests DROP COLUMN change_seq;";
    for (const char* column : {"object_id", "method_id", "operator", "temperature"})
        sql += std::string("ALTER TABLE tests DROP COLUMN ") + column + ";";
    sql += "DROP TABLE objects; DROP TABLE methods; DROP TABLE operators;";
    for (const char* index : {"first_seen", "sample", "count", "mean", "error", "coefficient", "max_voltage", "rate"})
        sql += std::string("DROP INDEX tests_by_") + index + ";";
    for (const char* column : {"sample_folded", "figure_count", "figure_mean", "figure_error", "figure_coefficient",
                               "figure_max_voltage", "figure_rate"})
        sql += std::string("ALTER TABLE tests DROP COLUMN ") + column + ";";
    sql += "PRAGMA user_version=2;";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    {
        Journal reading;
        ASSERT_EQ(reading.OpenReadOnly(At(file)).status, JournalStatus::Ok);
        ExpectTheRules(reading);
    }
    Journal upgraded;
    const JournalOpenOutcome opened = upgraded.Open(At(file), kChange);
    ASSERT_EQ(opened.status, JournalStatus::Ok);
    EXPECT_EQ(opened.backup, file.string() + ".v2-backup");
    ExpectTheRules(upgraded);
}

// Each sort the window offers reads its own index in order, never a sort
// of the whole table.
TEST_F(JournalListTest, EachSortReadsItsIndex) {
    const fs::path file = folder / "journal.db";
    Journal journal;
    ASSERT_EQ(journal.Open(At(file), kChange).status, JournalStatus::Ok);
    Fill(journal);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const std::pair<const char*, const char*> sorts[] = {
        {"test_number", "tests_by_number"},  {"first_seen", "tests_by_first_seen"},
        {"sample_folded", "tests_by_sample"}, {"figure_count", "tests_by_count"},
        {"figure_mean", "tests_by_mean"},    {"figure_error", "tests_by_error"},
        {"figure_coefficient", "tests_by_coefficient"}, {"figure_max_voltage", "tests_by_max_voltage"},
        {"figure_rate", "tests_by_rate"},
    };
    for (const auto& [key, index] : sorts)
        for (const char* direction : {"", " DESC"}) {
            std::string sql = std::string("EXPLAIN QUERY PLAN SELECT id, test_number, first_seen, sample FROM tests"
                                          " ORDER BY ") + key + direction;
            if (std::string_view(key) != "test_number") sql += std::string(", test_number") + direction;
            sql += ", id";
            sqlite3_stmt* plan = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &plan, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
            std::string steps;
            while (sqlite3_step(plan) == SQLITE_ROW)
                steps += reinterpret_cast<const char*>(sqlite3_column_text(plan, 3)) + std::string("\n");
            sqlite3_finalize(plan);
            EXPECT_NE(steps.find(std::string("USING INDEX ") + index), std::string::npos) << sql << "\n" << steps;
            EXPECT_EQ(steps.find("USE TEMP B-TREE FOR ORDER BY"), std::string::npos) << sql << "\n" << steps;
        }
    sqlite3_close(db);
}

// Pages are read as rows are asked for, at their boundaries and beyond the
// few kept, each row whole; an edit shows once the list is read again.
TEST_F(JournalListTest, RowsAreReadAPageAtATimeWhole) {
    const fs::path file = folder / "journal.db";
    Journal journal;
    ASSERT_EQ(journal.Open(At(file), kChange).status, JournalStatus::Ok);
    Fill(journal);
    std::vector<JournalEntry> entries;
    ASSERT_EQ(journal.LoadAll(entries), JournalStatus::Ok);
    const auto byId = [&](std::int64_t id) {
        return *std::find_if(entries.begin(), entries.end(), [&](const JournalEntry& e) { return e.rowId == id; });
    };
    JournalView view;
    ASSERT_TRUE(view.Open(journal, &Offset));
    while (!view.Continue(0)) {
    }
    ASSERT_EQ(view.RowCount(), 700);
    const int k = JournalList::kPageRows;
    for (int row : {0, k - 1, k, k + 1, 2 * k, 699, 3 * k - 1, 0, 699, 10 * k, 5}) {
        SCOPED_TRACE(row);
        const JournalEntry* shown = view.EntryAt(row);
        ASSERT_NE(shown, nullptr);
        const JournalEntry expected = byId(*view.IdAt(row));
        EXPECT_EQ(shown->rowId, expected.rowId);
        EXPECT_EQ(shown->testNumber, expected.testNumber);
        EXPECT_EQ(shown->record.bytes, expected.record.bytes);
        EXPECT_EQ(shown->firstSeen, expected.firstSeen);
        EXPECT_EQ(shown->lastChanged, expected.lastChanged);
        EXPECT_EQ(shown->seenFrom, expected.seenFrom);
        EXPECT_EQ(shown->apparatus, expected.apparatus);
        EXPECT_EQ(shown->serial, expected.serial);
        EXPECT_EQ(shown->sample, expected.sample);
        EXPECT_EQ(shown->note, expected.note);
    }
    EXPECT_EQ(view.EntryAt(700), nullptr);
    EXPECT_EQ(view.EntryAt(-1), nullptr);
    char cell[64];
    view.CellText(0, 1, cell, sizeof cell);  // the newest, after the change: +2 h
    EXPECT_NE(std::string(cell).find("30.03.2025 "), std::string::npos) << cell;

    const std::int64_t id = *view.IdAt(k);
    ASSERT_EQ(journal.SetSampleAndNote(id, "Новый образец", ""), JournalStatus::Ok);
    view.Restart();
    while (!view.Continue(0)) {
    }
    EXPECT_EQ(view.EntryAt(view.RowOf(id))->sample, "Новый образец");
    view.Search("НОВЫЙ");
    EXPECT_TRUE(view.Continue(1000));
    ASSERT_EQ(view.RowCount(), 1);
    EXPECT_EQ(*view.IdAt(0), id);
}

}  // namespace
