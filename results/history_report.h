// The object history report: every test of one object in a range of dates
// as one printable HTML page (the object, its norm, a table of the tests, a
// trend chart of their means against the norm, the count of verdicts).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal_entry.h"
#include "lab/lab_register.h"
#include "results/fields.h"

namespace results {

struct CivilDate {
    int year = 0, month = 0, day = 0;
    friend constexpr auto operator<=>(const CivilDate&, const CivilDate&) = default;
};

// Local dates, both ends included; an end not given is open.
struct HistoryRange {
    std::optional<CivilDate> from, to;
};

// "DD.MM.YYYY" (a real day of the years 1 to 9999); anything else is none.
std::optional<CivilDate> ParseCivilDate(std::string_view text);

// The entries (in their order) whose local first-seen date lies in `range`;
// a test whose time has no date is kept only when the range is open.
std::vector<JournalEntry> TestsInRange(const std::vector<JournalEntry>& entries, const HistoryRange& range,
                                       const UtcOffset& utcOffset);

// The page of `object`'s `tests` (as LoadTestsOf gives them, oldest first),
// judged by the object's norm, else each test's method's.  Only the tests in
// `range` are shown.  Every text is escaped.
std::string ObjectHistoryHtml(const lab::LabObject& object, const std::vector<JournalEntry>& tests,
                              const HistoryRange& range, const UtcOffset& utcOffset);

}  // namespace results
