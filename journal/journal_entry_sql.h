// How every read of tests (the journal's own, the paged list's, an object's
// tests) selects a row and makes a JournalEntry of it, so that each fills
// the same fields, the lab's included.  Internal to journal/.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "journal/journal_entry.h"

struct sqlite3;
struct sqlite3_stmt;

// Which of a test's columns a file holds: a journal of an earlier version,
// read where it cannot be upgraded, lacks the newer ones.
enum class EntryShape : std::uint8_t {
    Plain,    // no lab columns (version 3 and earlier)
    Lab,      // the lab's columns, no change counter (version 4)
    Current,  // the lab's columns and the change counter
};
EntryShape ShapeOf(sqlite3* db);

// "SELECT <the columns> FROM tests t ..." to which a WHERE or ORDER BY is
// appended; from Lab on, the lab's columns and the object and method they
// name; Current adds the change counter.
std::string EntrySelect(EntryShape shape);

// Whether the file holds the lab's columns.
bool HasLabColumns(sqlite3* db);

// An integer column as a 32-bit value; NULL, or a value a foreign tool made
// too large, as none.
std::optional<std::int32_t> ColumnInt32(sqlite3_stmt* statement, int column);
// A norm kept as two columns from `column` on (minimum mean, maximum
// coefficient); none when the first is NULL.
std::optional<lab::Norm> ColumnNorm(sqlite3_stmt* statement, int column);

// The row `statement` (made from EntrySelect(shape)) stands on, into
// `entry` (replaced).  False for a row a foreign tool left malformed.
bool ReadEntry(sqlite3_stmt* statement, EntryShape shape, JournalEntry& entry);
