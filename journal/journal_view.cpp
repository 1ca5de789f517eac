#include "journal/journal_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "protocol/window_texts.h"

namespace {

// Civil date of a day count since 1970-01-01.
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = std::int64_t(yoe) + era * 400 + (m <= 2);
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Copies `text` into `buffer`, cut before a character that does not fit.
std::size_t CopyUtf8(std::string_view text, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    std::size_t n = std::min(text.size(), size - 1);
    // Back off over continuation bytes so that no sequence is cut.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
}

std::size_t Printed(int written, std::size_t size) {
    if (written < 0) return 0;
    return std::min(std::size_t(written), size - 1);
}

std::size_t Voltage(std::int32_t hundredths, char* buffer, std::size_t size) {
    return Printed(std::snprintf(buffer, size, texts::kArchivedVoltageFormat, int(hundredths / 100), int(hundredths % 100)), size);
}

}  // namespace

std::size_t FormatJournalCell(const JournalEntry& entry, JournalColumn column,
                              std::int64_t utcOffsetSeconds, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    switch (column) {
    case JournalColumn::TestNumber:
        return Printed(std::snprintf(buffer, size, texts::kTestNumberFormat, int(entry.testNumber)), size);
    case JournalColumn::FirstSeen:
    case JournalColumn::LastChanged: {
        const bool firstSeen = column == JournalColumn::FirstSeen;
        const std::int64_t t = (firstSeen ? entry.firstSeen : entry.lastChanged) + utcOffsetSeconds;
        const std::int64_t days = FloorDiv(t, 86400), second = t - days * 86400;
        std::int64_t y = 0;
        unsigned m = 0, d = 0;
        CivilFromDays(days, y, m, d);
        const char* what = !firstSeen ? ""
                           : entry.seenFrom == FirstSeenFrom::Running ? texts::kSeenRunning
                                                                      : texts::kSeenFromArchive;
        return Printed(std::snprintf(buffer, size, "%s%s%02u.%02u.%04lld %02d:%02d:%02d", what, *what ? " " : "", d,
                                     m, (long long)y, int(second / 3600), int(second / 60 % 60), int(second % 60)),
                       size);
    }
    case JournalColumn::Sample: return CopyUtf8(entry.sample, buffer, size);
    case JournalColumn::Note: return CopyUtf8(entry.note, buffer, size);
    case JournalColumn::Apparatus: return CopyUtf8(entry.apparatus, buffer, size);
    default: break;
    }
    const JournalFigures f = FiguresOf(entry.record);
    const TestStatistics& s = f.statistics;
    switch (column) {
    case JournalColumn::Count: return Printed(std::snprintf(buffer, size, texts::kCountFormat, int(f.count)), size);
    case JournalColumn::Mean: return s.computed ? Voltage(s.mean, buffer, size) : 0;
    case JournalColumn::Error: return s.computed ? Voltage(s.error, buffer, size) : 0;
    case JournalColumn::Coefficient:
        // All measurements 0: the coefficient is 0/0 and shown as nothing.
        if (!s.computed || !s.coefficientDefined) return 0;
        return Printed(std::snprintf(buffer, size, texts::kCoefficientFormat, int(s.coefficient)), size);
    case JournalColumn::MaxVoltage:
        return Printed(std::snprintf(buffer, size, texts::kKilovoltsFormat, int(f.maxVoltageKv)), size);
    case JournalColumn::Rate:
        // The captions of the main window's rate buttons; 6 and 7 have none.
        return f.rateIndex < std::size(texts::kRateCaptions)
                   ? CopyUtf8(texts::kRateCaptions[f.rateIndex], buffer, size)
                   : 0;
    default: return 0;
    }
}

static_assert(kJournalListColumns[2].column == JournalColumn::Sample);

std::array<int, kJournalListColumns.size()> FitJournalColumns(int available) {
    std::array<int, kJournalListColumns.size()> widths{};
    long long total = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) total += widths[i] = kJournalListColumns[i].width;
    if (available <= 0) return widths;
    int used = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) used += widths[i] = int(widths[i] * (long long)available / total);
    widths[2] += available - used;  // the sample column
    return widths;
}

void JournalView::Load(std::vector<JournalEntry> entries, std::vector<std::int32_t> utcOffsets) {
    entries_ = std::move(entries);
    utcOffsets_ = std::move(utcOffsets);
    utcOffsets_.resize(entries_.size(), 0);
    Arrange();
}

void JournalView::Search(std::string_view query) {
    query_ = std::string(query);
    Arrange();
}

void JournalView::ClickColumn(int index) {
    if (index < 0 || index >= int(kJournalListColumns.size())) return;
    const JournalColumn clicked = kJournalListColumns[std::size_t(index)].column;
    if (clicked == column_) {
        descending_ = !descending_;
    } else {
        column_ = clicked;
        descending_ = clicked == JournalColumn::FirstSeen;
    }
    Arrange();
}

void JournalView::Arrange() {
    SearchJournal(entries_, query_, utcOffsets_, rows_);
    // Equal keys (a whole archive is first seen within a few seconds) go by
    // test number in the same direction.
    if (column_ != JournalColumn::TestNumber) SortJournalRows(rows_, entries_, JournalColumn::TestNumber, descending_);
    SortJournalRows(rows_, entries_, column_, descending_);
}

const JournalEntry* JournalView::EntryAt(int row) const {
    const auto index = EntryIndexAt(row);
    return index ? &entries_[*index] : nullptr;
}

std::optional<std::size_t> JournalView::EntryIndexAt(int row) const {
    if (row < 0 || row >= int(rows_.size())) return std::nullopt;
    return rows_[std::size_t(row)];
}

int JournalView::RowOf(std::size_t index) const {
    const auto it = std::find(rows_.begin(), rows_.end(), std::uint32_t(index));
    return it == rows_.end() ? -1 : int(it - rows_.begin());
}

void JournalView::CellText(int row, int column, char* buffer, std::size_t size) const {
    const JournalEntry* entry = EntryAt(row);
    if (buffer == nullptr || size == 0) return;
    if (entry == nullptr || column < 0 || column >= int(kJournalListColumns.size())) {
        buffer[0] = '\0';
        return;
    }
    FormatJournalCell(*entry, kJournalListColumns[std::size_t(column)].column,
                      utcOffsets_[rows_[std::size_t(row)]], buffer, size);
}

void JournalView::SetSampleAndNote(std::size_t index, std::string_view sample, std::string_view note) {
    if (index >= entries_.size()) return;
    entries_[index].sample = std::string(sample);
    entries_[index].note = std::string(note);
    // The row may now match the search differently or sort elsewhere.
    Arrange();
}
