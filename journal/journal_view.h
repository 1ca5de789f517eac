// What the journal window shows: the loaded entries, the rows the search
// leaves in the chosen order, and the text of each cell.  A plain value with
// no window in it; the window (app/journal_window.h) only passes its
// notifications in and its texts out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal_entry.h"
#include "journal/journal_rows.h"

struct JournalListColumn {
    JournalColumn column;
    const char* titleUtf8;
    int width;  // pixels at 96 dpi
    bool rightAligned;
};

// The list's columns, left to right; each wide enough for its title in the
// dialog font.
inline constexpr std::array<JournalListColumn, 9> kJournalListColumns = {{
    {JournalColumn::TestNumber, "Испытание №", 105, false},
    {JournalColumn::FirstSeen, "Дата и время", 245, false},
    {JournalColumn::Sample, "Образец", 130, false},
    {JournalColumn::Count, "Измерений", 80, true},
    {JournalColumn::Mean, "Среднее", 70, true},
    {JournalColumn::Error, "Ср. кв. ошибка", 112, true},
    {JournalColumn::Coefficient, "Коэфф. вариации", 118, true},
    {JournalColumn::MaxVoltage, "Макс. напряжение", 122, true},
    {JournalColumn::Rate, "Скорость", 78, false},
}};

// The column widths for rows `available` pixels wide: the widths above
// scaled to fill exactly that, so the list needs no horizontal scroll bar
// whatever the font and display make of the dialog's size.  The sample
// column takes what rounding leaves.  Nothing available (no list yet): the
// widths above.
std::array<int, kJournalListColumns.size()> FitJournalColumns(int available);

// The text of one cell, zero-terminated UTF-8 in `buffer` (at most size - 1
// bytes, never a cut character).  Figures as the main window's archive view
// writes them ("%2d,%02d кВ", "%3d %", the test list's "%05d", the rate
// buttons' captions); a figure the test lacks is the empty text.  The date
// and time: "DD.MM.YYYY HH:MM:SS" at `utcOffsetSeconds` (local minus UTC at
// the entry's first-seen time), the first-seen one after what it is:
// "Загружено" for a test downloaded from the archive, "Испытание" for one
// seen running (its time is when it was measured).  Returns the bytes written.
std::size_t FormatJournalCell(const JournalEntry& entry, JournalColumn column,
                              std::int64_t utcOffsetSeconds, char* buffer, std::size_t size);

class JournalView {
public:
    // Replaces the entries, keeping the search and the order.
    // `utcOffsets[i]`: local time minus UTC at entries[i].firstSeen.
    void Load(std::vector<JournalEntry> entries, std::vector<std::int32_t> utcOffsets);
    // Shows the entries that match `query` (SearchJournal), in the current order.
    void Search(std::string_view query);
    // A click on the header of list column `index`: the same column again
    // reverses the order; another one sorts by it ascending, except the date
    // first seen, which starts newest first.  Out-of-range indexes do nothing.
    void ClickColumn(int index);

    int RowCount() const { return int(rows_.size()); }
    // The entry shown in `row`, or nullptr.
    const JournalEntry* EntryAt(int row) const;
    std::optional<std::size_t> EntryIndexAt(int row) const;
    // The row that shows entry `index`, or -1 (filtered out or unknown).
    int RowOf(std::size_t index) const;
    void CellText(int row, int column, char* buffer, std::size_t size) const;

    // After the journal took an edit: the entry shows the new texts.
    void SetSampleAndNote(std::size_t index, std::string_view sample, std::string_view note);

    JournalColumn SortColumn() const { return column_; }
    bool Descending() const { return descending_; }
    const std::vector<JournalEntry>& Entries() const { return entries_; }

private:
    void Arrange();

    std::vector<JournalEntry> entries_;
    std::vector<std::uint32_t> rows_;
    std::string query_;
    std::vector<std::int32_t> utcOffsets_;  // per entry
    JournalColumn column_ = JournalColumn::FirstSeen;  // newest first by default
    bool descending_ = true;
};
