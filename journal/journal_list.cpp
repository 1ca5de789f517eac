/*
 * Keeps the matching rows as a vector of ids and reads whole entries only for the rows shown. Open
 * connects, prepares the lookup by id and probes which columns the file has; Start builds the
 * query, Continue steps it in slices, and Finish ends it, sorting first if the file has no sort
 * keys. EntryAt then goes through PageOf, which reads ids_ a page at a time. Start must come
 * before Continue can find anything, since it sets the matcher and the scan; complete_ guards the
 * calls made without it.
 */
#include "journal/journal_list.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>

#include "journal/civil_time.h"
#include "journal/journal_entry_sql.h"

namespace {

// A bound on any one statement of the list; a slice ends long before it,
// but an unindexed sort runs in one step.
constexpr std::int64_t kStatementBoundMs = 30000;
// How many rows are read between two looks at the clock.
constexpr int kRowsPerClockCheck = 256;

// A monotonic clock, so setting the system time neither cuts a slice short nor stretches it.
std::int64_t SteadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The key column a sort by `column` reads; the window sorts by the first
// nine only, the others are here for completeness.
const char* KeyOf(JournalColumn column) {
    // Start puts these names into the SQL text itself: a bound parameter in ORDER BY would be a
    // constant value, not a column. They are literals, so nothing typed by the user gets in this
    // way.
    switch (column) {
    case JournalColumn::TestNumber: return "test_number";
    case JournalColumn::FirstSeen: return "first_seen";
    case JournalColumn::Sample: return "sample_folded";
    case JournalColumn::Count: return "figure_count";
    case JournalColumn::Mean: return "figure_mean";
    case JournalColumn::Error: return "figure_error";
    case JournalColumn::Coefficient: return "figure_coefficient";
    case JournalColumn::MaxVoltage: return "figure_max_voltage";
    case JournalColumn::Rate: return "figure_rate";
    case JournalColumn::Note: return "note";
    case JournalColumn::LastChanged: return "last_changed";
    case JournalColumn::Apparatus: return "apparatus";
    }
    return "first_seen";
}

// Must name the same columns whose case in Continue fills Found::text. A column missing here would
// be compared by key, which those cases leave at 0, and its rows would not be sorted by it.
bool Textual(JournalColumn column) {
    return column == JournalColumn::Sample || column == JournalColumn::Note || column == JournalColumn::Apparatus;
}

// The view points into SQLite's own memory and ends with the next step, reset or finalize of the
// statement, so copy what must last. The text is asked for before its length because the call may
// convert the value, and the length has to be that of the converted text. NULL gives an empty
// view.
std::string_view TextOf(sqlite3_stmt* statement, int column) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return p != nullptr ? std::string_view(p, std::size_t(sqlite3_column_bytes(statement, column))) : std::string_view();
}


}  // namespace

JournalList::~JournalList() { Close(); }

bool JournalList::Open(const Journal& journal, UtcOffsetAt utcOffsetAt) {
    Close();
    utcOffsetAt_ = std::move(utcOffsetAt);
    deadline_ = SteadyNanoseconds() + kStatementBoundMs * 1000000;
    // The reader gets the address of deadline_, not its value: Continue and PageOf renew the bound
    // by assigning the field, which must therefore outlive the connection.
    db_ = journal.OpenReader(&deadline_);
    if (db_ == nullptr) return false;
    shape_ = ShapeOf(db_);
    labeled_ = shape_ != EntryShape::Plain;
    // Prepared once and bound anew for each row in PageOf. ReadEntry must be given the same shape_
    // as this select, as the shape decides the columns.
    if (sqlite3_prepare_v2(db_, (EntrySelect(shape_) + " WHERE t.id = ?1").c_str(), -1, &byId_, nullptr) !=
        SQLITE_OK) {
        Close();
        return false;
    }
    sqlite3_stmt* probe = nullptr;
    // Preparing fails when a column is missing, which is the whole test; the statement is never
    // stepped. On failure probe stays null, and finalizing null does nothing.
    keyed_ = sqlite3_prepare_v2(db_, "SELECT figure_rate, sample_folded FROM tests LIMIT 0", -1, &probe, nullptr) ==
             SQLITE_OK;
    sqlite3_finalize(probe);
    return true;
}

// Statements go before their connection, since close_v2 would otherwise keep it alive until the
// last one is finalized. Calling it twice, or before any Open, does no harm: SQLite ignores null
// in these calls. With complete_ true, a later Continue returns at once.
void JournalList::Close() {
    sqlite3_finalize(scan_);
    sqlite3_finalize(byId_);
    scan_ = byId_ = nullptr;
    sqlite3_close_v2(db_);
    db_ = nullptr;
    ids_.clear();
    ids_.shrink_to_fit();
    found_.clear();
    found_.shrink_to_fit();
    pages_.clear();
    offsetByQuarterHour_.clear();
    complete_ = true;
    status_ = JournalStatus::Ok;
}

void JournalList::Start(std::string_view query, JournalColumn column, bool descending) {
    sqlite3_finalize(scan_);
    scan_ = nullptr;
    ids_.clear();
    found_.clear();
    pages_.clear();
    matcher_.emplace(query);
    column_ = column;
    descending_ = descending;
    status_ = JournalStatus::Ok;
    // Without an open file the search is complete at once, with no rows.
    complete_ = db_ == nullptr;
    if (complete_) return;
    std::string sql;
    if (keyed_) {
        const char* direction = descending ? " DESC" : "";
        // A search also finds a test by its object's name and its operator.
        sql = matcher_->MatchesAll() ? "SELECT id"
              : labeled_ ? "SELECT id, test_number, first_seen, sample, object_id, operator"
                         : "SELECT id, test_number, first_seen, sample";
        // Sorting by sample, descending, with an empty query gives "SELECT id FROM tests ORDER BY
        // sample_folded DESC, test_number DESC, id". The id stays ascending in both directions, so
        // full ties keep the journal's order.
        sql += std::string(" FROM tests ORDER BY ") + KeyOf(column) + direction;
        if (column != JournalColumn::TestNumber) sql += std::string(", test_number") + direction;
        sql += ", id";
    } else {
        // Columns 0 to 3 agree with the search query above, so Continue matches both alike; from 4
        // on they differ, which is why it checks keyed_ before reading the object and operator.
        // The order by id is what the stable sort in Finish keeps for ties.
        sql = "SELECT id, test_number, first_seen, sample, record, last_changed, note, apparatus, serial"
              " FROM tests ORDER BY id";
    }
    if (keyed_ && labeled_ && !matcher_->MatchesAll()) FindObjects();
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &scan_, nullptr) != SQLITE_OK) Finish(sqlite3_errcode(db_));
}

// The objects whose names the search matches, looked up once rather than
// once per test (a journal holds far fewer objects than tests).
void JournalList::FindObjects() {
    // Filled in ascending id order, because Continue looks ids up here with a binary search.
    objectsFound_.clear();
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT id, name FROM objects ORDER BY id", -1, &select, nullptr) == SQLITE_OK)
        while (sqlite3_step(select) == SQLITE_ROW)
            if (matcher_->MatchesText(TextOf(select, 1))) objectsFound_.push_back(sqlite3_column_int64(select, 0));
    sqlite3_finalize(select);
}

// Returning false leaves scan_ on its row, and the next call steps on from there. The budget ends
// only this slice, while deadline_ bounds a single long step, inside which the loop cannot look at
// the clock.
bool JournalList::Continue(std::int64_t budgetMs) {
    if (complete_) return true;
    const std::int64_t end = SteadyNanoseconds() + budgetMs * 1000000;
    deadline_ = SteadyNanoseconds() + kStatementBoundMs * 1000000;
    const bool all = matcher_->MatchesAll(), timed = matcher_->NeedsTime();
    int code = SQLITE_ROW;
    for (int n = 1; (code = sqlite3_step(scan_)) == SQLITE_ROW; ++n) {
        const std::int64_t id = sqlite3_column_int64(scan_, 0);
        bool match = all;
        if (!match) {
            const std::int64_t number = sqlite3_column_int64(scan_, 1);
            const std::int64_t firstSeen = sqlite3_column_int64(scan_, 2);
            // A number beyond 16 bits would be cut by the cast: 65537 would become 1 and answer a
            // search for test 1. Such a row can still match by its object or operator. The type
            // check on column 4 is needed because SQLite reads NULL as the integer 0, which would
            // be looked up as an id.
            match = (number >= 0 && number <= 0xFFFF &&
                     matcher_->Matches(std::uint16_t(number), LocalSeconds(firstSeen, timed ? OffsetOf(firstSeen) : 0),
                                       TextOf(scan_, 3))) ||
                    (labeled_ && keyed_ &&
                     ((sqlite3_column_type(scan_, 4) == SQLITE_INTEGER &&
                       std::binary_search(objectsFound_.begin(), objectsFound_.end(),
                                          sqlite3_column_int64(scan_, 4))) ||
                      matcher_->MatchesText(TextOf(scan_, 5))));
        }
        if (match && keyed_) {
            ids_.push_back(id);
        } else if (match) {
            Found f{id, 0, {}, std::uint16_t(sqlite3_column_int64(scan_, 1))};
            ArchiveRecord record;
            // A blob that is NULL or of another size is not copied even in part; the row is then
            // sorted by the figures of a record of 0xFF bytes.
            record.bytes.fill(0xFF);
            const void* blob = sqlite3_column_blob(scan_, 4);
            if (blob != nullptr && sqlite3_column_bytes(scan_, 4) == int(report::RecordSize))
                std::copy_n(static_cast<const std::uint8_t*>(blob), report::RecordSize, record.bytes.begin());
            switch (column_) {
            case JournalColumn::TestNumber: f.key = f.number; break;
            case JournalColumn::FirstSeen: f.key = sqlite3_column_int64(scan_, 2); break;
            case JournalColumn::LastChanged: f.key = sqlite3_column_int64(scan_, 5); break;
            case JournalColumn::Sample: f.text = FoldedText(TextOf(scan_, 3)); break;
            case JournalColumn::Note: f.text = FoldedText(TextOf(scan_, 6)); break;
            case JournalColumn::Apparatus:
                // The line break sorts below printable characters, so the apparatus decides before
                // the serial: "a\n9" comes before "a1\n0".
                f.text = FoldedText(std::string(TextOf(scan_, 7)) + '\n' + std::string(TextOf(scan_, 8)));
                break;
            default: f.key = FigureKey(record, column_); break;
            }
            found_.push_back(std::move(f));
        }
        // n starts at 1, so the first look at the clock comes after 256 rows and even a budget of
        // 0 makes progress.
        if (n % kRowsPerClockCheck == 0 && SteadyNanoseconds() > end) return false;
    }
    Finish(code);
    return true;
}

// Takes the code of the last step, or of a failed prepare in Start, where scan_ is still null.
void JournalList::Finish(int code) {
    complete_ = true;
    if (scan_ != nullptr) sqlite3_reset(scan_);  // ends the read: later pages see later writes
    if (code != SQLITE_DONE) {
        // Extended codes carry the primary one in their low byte: SQLITE_BUSY_SNAPSHOT is 517
        // (0x205), and masking leaves 5, SQLITE_BUSY.
        const int primary = code & 0xFF;
        status_ = primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? JournalStatus::Locked
                  : primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? JournalStatus::Corrupt
                                                                          : JournalStatus::CannotOpen;
    }
    if (keyed_) return;
    const bool textual = Textual(column_), descending = descending_;
    const bool byNumber = column_ != JournalColumn::TestNumber;
    // As SortJournalRows: by the key, then the number in the same
    // direction; rows of equal keys as the journal holds them.
    std::stable_sort(found_.begin(), found_.end(), [&](const Found& a, const Found& b) {
        const int byKey = textual ? a.text.compare(b.text) : (a.key < b.key ? -1 : a.key > b.key ? 1 : 0);
        // Strict in both directions, as the sort requires; negating the ascending answer instead
        // would put equal rows before each other.
        if (byKey != 0) return descending ? byKey > 0 : byKey < 0;
        if (!byNumber || a.number == b.number) return false;
        return descending ? a.number > b.number : a.number < b.number;
    });
    // Without sort keys the ids appear only here, so RowCount stays 0 while Continue is still
    // reading.
    ids_.reserve(found_.size());
    for (const Found& f : found_) ids_.push_back(f.id);
    found_.clear();
    found_.shrink_to_fit();
}

// Drops any running query. The ids are not checked against the file: one that is not there keeps
// its row, and EntryAt gives nullptr for it.
void JournalList::Show(std::vector<std::int64_t> ids) {
    sqlite3_finalize(scan_);
    scan_ = nullptr;
    found_.clear();
    pages_.clear();
    ids_ = std::move(ids);
    complete_ = true;
    status_ = JournalStatus::Ok;
}

std::optional<std::int64_t> JournalList::IdAt(int row) const {
    if (row < 0 || row >= RowCount()) return std::nullopt;
    return ids_[std::size_t(row)];
}

// A linear search, because ids_ follows the chosen sort order and not the ids.
int JournalList::RowOf(std::int64_t id) const {
    const auto it = std::find(ids_.begin(), ids_.end(), id);
    return it == ids_.end() ? -1 : int(it - ids_.begin());
}

std::int32_t JournalList::OffsetOf(std::int64_t unixSeconds) {
    if (!utcOffsetAt_) return 0;
    // Zones change their offset on quarter hours at the finest, so one
    // question per quarter hour serves every row in it.
    const std::int64_t quarter = unixSeconds / 900 - (unixSeconds % 900 < 0);
    // The quarter is rounded down, not towards zero: second -1 gives 0 - 1 = -1, so the offset is
    // asked for at -900 and not shared with the quarter after 1970 began.
    auto [it, added] = offsetByQuarterHour_.try_emplace(quarter, 0);
    if (added) it->second = utcOffsetAt_(quarter * 900);
    return it->second;
}

// Keeps the pages used last, with uses_ as the clock: the page with the smallest count makes room.
// The caller must have checked the row and the connection. The reference lasts until pages_
// changes.
JournalList::Page& JournalList::PageOf(int index) {
    for (Page& page : pages_)
        if (page.index == index) {
            page.used = ++uses_;
            return page;
        }
    if (pages_.size() >= kPagesKept) {
        const auto oldest = std::min_element(pages_.begin(), pages_.end(),
                                             [](const Page& a, const Page& b) { return a.used < b.used; });
        pages_.erase(oldest);
    }
    Page& page = pages_.emplace_back();
    page.index = index;
    page.used = ++uses_;
    // The last page may be short: with 130 rows, page 2 runs from 128 to 130.
    const int first = index * kPageRows, last = std::min(RowCount(), first + kPageRows);
    deadline_ = SteadyNanoseconds() + kStatementBoundMs * 1000000;
    // One read for the page, not one per row: each read takes the file's
    // locks, which cost a round trip to the system under Wine.  A query
    // still running holds its own read, which the page shares.
    const bool ownRead = complete_ && sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (int row = first; row < last; ++row) {
        // The slot is added before the read, so a row gone from the file leaves an empty slot and
        // the later rows keep their places.
        std::optional<JournalEntry>& slot = page.entries.emplace_back();
        sqlite3_bind_int64(byId_, 1, ids_[std::size_t(row)]);
        JournalEntry entry;
        if (sqlite3_step(byId_) == SQLITE_ROW && ReadEntry(byId_, shape_, entry)) slot = std::move(entry);
        // SQLite refuses to bind to a statement that has been stepped and not reset, so the next
        // row depends on this.
        sqlite3_reset(byId_);
    }
    if (ownRead) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    return page;
}

const JournalEntry* JournalList::EntryAt(int row) {
    if (row < 0 || row >= RowCount() || db_ == nullptr) return nullptr;
    Page& page = PageOf(row / kPageRows);
    const std::size_t at = std::size_t(row % kPageRows);
    // A page read at 70 rows holds 6 entries for page 1; once 80 rows are found, row 75 is at 11,
    // past its end. The second call reads the page anew up to the present RowCount, which covers
    // the row, so it goes no deeper.
    if (at >= page.entries.size()) {
        // Rows found since the page was read: read it again.
        pages_.erase(pages_.begin() + (&page - pages_.data()));
        return EntryAt(row);
    }
    return page.entries[at] ? &*page.entries[at] : nullptr;
}
