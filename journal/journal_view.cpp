/*
 * Turns journal entries into cell texts, scales the list's columns to a pixel width, and keeps the
 * search text and sort order behind the rows shown. Opening, searching and clicking a header each
 * update their part of the state first and then go through Arrange, which restarts list_ from
 * query_, column_ and descending_. For a cell, CellText finds the entry and column and hands both
 * to FormatJournalCell, which writes into the caller's buffer.
 */
#include "journal/journal_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "journal/civil_time.h"
#include "protocol/window_texts.h"

namespace {

// Copies `text` into `buffer`, cut before a character that does not fit.
std::size_t CopyUtf8(std::string_view text, char* buffer, std::size_t size) {
    // A size of 0 must leave here, since size - 1 below would wrap around to a huge length.
    if (buffer == nullptr || size == 0) return 0;
    // One byte is kept for the terminator. text[n] is the first byte left out: if it is a
    // continuation byte, its character began before the cut and must go too. A two-byte letter
    // with size 2 gives n = 1, then 0, so the result is empty.
    std::size_t n = std::min(text.size(), size - 1);
    // Back off over continuation bytes so that no sequence is cut.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
}

// snprintf returns the length the whole text would have had, not what fitted: 10 characters into 8
// bytes return 10, and 7 is the count really stored. The size must be at least 1, which
// FormatJournalCell checks before any call.
std::size_t Printed(int written, std::size_t size) {
    if (written < 0) return 0;
    return std::min(std::size_t(written), size - 1);
}

// Splits with integers only, so nothing is rounded: 4507 is passed on as 45 and 7.
std::size_t Voltage(std::int32_t hundredths, char* buffer, std::size_t size) {
    return Printed(std::snprintf(buffer, size, texts::kArchivedVoltageFormat, int(hundredths / 100), int(hundredths % 100)), size);
}

}  // namespace

std::size_t FormatJournalCell(const JournalEntry& entry, JournalColumn column,
                              std::int64_t utcOffsetSeconds, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    // Branches below that return 0 without writing rely on this for their empty text.
    buffer[0] = '\0';
    // Columns read straight from the entry are answered here, so the statistics are worked out
    // only for the columns that need them.
    switch (column) {
    case JournalColumn::TestNumber:
        return Printed(std::snprintf(buffer, size, texts::kTestNumberFormat, int(entry.testNumber)), size);
    case JournalColumn::FirstSeen:
    case JournalColumn::LastChanged: {
        const bool firstSeen = column == JournalColumn::FirstSeen;
        const std::int64_t t = LocalSeconds(firstSeen ? entry.firstSeen : entry.lastChanged, utcOffsetSeconds);
        // Only the first-seen column says how the test was seen; for the last change the word is
        // empty, and the separating space is then dropped as well.
        const char* what = !firstSeen ? ""
                           : entry.seenFrom == FirstSeenFrom::Running ? texts::kSeenRunning
                                                                      : texts::kSeenFromArchive;
        CivilTime c;
        // A time that has no calendar form still leaves the word, without a date.
        if (!ToCivil(t, c)) return Printed(std::snprintf(buffer, size, "%s", what), size);
        return Printed(std::snprintf(buffer, size, "%s%s%02d.%02d.%04d %02d:%02d:%02d", what, *what ? " " : "", c.day,
                                     c.month, c.year, c.hour, c.minute, c.second),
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

// FitJournalColumns gives the rounding remainder to index 2, so moving the sample column must stop
// the build until that index follows.
static_assert(kJournalListColumns[2].column == JournalColumn::Sample);

std::array<int, kJournalListColumns.size()> FitJournalColumns(int available) {
    std::array<int, kJournalListColumns.size()> widths{};
    long long total = 0;
    // The sum has to be complete before the next loop, which overwrites the same widths with
    // scaled ones.
    for (std::size_t i = 0; i < widths.size(); ++i) total += widths[i] = kJournalListColumns[i].width;
    if (available <= 0) return widths;
    int used = 0;
    // Each share is rounded down, so the sum never exceeds the space available. The widths total
    // 1060; for 800 pixels the shares add up to 796, and the sample column grows from 98 to 102.
    // The product is taken in long long so that it cannot overflow an int.
    for (std::size_t i = 0; i < widths.size(); ++i) used += widths[i] = int(widths[i] * (long long)available / total);
    widths[2] += available - used;  // the sample column
    return widths;
}

bool JournalView::Open(const Journal& journal, JournalList::UtcOffsetAt utcOffsetAt) {
    // A failed open returns before Arrange, so the list is not restarted; the query and the order
    // stay as they were either way.
    if (!list_.Open(journal, std::move(utcOffsetAt))) return false;
    Arrange();
    return true;
}

void JournalView::Search(std::string_view query) {
    // Kept as an own copy, because later header clicks arrange by it again when the caller's text
    // may be gone.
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

// Equal keys (a whole archive is first seen within a few seconds) go by
// test number in the same direction.
void JournalView::Arrange() { list_.Start(query_, column_, descending_); }

void JournalView::CellText(int row, int column, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return;
    const JournalEntry* entry = EntryAt(row);
    if (entry == nullptr || column < 0 || column >= int(kJournalListColumns.size())) {
        buffer[0] = '\0';
        return;
    }
    // The offset is looked up for the entry's own first-seen moment, so rows on either side of a
    // clock change each show their own local time.
    FormatJournalCell(*entry, kJournalListColumns[std::size_t(column)].column, list_.OffsetOf(entry->firstSeen),
                      buffer, size);
}
