#include "journal/journal_rows.h"

#include <algorithm>
#include <optional>
#include <string>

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
                c = 0xD1;
                next = static_cast<unsigned char>(next - 0x20);
            } else if (next >= 0x80 && next <= 0x8F) {  // Ѐ..Џ (Ё among them) -> ѐ..џ
                c = 0xD1;
                next = static_cast<unsigned char>(next + 0x10);
            }
            ++i;
        }
    }
    return out;
}

// Days since 1970-01-01 of a civil date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + std::int64_t(doe) - 719468;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

bool Digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

unsigned Number(std::string_view s) {
    unsigned value = 0;
    for (char c : s) value = value * 10 + unsigned(c - '0');
    return value;
}

int DaysInMonth(std::int64_t y, unsigned m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// The day a query names, DD.MM.YYYY or YYYY-MM-DD.
std::optional<std::int64_t> DateOf(std::string_view q) {
    std::string_view day, month, year;
    if (q.size() == 10 && q[2] == '.' && q[5] == '.') {
        day = q.substr(0, 2), month = q.substr(3, 2), year = q.substr(6, 4);
    } else if (q.size() == 10 && q[4] == '-' && q[7] == '-') {
        year = q.substr(0, 4), month = q.substr(5, 2), day = q.substr(8, 2);
    } else {
        return std::nullopt;
    }
    if (!Digits(day) || !Digits(month) || !Digits(year)) return std::nullopt;
    const unsigned d = Number(day), m = Number(month);
    const std::int64_t y = Number(year);
    if (m < 1 || m > 12 || d < 1 || int(d) > DaysInMonth(y, m)) return std::nullopt;
    return DaysFromCivil(y, m, d);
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
        if (values[k] != report::EmptyMarker) ++f.taken;
    }
    f.count = p.CountBits() + 1;
    f.statistics = ComputeStatistics(values, p.FormulaNN1());
    f.maxVoltageKv = p.MaxVoltageKv();
    f.rateIndex = p.RateIndex();
    return f;
}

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
        default: {
            const JournalFigures f = FiguresOf(e.record);
            const TestStatistics& s = f.statistics;
            switch (column) {
            case JournalColumn::Count: numbers[row] = f.count; break;
            case JournalColumn::Mean: numbers[row] = s.computed ? s.mean : -1; break;
            case JournalColumn::Error: numbers[row] = s.computed ? s.error : -1; break;
            case JournalColumn::Coefficient:
                numbers[row] = s.computed && s.coefficientDefined ? s.coefficient : -1;
                break;
            case JournalColumn::MaxVoltage: numbers[row] = f.maxVoltageKv; break;
            case JournalColumn::Rate: numbers[row] = f.rateIndex; break;
            default: break;
            }
        }
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (textual) return descending ? texts[b] < texts[a] : texts[a] < texts[b];
        return descending ? numbers[b] < numbers[a] : numbers[a] < numbers[b];
    });
}

void SearchJournal(const std::vector<JournalEntry>& entries, std::string_view query,
                   const std::vector<std::int32_t>& utcOffsets, std::vector<std::uint32_t>& rows) {
    rows.clear();
    query = Trimmed(query);
    const std::string folded = Folded(query);
    const bool number = Digits(query) && query.size() <= 5 && Number(query) <= 0xFFFF;
    const unsigned wanted = number ? Number(query) : 0;
    const std::optional<std::int64_t> day = DateOf(query);
    std::string sample;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const JournalEntry& e = entries[i];
        const std::int64_t offset = i < utcOffsets.size() ? utcOffsets[i] : 0;
        bool match = query.empty() || (number && e.testNumber == wanted) ||
                     (day && FloorDiv(e.firstSeen + offset, 86400) == *day);
        if (!match) {
            sample = Folded(e.sample);
            match = sample.find(folded) != std::string::npos;
        }
        if (match) rows.push_back(std::uint32_t(i));
    }
}

std::vector<std::size_t> EntriesWithNumber(const std::vector<JournalEntry>& entries, std::uint16_t number) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].testNumber == number) found.push_back(i);
    return found;
}
