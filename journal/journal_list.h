// The rows the journal window shows, read from the file as they are shown,
// so that the window does not grow with the journal.
//
// A search and an order make one query over the journal's sort indexes; the
// list steps through it a slice at a time (Continue), keeping only the ids
// of the rows that match, in order: 8 bytes a row.  The rows themselves are
// read a page at a time when asked for, and only a few pages are kept.  The
// list has its own read-only connection, so a long query never waits for
// the program's writes, nor they for it.  A journal of an earlier version
// (read where it cannot be upgraded) has no sort keys: its rows are read in
// the same slices and sorted once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "journal/journal.h"
#include "journal/journal_entry.h"
#include "journal/journal_entry_sql.h"
#include "journal/journal_rows.h"

class JournalList {
public:
    // Local time minus UTC at a moment (Unix seconds).
    using UtcOffsetAt = std::function<std::int32_t(std::int64_t)>;
    static constexpr int kPageRows = 64;
    static constexpr std::size_t kPagesKept = 8;

    JournalList() = default;
    ~JournalList();
    JournalList(const JournalList&) = delete;
    JournalList& operator=(const JournalList&) = delete;

    // Reads the file `journal` has open, through a connection of its own.
    // False when none is open or the file cannot be opened again.
    bool Open(const Journal& journal, UtcOffsetAt utcOffsetAt);
    void Close();
    bool IsOpen() const { return db_ != nullptr; }

    // Starts the rows over: those matching `query` (the rules of
    // SearchJournal), ordered by `column` (ties by test number in the same
    // direction, then as the journal holds them, as SortJournalRows orders).
    void Start(std::string_view query, JournalColumn column, bool descending);
    // Reads on for about `budgetMs` milliseconds (at least a few rows).
    // True when every matching row is found.
    bool Continue(std::int64_t budgetMs);
    bool Complete() const { return complete_; }
    // Ok, or why the query ended before its end (the rows found stay).
    JournalStatus Status() const { return status_; }

    // The rows found so far, by the journal's row ids.
    int RowCount() const { return int(ids_.size()); }
    const std::vector<std::int64_t>& Ids() const { return ids_; }
    // Shows exactly the rows `ids`, in that order (another list's rows, to
    // read them here).
    void Show(std::vector<std::int64_t> ids);
    // The journal's row id of `row`, or nullopt.
    std::optional<std::int64_t> IdAt(int row) const;
    // The row showing the journal's row `id`, or -1.
    int RowOf(std::int64_t id) const;
    // The entry of `row`, read with its page; nullptr when there is no such
    // row (or it has gone from the file).  Valid until the next call.
    const JournalEntry* EntryAt(int row);
    // The UTC offset the entry's first-seen time is shown at.
    std::int32_t OffsetOf(std::int64_t unixSeconds);
    // Forgets the pages read: the rows are read again when next shown.
    void Reread() { pages_.clear(); }

private:
    struct Page {
        int index = 0;
        std::uint64_t used = 0;
        std::vector<std::optional<JournalEntry>> entries;
    };
    // A row found by a journal without sort keys, sorted at the end.
    struct Found {
        std::int64_t id;
        std::int64_t key;
        std::string text;
        std::uint16_t number;
    };
    void Finish(int code);
    void FindObjects();
    Page& PageOf(int index);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* scan_ = nullptr;
    sqlite3_stmt* byId_ = nullptr;
    std::int64_t deadline_ = 0;
    UtcOffsetAt utcOffsetAt_;
    std::unordered_map<std::int64_t, std::int32_t> offsetByQuarterHour_;

    std::optional<JournalMatcher> matcher_;
    JournalColumn column_ = JournalColumn::FirstSeen;
    bool descending_ = true;
    bool keyed_ = true;  // the file has the sort keys and their indexes
    bool labeled_ = true;  // the file has the lab's columns
    EntryShape shape_ = EntryShape::Current;
    bool complete_ = true;
    JournalStatus status_ = JournalStatus::Ok;
    std::vector<std::int64_t> ids_;
    std::vector<Found> found_;  // without sort keys only
    std::vector<std::int64_t> objectsFound_;  // the ids of the objects the search matches, ascending

    std::vector<Page> pages_;
    std::uint64_t uses_ = 0;
};
