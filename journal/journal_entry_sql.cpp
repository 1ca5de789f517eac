/*
 * Builds the SELECT for test rows and turns a fetched row into a JournalEntry. ShapeOf finds which
 * columns the database has, EntrySelect lists them for that shape, and ReadEntry takes them back
 * by position. Both must be given the same shape, because the column numbers in ReadEntry hold
 * only for the text EntrySelect made.
 */
#include "journal/journal_entry_sql.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <optional>

namespace {

// ReadEntry relies on this order, from 0 for t.apparatus to 9 for t.rowid; a column put in between
// shifts all later ones.
constexpr const char* kPlainColumns =
    "SELECT t.apparatus, t.serial, t.test_number, t.record, t.first_seen, t.last_changed, t.seen_from,"
    " t.sample, t.note, t.rowid";
// After the plain columns, from column kFirstLab on; the change counter after them.
constexpr const char* kLabColumns =
    ", o.name, o.norm_min_mean, o.norm_max_cv, m.name, m.norm_min_mean, m.norm_max_cv,"
    " m.valid_max_cv, m.valid_max_range, t.operator, t.temperature";
constexpr const char* kChangeColumn = ", t.change_seq";
// LEFT JOIN keeps a test without an object or method: their columns come back NULL instead of the
// row being dropped.
constexpr const char* kLabTables =
    " FROM tests t LEFT JOIN objects o ON o.id = t.object_id LEFT JOIN methods m ON m.id = t.method_id";
constexpr int kFirstLab = 10;
// The ten lab columns take 10 to 19, so the change counter is column 20.
constexpr int kChange = kFirstLab + 10;

std::string Text(sqlite3_stmt* statement, int column) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    // The length is asked for after the text, since fetching the text may convert the value and
    // change its size.
    return p != nullptr ? std::string(p, std::size_t(sqlite3_column_bytes(statement, column))) : std::string();
}

}  // namespace

std::optional<std::int32_t> ColumnInt32(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) != SQLITE_INTEGER) return std::nullopt;
    // Read in 64 bits so that 3000000000 is found out of range rather than cut to a wrong 32-bit
    // number.
    const std::int64_t value = sqlite3_column_int64(statement, column);
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return std::int32_t(value);
}

std::optional<lab::Norm> ColumnNorm(sqlite3_stmt* statement, int column) {
    const std::optional<std::int32_t> minMean = ColumnInt32(statement, column);
    if (!minMean) return std::nullopt;
    return lab::Norm{*minMean, ColumnInt32(statement, column + 1)};
}

std::string EntrySelect(EntryShape shape) {
    switch (shape) {
    case EntryShape::Plain: break;
    case EntryShape::Lab: return std::string(kPlainColumns) + kLabColumns + kLabTables;
    case EntryShape::Current: return std::string(kPlainColumns) + kLabColumns + kChangeColumn + kLabTables;
    }
    return std::string(kPlainColumns) + " FROM tests t";
}

namespace {
bool Prepares(sqlite3* db, EntryShape shape) {
    sqlite3_stmt* probe = nullptr;
    // Preparing fails when a table or column in the query is absent; the statement is never
    // stepped, so no row is read.
    const bool has =
        sqlite3_prepare_v2(db, (EntrySelect(shape) + " LIMIT 0").c_str(), -1, &probe, nullptr) == SQLITE_OK;
    sqlite3_finalize(probe);
    return has;
}
}  // namespace

EntryShape ShapeOf(sqlite3* db) {
    // Newest first: a database with the change counter also satisfies the Lab query and would pass
    // for Lab.
    if (Prepares(db, EntryShape::Current)) return EntryShape::Current;
    return Prepares(db, EntryShape::Lab) ? EntryShape::Lab : EntryShape::Plain;
}

bool HasLabColumns(sqlite3* db) { return Prepares(db, EntryShape::Lab); }

bool ReadEntry(sqlite3_stmt* statement, EntryShape shape, JournalEntry& entry) {
    const std::int64_t number = sqlite3_column_int64(statement, 2);
    const void* blob = sqlite3_column_blob(statement, 3);
    // Tested before entry is touched, so a refused row leaves the caller's value as it was; the
    // exact size also bounds the copy below.
    if (number < 0 || number > 0xFFFF || blob == nullptr ||
        sqlite3_column_bytes(statement, 3) != int(report::RecordSize))
        return false;
    entry = JournalEntry{};
    entry.apparatus = Text(statement, 0);
    entry.serial = Text(statement, 1);
    entry.testNumber = std::uint16_t(number);
    std::copy_n(static_cast<const std::uint8_t*>(blob), report::RecordSize, entry.record.bytes.begin());
    entry.firstSeen = sqlite3_column_int64(statement, 4);
    entry.lastChanged = sqlite3_column_int64(statement, 5);
    entry.seenFrom = sqlite3_column_int(statement, 6) == int(FirstSeenFrom::Running) ? FirstSeenFrom::Running
                                                                                      : FirstSeenFrom::Archive;
    entry.sample = Text(statement, 7);
    entry.note = Text(statement, 8);
    entry.rowId = sqlite3_column_int64(statement, 9);
    if (shape == EntryShape::Plain) return true;
    lab::TestContext& c = entry.lab;
    c.object = Text(statement, kFirstLab);
    // An empty name stands for no object joined, and the norm then stays none.
    if (!c.object.empty()) c.objectNorm = ColumnNorm(statement, kFirstLab + 1);
    c.method = Text(statement, kFirstLab + 3);
    if (!c.method.empty()) {
        c.methodNorm = ColumnNorm(statement, kFirstLab + 4);
        c.methodValidity = {ColumnInt32(statement, kFirstLab + 6), ColumnInt32(statement, kFirstLab + 7)};
    }
    c.operatorName = Text(statement, kFirstLab + 8);
    c.temperatureTenths = ColumnInt32(statement, kFirstLab + 9);
    if (shape == EntryShape::Current) entry.change = sqlite3_column_int64(statement, kChange);
    return true;
}
