// The test report: one self-contained A4 page of HTML with a print
// stylesheet, in Russian, that the user's browser shows, prints or saves as
// PDF.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "journal/journal_entry.h"
#include "results/fields.h"

namespace results {

struct TestReportOptions {
    UtcOffset utcOffset;
    // The minimum mean breakdown voltage, hundredths of a kV; adds the
    // verdict line when set.
    std::optional<std::int32_t> norm;
};

// Texts longer than these are cut (with "…") so the page stays one page; the
// journal and the exports keep them whole.
inline constexpr std::size_t kTestReportSampleCodePoints = 200;
inline constexpr std::size_t kTestReportNoteCodePoints = 300;

std::string TestReportHtml(const JournalEntry& entry, const TestReportOptions& options);

// "Протокол 01234.html" (UTF-8).
std::string TestReportFileName(std::uint16_t testNumber);

// `text` for HTML: & < > " ' escaped; tabs and line breaks as spaces, other
// control characters as U+FFFD.
std::string HtmlText(std::string_view utf8);

}  // namespace results
