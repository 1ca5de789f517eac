/*
 * Turns journaled tests into clipboard text, CSV or JSON. One column table drives both the header
 * and the rows, so the two stay in step. Csv and Json feed an ExportBuilder all entries at once;
 * the builder appends to one string, which a caller may drain with Take between rows. Its row
 * count, not the buffer, decides the JSON separators and the closing bracket.
 */
#include "results/export.h"

#include <cstdio>

#include "results/columns.h"

namespace results {

namespace {

struct Cell {
    std::string value;
    bool text;  // a text a user may have typed, or one of the program's
};

// One row of cells, in the order of the columns.
std::vector<Cell> Row(const TestFields& f) {
    std::vector<Cell> row;
    for (const Column& column : Columns()) row.push_back({column.cell(f), column.kind == CellKind::Text});
    return row;
}

std::vector<Cell> Header() {
    std::vector<Cell> header;
    for (const Column& column : Columns()) header.push_back({column.name, false});
    return header;
}

// Works byte by byte, which is sound in UTF-8 because tab, CR and LF never occur inside a
// multi-byte character. CRLF becomes two spaces.
std::string WithoutBreaks(std::string_view value) {
    std::string out(value);
    for (char& c : out)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return out;
}

void AppendJsonNumberOrNull(std::string& out, bool present, std::int32_t hundredths) {
    out += present ? KilovoltsNumber(hundredths) : "null";
}

}  // namespace

std::string ClipboardText(const std::vector<JournalEntry>& entries, const UtcOffset& utcOffset) {
    std::string out;
    // The guard runs before the breaks are replaced, so a text that begins with a tab still gets
    // its apostrophe, and only then does the tab become a space.
    auto line = [&out](const std::vector<Cell>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i != 0) out += '\t';
            // Pasted into a spreadsheet, a cell is read as if typed: the same
            // guard as the CSV's.
            out += WithoutBreaks(cells[i].text ? FormulaGuarded(cells[i].value) : cells[i].value);
        }
        out += "\r\n";
    };
    line(Header());
    for (const JournalEntry& entry : entries) line(Row(FieldsOf(entry, utcOffset)));
    return out;
}

std::string FormulaGuarded(std::string_view value) {
    // A spreadsheet runs a cell starting with one of these as a formula (tab
    // and CR too, since some strip them before looking).
    const bool formula = !value.empty() && std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos;
    std::string out;
    out.reserve(value.size() + 1);
    if (formula) out += '\'';
    out.append(value);
    return out;
}

// The guard comes first so that the apostrophe lands inside the quotes: =1;2 becomes '=1;2 and
// then "'=1;2". A figure skips the guard, which keeps a leading minus as it is.
std::string CsvField(std::string_view value, bool text) {
    std::string field = text ? FormulaGuarded(value) : std::string(value);
    if (field.find_first_of(";\"\r\n") == std::string::npos) return field;
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

namespace {

void AppendCsvRow(std::string& out, const TestFields& f, const LeadingColumn* leading, std::string_view leadingText) {
    // This text comes from outside the test's fields, so it goes through SafeText here. The
    // semicolon is written even after an empty text, which keeps the row aligned with the header.
    if (leading) out += CsvField(SafeText(leadingText), true) + ';';
    const std::vector<Cell> row = Row(f);
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i != 0) out += ';';
        out += CsvField(row[i].value, row[i].text);
    }
    out += "\r\n";
}

void AppendJsonObject(std::string& out, const JournalEntry& entry, const TestFields& f, bool first,
                      const LeadingColumn* leading, std::string_view leadingText);

}  // namespace

std::string Csv(const std::vector<JournalEntry>& entries, const UtcOffset& utcOffset) {
    ExportBuilder builder(ExportFormat::Csv, utcOffset);
    builder.Add(entries);
    return builder.Finish();
}

// `leading` is kept as a pointer, so the column must outlive the builder. CSV gets its byte order
// mark and header line at once, so an export without rows still has both.
ExportBuilder::ExportBuilder(ExportFormat format, UtcOffset utcOffset, const LeadingColumn* leading)
    : format_(format), utcOffset_(std::move(utcOffset)), leading_(leading) {
    if (format_ == ExportFormat::Json) {
        out_.push_back('[');
        return;
    }
    out_.append("\xEF\xBB\xBF", 3);  // the byte order mark
    std::vector<Cell> header = Header();
    if (leading_) header.insert(header.begin(), {leading_->name, false});
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (i != 0) out_ += ';';
        out_ += CsvField(header[i].value, false);
    }
    out_ += "\r\n";
}

// Passes no leading text: with a leading column set, its field comes out empty.
void ExportBuilder::Add(const std::vector<JournalEntry>& entries) {
    for (const JournalEntry& entry : entries) Add(entry, FieldsOf(entry, utcOffset_));
}

void ExportBuilder::Add(const JournalEntry& entry, const TestFields& fields, std::string_view leadingText) {
    // The count before the increment tells the JSON writer whether this object is the first. It is
    // never reset, so Take may empty the buffer between rows without losing a comma.
    if (format_ == ExportFormat::Json) AppendJsonObject(out_, entry, fields, rows_ == 0, leading_, leadingText);
    else AppendCsvRow(out_, fields, leading_, leadingText);
    ++rows_;
}

std::string ExportBuilder::Take() {
    std::string taken;
    taken.swap(out_);
    return taken;
}

std::string ExportBuilder::Finish() {
    // No rows give [] on one line; otherwise the bracket starts a new line after the last object.
    if (format_ == ExportFormat::Json) out_ += rows_ == 0 ? "]\n" : "\n]\n";
    return std::move(out_);
}

std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        // Unsigned, since bytes of 0x80 and up would be negative in a signed char and pass for
        // control characters.
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", unsigned(b));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string Json(const std::vector<JournalEntry>& entries, const UtcOffset& utcOffset) {
    ExportBuilder builder(ExportFormat::Json, utcOffset);
    builder.Add(entries);
    return builder.Finish();
}

namespace {

// The separator goes in front of an object, so nothing has to be taken back when the export ends.
// The texts in `f` are expected to have been through SafeText, as FieldsOf leaves them; those
// taken from `entry` get it here.
void AppendJsonObject(std::string& out, const JournalEntry& entry, const TestFields& f, bool first,
                      const LeadingColumn* leading, std::string_view leadingText) {
    const TestStatistics& s = f.statistics;
    out += first ? "\n" : ",\n";
    out += "  {";
    if (leading) out += JsonString(leading->jsonKey) + ": " + JsonString(SafeText(leadingText)) + ", ";
    out += "\"apparatus\": " + JsonString(SafeText(entry.apparatus));
    out += ", \"serial\": " + (entry.serial.empty() ? std::string("null")
                                                    : JsonString(SafeText(entry.serial)));
    out += ", \"number\": " + std::to_string(f.number);
    out += ", \"firstSeen\": " + (f.isoDateTime.empty() ? std::string("null") : JsonString(f.isoDateTime));
    out += std::string(", \"seenFrom\": ") +
           (entry.seenFrom == FirstSeenFrom::Running ? "\"running\"" : "\"archive\"");
    out += ", \"sample\": " + JsonString(f.sample);
    out += ", \"note\": " + JsonString(f.note);
    out += ",\n   \"parameters\": {\"count\": " + std::to_string(f.count);
    out += ", \"intervalMinutes\": " + std::to_string(f.intervalMinutes);
    out += std::string(", \"delay\": ") + (f.delay ? "true" : "false");
    // The caption's figure ("0,5 кВ/сек") with a decimal point.
    std::string rate = f.rate.substr(0, f.rate.find(' '));
    for (char& c : rate)
        if (c == ',') c = '.';
    // An empty caption becomes null, since an empty value would break the JSON. "0,5 кВ/сек" is
    // cut at the space and gives 0.5.
    out += ", \"rateKvPerSecond\": " + (rate.empty() ? std::string("null") : rate);
    out += ", \"maxVoltageKv\": " + std::to_string(f.maxVoltageKv);
    out += std::string(", \"formula\": ") + (f.formulaNN1 ? "\"n(n-1)\"" : "\"n-1\"") + "}";
    out += ",\n   \"measurementsKv\": [";
    // Every slot is written, null where nothing was taken, so a measurement's position in the
    // array is its place in the series.
    for (std::size_t k = 0; k < f.measurements.size(); ++k) {
        if (k != 0) out += ", ";
        AppendJsonNumberOrNull(out, f.measurements[k].has_value(), f.measurements[k].value_or(0));
    }
    out += "],\n   \"meanKv\": ";
    AppendJsonNumberOrNull(out, s.computed, s.mean);
    out += ", \"errorKv\": ";
    AppendJsonNumberOrNull(out, s.computed, s.error);
    out += ", \"coefficientPercent\": ";
    // The coefficient has a condition of its own: it can be null beside a mean that is given.
    out += s.computed && s.coefficientDefined ? std::to_string(s.coefficient) : "null";
    // The columns added since: one member each, on a line of their own.
    const char* separator = ",\n   ";
    for (const Column& column : Columns()) {
        if (!column.jsonKey) continue;
        out += separator;
        out += JsonString(column.jsonKey) + ": " + column.json(f);
        separator = ", ";
    }
    out += "}";
}

}  // namespace

}  // namespace results
