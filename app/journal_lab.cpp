/*
 * Turns a test's lab values into list cells, column widths and colours, and checks the figures a
 * user types before they become numbers. Lab columns sit after the journal's own in one list
 * numbering, and the lab-wide list shifts that numbering by one for the station. The station's own
 * cells have their verdict worked out from the entry and the typed norm at each call, while
 * lab-wide cells show the verdict stored in the row. Cell writers share one bounded copy, and the
 * parsers keep blank input (valid, no value) apart from wrong input. No state is kept between
 * calls.
 */
#include "app/journal_lab.h"

#include "labsync/lab_rows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "journal/journal_rows.h"
#include "lab/lab_texts.h"
#include "results/choices.h"
#include "results/verdict.h"

namespace {

// Needs `size` of at least 1: at 0, `size - 1` would wrap to a huge limit. The cell writers return
// before calling it with 0.
std::size_t CopyUtf8(std::string_view text, char* buffer, std::size_t size) {
    std::size_t n = std::min(text.size(), size - 1);
    // When the cut falls inside a character, steps back to its first byte. A text of two 2-byte
    // letters in a buffer of 4 starts at n = 3, finds a continuation byte there and ends at 2, so
    // one whole letter is kept.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
}

}  // namespace

// Counts on from the journal's columns; a column missing from the table would give the index just
// past the last one.
int ListColumnOf(LabColumn column) {
    int index = int(kJournalListColumns.size());
    for (const LabListColumn& c : kLabListColumns) {
        if (c.column == column) break;
        ++index;
    }
    return index;
}

// The inverse of ListColumnOf. The journal's columns come out negative here and so give nullopt,
// as does an index past the end.
std::optional<LabColumn> LabColumnAt(int index) {
    const int lab = index - int(kJournalListColumns.size());
    if (lab < 0 || lab >= int(kLabListColumns.size())) return std::nullopt;
    return kLabListColumns[std::size_t(lab)].column;
}

// Shares the width in proportion, rounding each lab column down, then leaves the remainder to the
// journal's columns so that no pixel is lost to rounding. Were the natural widths to total 1360,
// with 1000 available, a column of 130 would get 130 * 1000 / 1360 = 95. With nothing available
// the lab's columns keep their natural widths.
std::array<int, kListColumnCount> FitListColumns(int available) {
    std::array<int, kListColumnCount> widths{};
    long long total = 0;
    for (const auto& c : kJournalListColumns) total += c.width;
    for (const auto& c : kLabListColumns) total += c.width;
    int labUsed = 0;
    for (std::size_t i = 0; i < kLabListColumns.size(); ++i) {
        const int w = kLabListColumns[i].width;
        // The product is taken in long long so that a large `available` cannot overflow int before
        // the division.
        labUsed += widths[kJournalListColumns.size() + i] = available > 0 ? int(w * (long long)available / total) : w;
    }
    const auto journal = FitJournalColumns(available > 0 ? available - labUsed : 0);
    std::copy(journal.begin(), journal.end(), widths.begin());
    return widths;
}

// Both halves of the verdict come from this one call, so a Verdict cell and a Validity cell judge
// by the same measurements, statistics and norm.
results::TestVerdict LabVerdictOf(const JournalEntry& entry, const std::optional<lab::Norm>& typedNorm) {
    std::array<std::uint16_t, report::MeasurementCount> values{};
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = entry.record.Measurement(k);
    const TestStatistics statistics = FiguresOf(entry.record).statistics;
    return results::VerdictOf(entry.lab, values, statistics, typedNorm);
}

std::size_t FormatLabCell(const JournalEntry& entry, LabColumn column, const std::optional<lab::Norm>& typedNorm,
                          char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    switch (column) {
    case LabColumn::Object: return CopyUtf8(entry.lab.object, buffer, size);
    case LabColumn::Method: return CopyUtf8(entry.lab.method, buffer, size);
    case LabColumn::Operator: return CopyUtf8(entry.lab.operatorName, buffer, size);
    case LabColumn::Temperature:
        return entry.lab.temperatureTenths ? CopyUtf8(TemperatureText(*entry.lab.temperatureTenths), buffer, size) : 0;
    case LabColumn::Verdict: {
        const char* text = lab::ConformityText(VerdictOf(entry, typedNorm));
        return text != nullptr ? CopyUtf8(text, buffer, size) : 0;
    }
    case LabColumn::Validity: {
        const char* text = lab::ValidityText(LabVerdictOf(entry, typedNorm).validity);
        return text != nullptr ? CopyUtf8(text, buffer, size) : 0;
    }
    }
    return 0;
}

std::size_t FormatLabWideCell(const labdb::LabRow& row, int column, std::int64_t utcOffsetSeconds, char* buffer,
                              std::size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    if (column == 0) return CopyUtf8(row.stationName.empty() ? row.stationId : row.stationName, buffer, size);
    // Column 0 is the station, so list column n of the station's own list stands here at n + 1.
    const int own = column - 1;
    if (own < 0 || own >= int(kListColumnCount)) return 0;
    const JournalEntry entry = labsync::EntryOf(row.test);
    const std::optional<LabColumn> labColumn = LabColumnAt(own);
    if (!labColumn)
        return FormatJournalCell(entry, kJournalListColumns[std::size_t(own)].column, utcOffsetSeconds, buffer, size);
    // Taken from the row before FormatLabCell can be reached, since that would judge the test
    // again from the entry.
    const char* judged = *labColumn == LabColumn::Verdict    ? lab::ConformityText(row.test.verdict)
                         : *labColumn == LabColumn::Validity ? lab::ValidityText(row.test.valid)
                                                             : nullptr;
    if (*labColumn == LabColumn::Verdict || *labColumn == LabColumn::Validity)
        return judged != nullptr ? CopyUtf8(judged, buffer, size) : 0;
    // No norm is needed: the columns left by now are not judged.
    return FormatLabCell(entry, *labColumn, std::nullopt, buffer, size);
}

std::optional<ws::Colour> LabWideCellColour(const labdb::LabRow& row, int column) {
    // Only the verdict's cell is coloured, at its place after the station's shift.
    if (column - 1 != ListColumnOf(LabColumn::Verdict)) return std::nullopt;
    return VerdictColour(row.test.verdict);
}

std::optional<ws::Colour> VerdictColour(lab::Conformity verdict) {
    switch (verdict) {
    case lab::Conformity::Conforms: return kConformsColour;
    case lab::Conformity::DoesNotConform: return kDoesNotConformColour;
    case lab::Conformity::NotJudged: break;
    }
    return std::nullopt;
}

std::string TemperatureText(std::int32_t tenths) {
    const long long t = tenths;
    // The sign is written apart because -5 / 10 is 0 and would lose it: -5 becomes "-", 0 and 5.
    // Widening first lets even the lowest 32-bit value be negated.
    const long long magnitude = t < 0 ? -t : t;
    char text[32];
    std::snprintf(text, sizeof text, texts::kTemperatureFormat, t < 0 ? "-" : "", int(magnitude / 10),
                  int(magnitude % 10));
    return text;
}

namespace {

// Strips spaces only; a tab stays and makes the parsers refuse the text.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

}  // namespace

// Reads the whole part and the tenth separately and joins them at the end: "-3.5" gives whole 3,
// tenth 5, and so -35. The range is checked on the joined value, both ends included.
ParsedTenths ParseTenths(std::string_view text, std::int32_t leastTenths, std::int32_t mostTenths) {
    text = Trimmed(text);
    if (text.empty()) return {};
    const ParsedTenths invalid{false, std::nullopt};
    bool negative = false;
    if (text.front() == '-' || text.front() == '+') {
        negative = text.front() == '-';
        // Refused by the sign itself, so "-0" is invalid too where the range starts at 0 or above.
        if (negative && leastTenths >= 0) return invalid;
        text.remove_prefix(1);
    }
    long long whole = 0;
    int digits = 0, decimals = 0, tenth = 0;
    bool point = false;
    for (const char c : text) {
        if (c == ',' || c == '.') {
            // A second separator, or one with no digit before it as in ",5", is invalid.
            if (point || digits == 0) return invalid;
            point = true;
        } else if (c >= '0' && c <= '9') {
            if (point) {
                if (++decimals > 1) return invalid;
                tenth = c - '0';
            } else {
                // Six digits at most, leading zeros included, which holds the result to 9999999
                // tenths, well within 32 bits.
                if (++digits > 6) return invalid;
                whole = whole * 10 + (c - '0');
            }
        } else {
            return invalid;
        }
    }
    // Catches a lone sign and a separator with nothing after it, as in "20,".
    if (digits == 0 || (point && decimals == 0)) return invalid;
    const long long tenths = (whole * 10 + tenth) * (negative ? -1 : 1);
    if (tenths < leastTenths || tenths > mostTenths) return invalid;
    return {true, std::int32_t(tenths)};
}

std::string TemperatureInvalidText(std::string_view typed) {
    char text[3 * 64 + 128];
    // The length goes with the pointer because a view need not end in a zero. The limits are given
    // in whole degrees.
    std::snprintf(text, sizeof text, texts::kTemperatureInvalidFormat, int(typed.size()), typed.data(),
                  int(journal_lab::kMinTemperatureTenths / 10), int(journal_lab::kMaxTemperatureTenths / 10));
    return text;
}

std::string VoltageClassInvalidText() {
    char text[256];
    std::snprintf(text, sizeof text, texts::kVoltageClassInvalidFormat, int(journal_lab::kMaxVoltageClassTenths / 10));
    return text;
}

std::string NormInvalidText() {
    char text[384];
    std::snprintf(text, sizeof text, texts::kNormInvalidFormat, int(journal_lab::kMaxNormHundredths / 100),
                  int(journal_lab::kMaxPercent));
    return text;
}

std::string ValidityInvalidText() {
    char text[256];
    std::snprintf(text, sizeof text, texts::kValidityInvalidFormat, int(journal_lab::kMaxPercent));
    return text;
}

// Digits only, so a sign or a decimal is invalid. Four characters at most keep the sum small
// before the range check: "0008" is 8, "00008" is refused.
ParsedPercent ParsePercent(std::string_view text) {
    text = Trimmed(text);
    if (text.empty()) return {};
    if (text.size() > 4) return {false, std::nullopt};
    std::int32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return {false, std::nullopt};
        value = value * 10 + (c - '0');
    }
    if (value > journal_lab::kMaxPercent) return {false, std::nullopt};
    return {true, value};
}

// Both fields must parse before they are weighed together. A mean of 4550 hundredths with "8"
// gives the norm {4550, 8}; with a blank second field the coefficient stays unlimited; two blanks
// are valid and give no norm.
ParsedLabNorm ParseLabNorm(std::string_view meanText, std::string_view coefficientText) {
    const results::ParsedNorm mean = results::ParseNorm(meanText);
    const ParsedPercent coefficient = ParsePercent(coefficientText);
    if (!mean.valid || !coefficient.valid || (!mean.hundredths && coefficient.percent)) return {false, std::nullopt};
    if (!mean.hundredths) return {};
    // A mean of zero is refused, not taken as no norm; only a blank field means that.
    if (*mean.hundredths < 1 || *mean.hundredths > journal_lab::kMaxNormHundredths) return {false, std::nullopt};
    return {true, lab::Norm{*mean.hundredths, coefficient.percent}};
}

// Meant for values from zero up; the two-digit padding keeps 4505 as "45,05" and not "45,5".
std::string HundredthsText(std::int32_t hundredths) {
    char text[32];
    std::snprintf(text, sizeof text, "%d,%02d", int(hundredths / 100), int(hundredths % 100));
    return text;
}

std::string NormText(const std::optional<lab::Norm>& norm) {
    if (!norm) return {};
    std::string text = HundredthsText(norm->minMeanHundredths);
    if (norm->maxCoefficientPercent) text += "; ≤ " + std::to_string(*norm->maxCoefficientPercent) + " %";
    return text;
}

std::string ParametersText(TestParameters p) {
    // An index past the captions shows "?" instead of reading beyond the table.
    const char* rate = p.RateIndex() < std::size(texts::kRateCaptions) ? texts::kRateCaptions[p.RateIndex()] : "?";
    char text[160];
    // The count is held one lower than it is shown: bits of 5 are written as 6.
    std::snprintf(text, sizeof text, texts::kParametersFormat, int(p.CountBits()) + 1, int(p.MaxVoltageKv()), rate,
                  int(p.IntervalMinutes()));
    std::string line = text;
    if (p.Delay()) line.append(", ").append(texts::kDelayWord);
    line.append(", ").append(p.FormulaNN1() ? texts::kFormulaNN1 : texts::kFormulaN1);
    return line;
}
