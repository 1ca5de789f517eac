// The test report: one self-contained A4 page of HTML with a print
// stylesheet, in Russian, that the user's browser shows, prints or saves as
// PDF: the test, its parameters and results, the lab's part (object, method,
// operator, temperature, norm, verdict, validity) and a chart of its
// measurements with the mean and the norm.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "journal/journal_entry.h"
#include "results/columns.h"
#include "results/fields.h"

namespace results {

struct TestReportOptions {
    UtcOffset utcOffset;
    // The minimum mean breakdown voltage typed for this report, hundredths
    // of a kV; judged by when neither the test's object nor its method has a
    // norm of its own.
    std::optional<std::int32_t> norm;
};

std::string TestReportHtml(const JournalEntry& entry, const TestReportOptions& options);

// "Протокол 01234.html" (UTF-8).
std::string TestReportFileName(std::uint16_t testNumber);

// `text` for HTML: & < > " ' escaped; tabs and line breaks as spaces, other
// control characters as U+FFFD.
std::string HtmlText(std::string_view utf8);

}  // namespace results
