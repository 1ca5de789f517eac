// The journaled tests out of the program: as clipboard text, as CSV for a
// spreadsheet and as JSON for a laboratory system.  Pure functions of the
// entries; the caller writes or copies the bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "journal/journal_entry.h"
#include "results/choices.h"
#include "results/columns.h"
#include "results/fields.h"

namespace results {

// Tab-separated, a header row of Russian column names, one row per test
// (the columns of results/columns.h: number, apparatus, date and time,
// sample, note, parameters, the six measurements, mean, error, coefficient,
// then object, method, operator, temperature, verdict, validity),
// CRLF after every row; numbers with a decimal comma as the window shows them;
// tabs and line breaks inside a text become spaces, and a text a spreadsheet
// would take for a formula gets a leading apostrophe, as in the CSV.  UTF-8
// (the clipboard glue converts it to UTF-16).
std::string ClipboardText(const std::vector<JournalEntry>& entries, const UtcOffset& utcOffset);

// UTF-8 with a byte order mark, ';' between fields, CRLF, a decimal comma;
// the same columns as the clipboard text.  A field holding ';', '"', CR or LF
// is quoted (quotes doubled); a text that a spreadsheet would take for a
// formula gets a leading apostrophe.  Measurements not taken and statistics
// not defined are empty fields.
std::string Csv(const std::vector<JournalEntry>& entries, const UtcOffset& utcOffset);

// A CSV or JSON export made a few rows at a time: the bytes Csv or Json
// make of all the rows added, in the order added.  With a leading column
// (the lab-wide export's station), each row starts with its text: the
// first field of the spreadsheet formats, the first member of the JSON.
class ExportBuilder {
public:
    ExportBuilder(ExportFormat format, UtcOffset utcOffset, const LeadingColumn* leading = nullptr);
    void Add(const std::vector<JournalEntry>& entries);
    // One row with its fields as the caller made them (FieldsOf, perhaps
    // with verdicts judged elsewhere) and the leading column's text.
    void Add(const JournalEntry& entry, const TestFields& fields, std::string_view leadingText = {});
    std::size_t Rows() const { return rows_; }
    // The bytes made since the last Take, for a caller that writes as it
    // goes; Finish then gives the rest.
    std::string Take();
    // The whole file (or its rest after Take); the builder is spent.
    std::string Finish();

private:
    ExportFormat format_;
    UtcOffset utcOffset_;
    const LeadingColumn* leading_;
    std::string out_;
    std::size_t rows_ = 0;
};
// UTF-8; an array of one object per test with the apparatus and its serial;
// voltages as numbers in kV with two decimals; null for what was not taken or
// is not defined.  The lab's part follows: "object", "method", "operator"
// (null when not assigned), "temperatureC" (a number with one decimal),
// "verdict" (the verdict word, null without a norm or a mean) and "valid"
// (true, false, or null when the method judges no series).
std::string Json(const std::vector<JournalEntry>& entries, const UtcOffset& utcOffset);

// A text with a leading apostrophe when a spreadsheet would take it for a
// formula (it starts with =, +, -, @, tab or CR).
std::string FormulaGuarded(std::string_view value);

// One CSV field: the formula guard for texts, then quoting where needed.
std::string CsvField(std::string_view value, bool text);

// A JSON string literal of valid UTF-8, control characters as \u00XX.
std::string JsonString(std::string_view utf8);

}  // namespace results
