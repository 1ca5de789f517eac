// The columns of every way a test goes out of the program: the clipboard
// text, the CSV, the JSON and the test report.  One row per column says its
// header, how its cell is written in the spreadsheet formats, its JSON
// member and its row in the test report; a new column is one row here.
#pragma once

#include <span>
#include <string>

#include "results/fields.h"

namespace results {

// A text a user typed, or one of the program's words: a spreadsheet format
// guards it against being run as a formula.  A figure is written as is.
enum class CellKind { Figure, Text };

// Where the test report shows a column: not at all (the page's head shows
// it its own way), or in one of its sections.
enum class ReportPart { None, Test, Lab, Parameters, Measurements, Result };

// The headers of the lab's columns, also the journal window's.
inline constexpr char kObjectColumnName[] = "Объект";
inline constexpr char kMethodColumnName[] = "Методика";
inline constexpr char kOperatorColumnName[] = "Оператор";
inline constexpr char kTemperatureColumnName[] = "Температура, °C";
inline constexpr char kConclusionColumnName[] = "Заключение";
inline constexpr char kValidityColumnName[] = "Достоверность";

struct Column {
    const char* name;  // the clipboard's and the CSV's header
    CellKind kind;
    // The clipboard's and the CSV's cell: the window's text, empty for
    // nothing (not taken, not defined, not assigned).
    std::string (*cell)(const TestFields&);
    // The JSON member; nullptr for today's record fields, written in the
    // fixed shape laboratory systems already read (Json in export.cpp).
    const char* jsonKey;
    std::string (*json)(const TestFields&);  // a JSON value literal
    ReportPart reportPart;
    const char* reportLabel;
    // The report's cell as plain text (escaped by the report), empty for a
    // dash; nullptr: the cell as the spreadsheet formats write it.
    std::string (*report)(const TestFields&);
    bool history;  // one of the object history's table columns
};

// A column an export writes before every test's own, with a text per row
// from outside the test (the station a lab-wide export's row came from).
struct LeadingColumn {
    const char* name;     // the CSV's header
    const char* jsonKey;  // the JSON member, first in each object
};

// The lab-wide export's first column: the name of the station that took
// the test.
inline constexpr LeadingColumn kStationColumn = {"Станция", "station"};

// The report's plain text of `column` for `f` (`report`, else `cell`).
std::string ReportText(const Column& column, const TestFields& f);

// Every column in the order the exports write them.
std::span<const Column> Columns();

// Texts longer than these are cut (with "…") in the test report so the page
// stays one page; the journal and the exports keep them whole.
inline constexpr std::size_t kTestReportSampleCodePoints = 200;
inline constexpr std::size_t kTestReportNoteCodePoints = 300;
inline constexpr std::size_t kTestReportNameCodePoints = 60;  // object, method, operator

}  // namespace results
