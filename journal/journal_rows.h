// What the journal window and the exports show of each journaled test, and
// the sorting and search over the loaded rows: pure functions of values, so
// the window can keep a virtual list of row indexes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

// The key a figure column sorts by: the count, the mean, error and
// coefficient (-1 for a test without one), the maximum voltage, the rate
// index; 0 for the other columns.
std::int64_t FigureKey(const ArchiveRecord& record, JournalColumn column);

// A text as the list sorts and searches it: Latin and Cyrillic letters in
// lower case, other bytes as they are; texts sort by their bytes so folded.
std::string FoldedText(std::string_view text);

// Sorts `rows` (indexes into `entries`) by `column`; equal keys keep their
// order in `rows`.  Tests without a mean (fewer than two measurements) or
// without a coefficient sort below every test that has one.  Texts compare
// without regard to the case of Latin and Cyrillic letters.  The window's
// default: FirstSeen, descending (newest first).
void SortJournalRows(std::vector<std::uint32_t>& rows, const std::vector<JournalEntry>& entries,
                     JournalColumn column, bool descending);

// The search of one query (the rules of SearchJournal below), worked out
// once and tried on each row.
class JournalMatcher {
public:
    explicit JournalMatcher(std::string_view query);
    // Blanks only: every row matches.
    bool MatchesAll() const { return query_.empty(); }
    // Whether the test matches; `localFirstSeen`: its first-seen time plus
    // the UTC offset of that moment.
    bool Matches(std::uint16_t testNumber, std::int64_t localFirstSeen, std::string_view sample) const;
    // Whether a text of the test (its object's name, its operator) holds
    // the query, as a sample does.
    bool MatchesText(std::string_view text) const;
    // Whether a date may match; only then the first-seen time counts.
    bool NeedsTime() const { return dateLike_; }

private:
    std::string query_;  // trimmed
    std::string folded_;
    std::string date_;
    bool number_ = false;
    bool dateLike_ = false;
};

// Indexes of the entries that match `query`, ascending, into `rows`
// (replaced).  An empty query (or blanks only) matches every entry.  A query
// matches an entry whose sample, object name or operator contains it (Latin
// and Cyrillic letters without regard to case).  Digits also match test numbers as typed: the
// number itself with or without leading zeros (123, 0123, 00123), and the
// numbers the query starts, as the list shows them (0123 finds 01230..01239)
// and without their zeros (123 finds 1230..1239 and 12300..12399).  A date,
// whole or its start, matches the tests first seen then, local time:
// "03.01" (that day of any year), "01.2027", "2027", "03.01.2027 06:5",
// or in ISO order "2027-01-03 06:5".  `utcOffsets[i]`: local time minus UTC
// at entries[i]'s first-seen time (daylight saving differs between rows); an
// entry beyond the offsets given is read in UTC.
void SearchJournal(const std::vector<JournalEntry>& entries, std::string_view query,
                   const std::vector<std::int32_t>& utcOffsets, std::vector<std::uint32_t>& rows);

// Indexes of the entries of test `number` (of any apparatus, and the several
// rows one number may have), ascending.
std::vector<std::size_t> EntriesWithNumber(const std::vector<JournalEntry>& entries, std::uint16_t number);
