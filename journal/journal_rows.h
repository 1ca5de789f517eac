// What the journal window and the exports show of each journaled test, and
// the sorting and search over the loaded rows: pure functions of values, so
// the window can keep a virtual list of row indexes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "archive/statistics.h"
#include "journal/journal_entry.h"

// The figures of one test, computed as the archive view computes them.
struct JournalFigures {
    unsigned count = 0;  // measurements set for the test (1..8), as the archive view shows
    unsigned taken = 0;  // measurements the record holds
    TestStatistics statistics;
    unsigned maxVoltageKv = 0;
    unsigned rateIndex = 0;  // index of the rate, as in the parameter panel
};

JournalFigures FiguresOf(const ArchiveRecord& record);

enum class JournalColumn {
    TestNumber,
    FirstSeen,
    Sample,
    Count,
    Mean,
    Error,
    Coefficient,
    MaxVoltage,
    Rate,
    Note,
    LastChanged,
    Apparatus,
};

// Sorts `rows` (indexes into `entries`) by `column`; equal keys keep their
// order in `rows`.  Tests without a mean (fewer than two measurements) or
// without a coefficient sort below every test that has one.  Texts compare
// without regard to the case of Latin and Cyrillic letters.  The window's
// default: FirstSeen, descending (newest first).
void SortJournalRows(std::vector<std::uint32_t>& rows, const std::vector<JournalEntry>& entries,
                     JournalColumn column, bool descending);

// Indexes of the entries that match `query`, ascending, into `rows`
// (replaced).  An empty query (or blanks only) matches every entry.  A query
// matches an entry whose sample contains it (Latin and Cyrillic letters
// without regard to case); a query of digits also matches the test of that
// number; a date, DD.MM.YYYY or YYYY-MM-DD, also matches the tests first seen
// on that local day.  `utcOffsets[i]`: local time minus UTC at entries[i]'s
// first-seen time (daylight saving differs between rows); an entry beyond
// the offsets given is read in UTC.
void SearchJournal(const std::vector<JournalEntry>& entries, std::string_view query,
                   const std::vector<std::int32_t>& utcOffsets, std::vector<std::uint32_t>& rows);

// Indexes of the entries of test `number` (of any apparatus, and the several
// rows one number may have), ascending.
std::vector<std::size_t> EntriesWithNumber(const std::vector<JournalEntry>& entries, std::uint16_t number);
