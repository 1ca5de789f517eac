#include <gtest/gtest.h>

#include <cstdlib>

#include "journal/journal_rows.h"
#include "journal/journal_view.h"
#include "tests/journal/journal_fixture.h"

namespace {

using journaltest::MakeRecord;

JournalEntry Entry(std::uint16_t number, std::int64_t firstSeen, std::string sample, ArchiveRecord record) {
    JournalEntry e;
    e.testNumber = number;
    e.firstSeen = firstSeen;
    e.sample = std::move(sample);
    e.record = record;
    return e;
}

// 2025-05-20 23:30 UTC is 2025-05-21 02:30 in Moscow (UTC+3).
constexpr std::int64_t kLateEvening = 1747783800;

std::vector<JournalEntry> Entries() {
    return {
        Entry(5, kLateEvening, "Трансформатор Т-1", MakeRecord(5, {3000, 3200})),
        Entry(12, kLateEvening - 86400, "масло ГК", MakeRecord(12, {4000})),  // one value: no mean
        Entry(1, kLateEvening + 60, "ТРАНСФОРМАТОР т-2", MakeRecord(1, {5000, 5000})),
        Entry(300, kLateEvening + 120, "Oil 12", MakeRecord(300, {0, 0})),  // no coefficient
    };
}

std::vector<std::uint32_t> All(std::size_t n) {
    std::vector<std::uint32_t> rows(n);
    for (std::uint32_t i = 0; i < n; ++i) rows[i] = i;
    return rows;
}

std::vector<std::uint16_t> Numbers(const std::vector<JournalEntry>& entries, const std::vector<std::uint32_t>& rows) {
    std::vector<std::uint16_t> out;
    for (auto r : rows) out.push_back(entries[r].testNumber);
    return out;
}

TEST(JournalRowsTest, SortsByAnyColumnWithTestsLackingAFigureBelow) {
    const auto entries = Entries();
    struct Case {
        JournalColumn column;
        bool descending;
        std::vector<std::uint16_t> expected;
    };
    const Case cases[] = {
        {JournalColumn::FirstSeen, true, {300, 1, 5, 12}},  // the window's default: newest first
        {JournalColumn::TestNumber, false, {1, 5, 12, 300}},
        {JournalColumn::Mean, true, {1, 5, 300, 12}},
        {JournalColumn::Mean, false, {12, 300, 5, 1}},
        {JournalColumn::Coefficient, true, {5, 1, 12, 300}},  // 4 %, 0 %, then none (ties keep order)
        {JournalColumn::Sample, false, {300, 12, 5, 1}},      // Cyrillic without regard to case
    };
    for (const Case& c : cases) {
        auto rows = All(entries.size());
        SortJournalRows(rows, entries, c.column, c.descending);
        EXPECT_EQ(Numbers(entries, rows), c.expected) << int(c.column) << (c.descending ? " desc" : " asc");
    }
}

TEST(JournalRowsTest, SearchesByNumberSampleAndLocalDate) {
    const auto entries = Entries();
    struct Case {
        const char* query;
        std::int64_t offset;
        std::vector<std::uint16_t> expected;
    };
    const Case cases[] = {
        {"", 0, {5, 12, 1, 300}},
        {"  12 ", 0, {12, 300}},          // test 12, and "Oil 12"
        {"трансформатор", 0, {5, 1}},     // either case
        {"МАСЛО", 0, {12}},
        {"oIL", 0, {300}},
        {"20.05.2025", 0, {5, 1, 300}},   // UTC
        {"2025-05-21", 3 * 3600, {5, 1, 300}},  // the same tests on Moscow's calendar
        {"21.05.2025", 0, {}},
        {"31.02.2025", 0, {}},            // no such day: only a text search
        {"99999", 0, {}},
    };
    std::vector<std::uint32_t> rows;
    for (const Case& c : cases) {
        SearchJournal(entries, c.query, std::vector<std::int32_t>(entries.size(), std::int32_t(c.offset)), rows);
        EXPECT_EQ(Numbers(entries, rows), c.expected) << '"' << c.query << '"';
    }
}

// A number as the user types it, with or without the list's zeros, and the
// start of a number; a date, whole or only its start.
TEST(JournalRowsTest, NumbersAndDatesMatchAsTyped) {
    std::vector<JournalEntry> entries;
    // 03.01.2027 06:55 UTC, then a day, a month and a year later, five minutes
    // later, and eight hours before.
    constexpr std::int64_t kJan3 = 1798959300;
    const std::pair<std::uint16_t, std::int64_t> tests[] = {
        {123, kJan3}, {1234, kJan3 + 86400}, {12345, kJan3 + 31 * 86400}, {1230, kJan3 + 365 * 86400},
        {23, kJan3 + 300}, {7, kJan3 - 8 * 3600}};
    for (const auto& [number, when] : tests) entries.push_back(Entry(number, when, "", MakeRecord(number, {3000})));
    const std::pair<const char*, std::vector<std::uint16_t>> cases[] = {
        {"123", {123, 1234, 12345, 1230}},  // 00123, and the numbers starting 123
        {"0123", {123, 1234, 1230}},        // 00123, and 01230..01239 as the list shows them
        {"00123", {123}},
        {"012", {1234, 1230}},              // 01200..01299 as shown
        {"23", {23}},                       // not the 23 inside 00123
        {"00007", {7}},
        {"7", {7}},
        {"03.01", {123, 1230, 23}},         // 3 January of any year
        {"03.01.2027", {123, 23}},
        {"03.01.2027 06:5", {123}},         // 06:55, not 07:00
        {"03.01.2027 07", {23}},
        {"02.01.2027", {7}},                // 22:55 the day before
        {"03.02", {12345}},
        {"01.2027", {123, 1234, 23, 7}},    // January 2027
        {"2028", {1230}},                   // the year; no number starts 2028
        {"2027-01-03 06:5", {123}},
        {"2027-01-03T07", {23}},
        {"2027-02", {12345}},
        {"3.01", {}},                       // days are written with two digits
    };
    std::vector<std::uint32_t> rows;
    for (const auto& [query, expected] : cases) {
        SearchJournal(entries, query, {}, rows);
        EXPECT_EQ(Numbers(entries, rows), expected) << '"' << query << '"';
    }
}

// Newest first: by the test's time and, among tests of one time (a download
// noted in one tick), by number, the highest first.
TEST(JournalRowsTest, NewestFirstOrdersOneDownloadByNumber) {
    const std::vector<JournalEntry> entries = {
        Entry(3, 100, "", MakeRecord(3, {1})), Entry(9, 200, "", MakeRecord(9, {1})),
        Entry(1, 200, "", MakeRecord(1, {1})), Entry(5, 200, "", MakeRecord(5, {1})),
        Entry(8, 50, "", MakeRecord(8, {1})),
    };
    JournalView view;
    view.Load(entries, {});
    std::vector<std::uint16_t> shown;
    for (int row = 0; row < view.RowCount(); ++row) shown.push_back(view.EntryAt(row)->testNumber);
    EXPECT_EQ(shown, (std::vector<std::uint16_t>{9, 5, 1, 3, 8}));
}

// Each row's date is read at its own offset: a summer test 00:30 local time
// in a zone an hour ahead in winter and two in summer belongs to its own
// local day, not to the evening before as a winter offset would put it.
TEST(JournalRowsTest, ADateSearchReadsEachRowAtItsOwnOffset) {
    const std::vector<JournalEntry> entries = {
        Entry(1, 1743291000, "", MakeRecord(1, {3000})),  // 2025-03-29 23:30 UTC, +1: 30.03 00:30
        Entry(2, 1761431400, "", MakeRecord(2, {3000})),  // 2025-10-25 22:30 UTC, +2: 26.10 00:30
        Entry(3, 1761435000, "", MakeRecord(3, {3000})),  // 2025-10-25 23:30 UTC, missing offset: UTC
    };
    const std::vector<std::int32_t> offsets = {3600, 7200};
    const std::pair<const char*, std::vector<std::uint16_t>> cases[] = {
        {"30.03.2025", {1}}, {"29.03.2025", {}}, {"26.10.2025", {2}}, {"2025-10-25", {3}},
    };
    std::vector<std::uint32_t> rows;
    for (const auto& [query, expected] : cases) {
        SearchJournal(entries, query, offsets, rows);
        EXPECT_EQ(Numbers(entries, rows), expected) << query;
    }
}

TEST(JournalRowsTest, ColumnsFitTheRowsTheyAreGiven) {
    int nominal = 0;
    for (const auto& c : kJournalListColumns) nominal += c.width;
    for (const int available : {1, 300, 640, 797, nominal, 1500}) {
        SCOPED_TRACE(available);
        const auto widths = FitJournalColumns(available);
        int sum = 0;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            EXPECT_GE(widths[i], 0);
            // In proportion, within the rounding the sample column absorbs.
            if (i != 2) {
                EXPECT_LE(std::abs(widths[i] * nominal - kJournalListColumns[i].width * available), nominal);
            }
            sum += widths[i];
        }
        EXPECT_EQ(sum, available);
    }
    const auto unfitted = FitJournalColumns(0);
    for (std::size_t i = 0; i < unfitted.size(); ++i) EXPECT_EQ(unfitted[i], kJournalListColumns[i].width);
}

TEST(JournalRowsTest, FiguresAreTheArchiveViewsFigures) {
    // Count from the setup byte, statistics with the record's own formula bit.
    const ArchiveRecord r = MakeRecord(1, {3000, 3200, 3100}, 0x8D | 0x20, 0x80 | 0x20);
    const JournalFigures f = FiguresOf(r);
    EXPECT_EQ(f.count, 6u);
    EXPECT_EQ(f.taken, 3u);
    EXPECT_EQ(f.maxVoltageKv, 90u);
    EXPECT_EQ(f.rateIndex, 2u);
    const TestStatistics expected = ComputeStatistics({3000, 3200, 3100, 0xFFFF, 0xFFFF, 0xFFFF}, true);
    EXPECT_EQ(f.statistics.mean, expected.mean);
    EXPECT_EQ(f.statistics.error, expected.error);
    EXPECT_NE(f.statistics.error, ComputeStatistics({3000, 3200, 3100, 0xFFFF, 0xFFFF, 0xFFFF}, false).error);
}

}  // namespace
