// What the journal window shows of the lab beside each test: the object,
// the method, the operator, the oil's temperature, the verdict and the
// series' validity, as columns after the journal's own (headed as the
// exports head them), with the verdict's colour.  Functions of values; the window
// (app/journal_window.cpp) passes them to the list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/window_system.h"
#include "journal/journal_entry.h"
#include "journal/journal_lab_values.h"
#include "journal/journal_view.h"
#include "labdb/lab_view.h"
#include "lab/lab_rules.h"
#include "protocol/window_texts.h"
#include "results/columns.h"
#include "results/verdict.h"

enum class LabColumn { Object, Method, Operator, Temperature, Verdict, Validity };

struct LabListColumn {
    LabColumn column;
    const char* titleUtf8;
    int width;  // pixels at 96 dpi
    bool rightAligned;
};

// The lab's list columns are not sortable: the journal keeps no sort index
// of them (only the object's, by its id rather than its name), and a sort
// without one would read and order every test at each click.
inline constexpr std::array<LabListColumn, 6> kLabListColumns = {{
    {LabColumn::Object, results::kObjectColumnName, 130, false},
    {LabColumn::Method, results::kMethodColumnName, 120, false},
    {LabColumn::Operator, results::kOperatorColumnName, 100, false},
    {LabColumn::Temperature, results::kTemperatureColumnName, 105, true},
    {LabColumn::Verdict, results::kConclusionColumnName, 120, false},
    {LabColumn::Validity, results::kValidityColumnName, 105, false},
}};

// Every column of the list: the journal's, then the lab's.
inline constexpr std::size_t kListColumnCount = kJournalListColumns.size() + kLabListColumns.size();

// The list column of lab column `column`.
int ListColumnOf(LabColumn column);

// The lab column at list column `index`, or nullopt for one of the journal's
// (or none at all).
std::optional<LabColumn> LabColumnAt(int index);

// The widths of every column for rows `available` pixels wide: the lab's
// scaled as the journal's are, the journal's fitted to what they leave, so
// that together they fill exactly that.
std::array<int, kListColumnCount> FitListColumns(int available);

// The lab-wide list: the station's name first (results::kStationColumn),
// then every column of the station's own list.
inline constexpr std::size_t kLabWideColumnCount = kListColumnCount + 1;

// The text of a cell of the lab-wide list, as FormatLabCell and
// FormatJournalCell write the station's own, with the verdict and validity
// as the station judged them (the server keeps no norms to judge by again).
// `utcOffsetSeconds`: local minus UTC at the row's first-seen time.
std::size_t FormatLabWideCell(const labdb::LabRow& row, int column, std::int64_t utcOffsetSeconds, char* buffer,
                              std::size_t size);
// The colour of a cell of the lab-wide list; nullopt: the list's own.
std::optional<ws::Colour> LabWideCellColour(const labdb::LabRow& row, int column);

// The verdict of a test: its mean against the norm that applies (the
// object's, else the method's, else `typedNorm`, the one typed for the
// protocol), and its series against the method's rule, from the statistics
// the archive view shows.
results::TestVerdict LabVerdictOf(const JournalEntry& entry, const std::optional<lab::Norm>& typedNorm);
inline lab::Conformity VerdictOf(const JournalEntry& entry, const std::optional<lab::Norm>& typedNorm) {
    return LabVerdictOf(entry, typedNorm).conformity;
}

// The text of a lab cell, zero-terminated UTF-8 in `buffer` (at most size - 1
// bytes, never a cut character); returns the bytes written.  No object,
// method, operator, temperature, verdict or validity: the empty text.
std::size_t FormatLabCell(const JournalEntry& entry, LabColumn column, const std::optional<lab::Norm>& typedNorm,
                          char* buffer, std::size_t size);

// The colour a verdict is written in; nullopt: the list's own.
std::optional<ws::Colour> VerdictColour(lab::Conformity verdict);
inline constexpr ws::Colour kConformsColour = 0x00007F00;        // dark green
inline constexpr ws::Colour kDoesNotConformColour = 0x000000C0;  // dark red

// Tenths of a degree Celsius as the window writes them: "20,5", "-0,5".
std::string TemperatureText(std::int32_t tenths);

// A number as the user types it, with at most one decimal ("20", "20,5",
// "-3.5"), in tenths, from `leastTenths` to `mostTenths` (a minus sign only
// when `leastTenths` is negative); blank gives none; anything else is invalid.
struct ParsedTenths {
    bool valid = true;
    std::optional<std::int32_t> tenths;
};
ParsedTenths ParseTenths(std::string_view text, std::int32_t leastTenths, std::int32_t mostTenths);

// The oil's temperature in °C, within the range the journal stores.
using ParsedTemperature = ParsedTenths;
inline ParsedTemperature ParseTemperature(std::string_view text) {
    return ParseTenths(text, journal_lab::kMinTemperatureTenths, journal_lab::kMaxTemperatureTenths);
}
// The message for a temperature typed wrong, naming the range.
std::string TemperatureInvalidText(std::string_view typed);

// A voltage class in kV as typed, within the journal's range.
inline ParsedTenths ParseVoltageClass(std::string_view text) {
    return ParseTenths(text, 1, journal_lab::kMaxVoltageClassTenths);
}
// The register windows' messages for a figure typed wrong, naming the
// journal's ranges.
std::string VoltageClassInvalidText();
std::string NormInvalidText();
std::string ValidityInvalidText();

// A whole percentage as typed, within the journal's range of limits; blank
// gives none.
struct ParsedPercent {
    bool valid = true;
    std::optional<std::int32_t> percent;
};
ParsedPercent ParsePercent(std::string_view text);

// A norm as typed in two fields: the lowest mean in kV (blank: no norm;
// within the journal's range) and the highest coefficient of variation in
// percent (blank: not limited; given without a mean: invalid).
struct ParsedLabNorm {
    bool valid = true;
    std::optional<lab::Norm> norm;
};
ParsedLabNorm ParseLabNorm(std::string_view meanText, std::string_view coefficientText);

// Hundredths of a kV as "45,50"; a norm as "45,50" or "45,50; ≤ 8 %".
std::string HundredthsText(std::int32_t hundredths);
std::string NormText(const std::optional<lab::Norm>& norm);
// A method's parameters in one line (texts::kParametersFormat).
std::string ParametersText(TestParameters parameters);
