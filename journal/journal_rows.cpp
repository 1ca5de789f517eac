#include "journal/journal_rows.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "journal/civil_time.h"

namespace {

// Latin and Cyrillic letters of UTF-8 text in lower case; other bytes as
// they are.
std::string Folded(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto& c = reinterpret_cast<unsigned char&>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<unsigned char>(c + 32);
        } else if (c == 0xD0 && i + 1 < out.size()) {
            auto& next = reinterpret_cast<unsigned char&>(out[i + 1]);
            if (next >= 0x90 && next <= 0x9F) {  // А..П -> а..п
                next = static_cast<unsigned char>(next + 0x20);
            } else if (next >= 0xA0 && next <= 0xAF) {  // Р..Я -> р..я
                // The lower-case half from р on lies under the lead byte D1, so both bytes change:
                // Р (D0 A0) becomes р (D1 80). The length stays two bytes.
                c = 0xD1;
                next = static_cast<unsigned char>(next - 0x20);
            } else if (next >= 0x80 && next <= 0x8F) {  // Ѐ..Џ (Ё among them) -> ѐ..џ
                c = 0xD1;
                next = static_cast<unsigned char>(next + 0x10);
            }
            // Steps over the second byte, which belongs to the pair just handled.
            ++i;
        }
    }
    return out;
}

bool Digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

unsigned Number(std::string_view s) {
    unsigned value = 0;
    // Has no check for overflow or non-digits, so callers test with Digits and bound the length
    // first.
    for (char c : s) value = value * 10 + unsigned(c - '0');
    return value;
}

// The local time of `t` as the window writes it, "DD.MM.YYYY HH:MM:SS", and
// as ISO 8601 writes it, "YYYY-MM-DD HH:MM:SS".
struct DateTexts {
    char dotted[64];
    char iso[64];
};

// Empty texts, which no search matches, for a time no calendar text shows.
DateTexts DateTextsOf(std::int64_t t) {
    DateTexts texts{};
    CivilTime c;
    if (!ToCivil(t, c)) return texts;
    std::snprintf(texts.dotted, sizeof texts.dotted, "%02d.%02d.%04d %02d:%02d:%02d", c.day, c.month, c.year,
                  c.hour, c.minute, c.second);
    std::snprintf(texts.iso, sizeof texts.iso, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour,
                  c.minute, c.second);
    return texts;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A query that may be a date, or the start of one: digits with at least one
// of ". - :", or a year of four digits.
bool DateLike(std::string_view q) {
    if (q.empty()) return false;
    bool separator = false;
    for (char c : q) {
        if (c == '.' || c == '-' || c == ':' || c == ' ' || c == 'T') separator = true;
        else if (c < '0' || c > '9') return false;
    }
    return separator || q.size() == 4;
}

// A partial date as typed, against the local time: "03.01" (a day of any
// year), "01.2027" (a month), "2027" (a year), "03.01.2027 06:5" (down to
// the minute), and the same from the left in ISO order, "2027-01-03 06:5".
bool DateMatches(std::string_view q, const DateTexts& t) {
    const std::string_view dotted = t.dotted, iso = t.iso;
    if (StartsWith(dotted, q) || StartsWith(iso, q)) return true;
    // Month and year: the part after the first dot is longer than a month.
    if (q.size() > 5 && q[2] == '.' && StartsWith(dotted.substr(3), q)) return true;
    return q.size() == 4 && dotted.substr(6, 4) == q;
}

// A number query as typed: its value (123, 0123 and 00123 find test 00123),
// the start of the number as the list shows it ("012" finds 01200..01299),
// and the start of the number without its zeros ("12" finds 12, 120..129,
// 1200..1299, ...).
bool NumberMatches(std::string_view q, std::uint16_t number) {
    if (q.size() > 5) return false;
    if (Number(q) == number) return true;
    char shown[8], plain[8];
    std::snprintf(shown, sizeof shown, "%05u", unsigned(number));
    std::snprintf(plain, sizeof plain, "%u", unsigned(number));
    return StartsWith(shown, q) || (q.front() != '0' && StartsWith(plain, q));
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

JournalFigures FiguresOf(const ArchiveRecord& record) {
    JournalFigures f;
    const TestParameters p = record.Parameters();
    std::array<std::uint16_t, report::MeasurementCount> values{};
    for (std::size_t k = 0; k < report::MeasurementCount; ++k) {
        values[k] = record.Measurement(k);
        // Empty slots stay in the array passed to ComputeStatistics; they are just not counted as
        // taken.
        if (values[k] != report::EmptyMarker) ++f.taken;
    }
    // The record stores the count less one, so stored bits of 7 mean 8 measurements.
    f.count = p.CountBits() + 1;
    f.statistics = ComputeStatistics(values, p.FormulaNN1());
    f.maxVoltageKv = p.MaxVoltageKv();
    f.rateIndex = p.RateIndex();
    return f;
}

std::int64_t FigureKey(const ArchiveRecord& record, JournalColumn column) {
    const JournalFigures f = FiguresOf(record);
    const TestStatistics& s = f.statistics;
    switch (column) {
    case JournalColumn::Count: return f.count;
    case JournalColumn::Mean: return s.computed ? s.mean : -1;
    case JournalColumn::Error: return s.computed ? s.error : -1;
    case JournalColumn::Coefficient: return s.computed && s.coefficientDefined ? s.coefficient : -1;
    case JournalColumn::MaxVoltage: return f.maxVoltageKv;
    case JournalColumn::Rate: return f.rateIndex;
    default: return 0;
    }
}

std::string FoldedText(std::string_view text) { return Folded(text); }

void SortJournalRows(std::vector<std::uint32_t>& rows, const std::vector<JournalEntry>& entries,
                     JournalColumn column, bool descending) {
    const bool textual = column == JournalColumn::Sample || column == JournalColumn::Note ||
                         column == JournalColumn::Apparatus;
    // Keys computed once per row, not once per comparison.
    std::vector<std::int64_t> numbers;
    std::vector<std::string> texts;
    if (textual) texts.resize(entries.size());
    else numbers.resize(entries.size());
    for (std::uint32_t row : rows) {
        const JournalEntry& e = entries[row];
        switch (column) {
        case JournalColumn::Sample: texts[row] = Folded(e.sample); break;
        case JournalColumn::Note: texts[row] = Folded(e.note); break;
        case JournalColumn::Apparatus: texts[row] = Folded(e.apparatus + '\n' + e.serial); break;
        case JournalColumn::TestNumber: numbers[row] = e.testNumber; break;
        case JournalColumn::FirstSeen: numbers[row] = e.firstSeen; break;
        case JournalColumn::LastChanged: numbers[row] = e.lastChanged; break;
        default: numbers[row] = FigureKey(e.record, column); break;
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (textual) return descending ? texts[b] < texts[a] : texts[a] < texts[b];
        return descending ? numbers[b] < numbers[a] : numbers[a] < numbers[b];
    });
}

JournalMatcher::JournalMatcher(std::string_view query) {
    query = Trimmed(query);
    query_ = std::string(query);
    folded_ = Folded(query);
    number_ = Digits(query);
    date_ = query_;
    for (char& c : date_)
        if (c == 'T') c = ' ';  // ISO's own separator of date and time
    dateLike_ = DateLike(query);
}

bool JournalMatcher::Matches(std::uint16_t testNumber, std::int64_t localFirstSeen, std::string_view sample) const {
    if (query_.empty()) return true;
    if (number_ && NumberMatches(query_, testNumber)) return true;
    if (dateLike_ && DateMatches(date_, DateTextsOf(localFirstSeen))) return true;
    return Folded(sample).find(folded_) != std::string::npos;
}

bool JournalMatcher::MatchesText(std::string_view text) const {
    return query_.empty() || (!text.empty() && Folded(text).find(folded_) != std::string::npos);
}

void SearchJournal(const std::vector<JournalEntry>& entries, std::string_view query,
                   const std::vector<std::int32_t>& utcOffsets, std::vector<std::uint32_t>& rows) {
    rows.clear();
    const JournalMatcher matcher(query);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const JournalEntry& e = entries[i];
        const std::int64_t offset = i < utcOffsets.size() ? utcOffsets[i] : 0;
        if (matcher.Matches(e.testNumber, LocalSeconds(e.firstSeen, offset), e.sample) ||
            matcher.MatchesText(e.lab.object) || matcher.MatchesText(e.lab.operatorName))
            rows.push_back(std::uint32_t(i));
    }
}

std::vector<std::size_t> EntriesWithNumber(const std::vector<JournalEntry>& entries, std::uint16_t number) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].testNumber == number) found.push_back(i);
    return found;
}
