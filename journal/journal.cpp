#include "journal/journal.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "journal/civil_time.h"
#include "journal/journal_entry_sql.h"
#include "journal/journal_identity.h"
#include "journal/journal_lab_values.h"
#include "journal/journal_rows.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTestNumbers = 65536;
// How long a statement waits for another program holding the file.
constexpr int kBusyMilliseconds = 4;
// How often Flush tries again to open a journal that was locked, full, read
// only or moved.
constexpr std::int64_t kRetrySeconds = 5;
// The longest one call may hold the window thread in SQLite.  Loading every
// row of a large journal gets more.
constexpr std::int64_t kStatementBudgetMs = 2000;
constexpr std::int64_t kLoadBudgetMs = 30000;
// The integrity check at open reads every page: a journal of a million rows
// (200 MB) takes about half a second natively and more than the statement
// budget through Wine's file reads.  Its time grows with the file only (no
// trigger or view runs in it).
constexpr std::int64_t kCheckBudgetMs = 30000;
// How far one write may grow the file, and how large its log may stay.
constexpr std::int64_t kGrowthBytes = 64 << 20;
constexpr std::int64_t kLogLimitBytes = 16 << 20;

// Beside a journal started after a damaged one was set aside, until that
// journal is once opened intact.
constexpr const char* kSetAsideMarker = ".set-aside";

// The tables as this program makes them, and as SQLite keeps their text in
// sqlite_schema; the schema check compares with exactly these.
constexpr const char* kTestsTable =
    "CREATE TABLE tests("
    " id INTEGER PRIMARY KEY,"
    " apparatus TEXT NOT NULL,"
    " serial TEXT NOT NULL,"
    " test_number INTEGER NOT NULL CHECK(test_number BETWEEN 0 AND 65535),"
    " record BLOB NOT NULL CHECK(length(record) = 16),"
    " first_seen INTEGER NOT NULL,"
    " seen_from INTEGER NOT NULL,"
    " last_changed INTEGER NOT NULL,"
    " sample TEXT NOT NULL DEFAULT '',"
    " note TEXT NOT NULL DEFAULT '')";
constexpr const char* kTestsIndex = "CREATE INDEX tests_by_number ON tests(test_number)";
// Version 1: one row per apparatus and number.
constexpr const char* kTestsTableV1 =
    "CREATE TABLE tests("
    " apparatus TEXT NOT NULL,"
    " serial TEXT NOT NULL,"
    " test_number INTEGER NOT NULL CHECK(test_number BETWEEN 0 AND 65535),"
    " record BLOB NOT NULL CHECK(length(record) = 16),"
    " first_seen INTEGER NOT NULL,"
    " seen_from INTEGER NOT NULL,"
    " last_changed INTEGER NOT NULL,"
    " sample TEXT NOT NULL DEFAULT '',"
    " note TEXT NOT NULL DEFAULT '',"
    " PRIMARY KEY(apparatus, serial, test_number))";
// Version 3: the keys the journal window sorts by, kept beside each row
// (the sample folded to lower case, the figures computed from the record)
// and an index for each, so that a sorted list is read in order, a page at
// a time.  Added to the version 2 table, as SQLite keeps the text of the
// columns added.
constexpr const char* kSortColumns[] = {
    "sample_folded TEXT NOT NULL DEFAULT ''",
    "figure_count INTEGER NOT NULL DEFAULT 0",
    "figure_mean INTEGER NOT NULL DEFAULT -1",
    "figure_error INTEGER NOT NULL DEFAULT -1",
    "figure_coefficient INTEGER NOT NULL DEFAULT -1",
    "figure_max_voltage INTEGER NOT NULL DEFAULT 0",
    "figure_rate INTEGER NOT NULL DEFAULT 0",
};
constexpr const char* kTestsTableV3 =
    "CREATE TABLE tests("
    " id INTEGER PRIMARY KEY,"
    " apparatus TEXT NOT NULL,"
    " serial TEXT NOT NULL,"
    " test_number INTEGER NOT NULL CHECK(test_number BETWEEN 0 AND 65535),"
    " record BLOB NOT NULL CHECK(length(record) = 16),"
    " first_seen INTEGER NOT NULL,"
    " seen_from INTEGER NOT NULL,"
    " last_changed INTEGER NOT NULL,"
    " sample TEXT NOT NULL DEFAULT '',"
    " note TEXT NOT NULL DEFAULT '', sample_folded TEXT NOT NULL DEFAULT '', figure_count INTEGER NOT NULL DEFAULT 0,"
    " figure_mean INTEGER NOT NULL DEFAULT -1, figure_error INTEGER NOT NULL DEFAULT -1,"
    " figure_coefficient INTEGER NOT NULL DEFAULT -1, figure_max_voltage INTEGER NOT NULL DEFAULT 0,"
    " figure_rate INTEGER NOT NULL DEFAULT 0)";
constexpr const char* kSortIndexes[] = {
    "CREATE INDEX tests_by_first_seen ON tests(first_seen, test_number)",
    "CREATE INDEX tests_by_sample ON tests(sample_folded, test_number)",
    "CREATE INDEX tests_by_count ON tests(figure_count, test_number)",
    "CREATE INDEX tests_by_mean ON tests(figure_mean, test_number)",
    "CREATE INDEX tests_by_error ON tests(figure_error, test_number)",
    "CREATE INDEX tests_by_coefficient ON tests(figure_coefficient, test_number)",
    "CREATE INDEX tests_by_max_voltage ON tests(figure_max_voltage, test_number)",
    "CREATE INDEX tests_by_rate ON tests(figure_rate, test_number)",
};
constexpr const char* kSortIndexNames[] = {
    "tests_by_first_seen", "tests_by_sample", "tests_by_count", "tests_by_mean",
    "tests_by_error", "tests_by_coefficient", "tests_by_max_voltage", "tests_by_rate",
};
static_assert(std::size(kSortIndexes) == std::size(kSortIndexNames));
// The keys of one row, in the order of kSortColumns, as ?2..?8 with the id as ?1.
constexpr const char* kSetSortKeys =
    "UPDATE tests SET sample_folded = ?2, figure_count = ?3, figure_mean = ?4, figure_error = ?5,"
    " figure_coefficient = ?6, figure_max_voltage = ?7, figure_rate = ?8 WHERE id = ?1";
constexpr JournalColumn kFigureColumns[] = {JournalColumn::Count, JournalColumn::Mean, JournalColumn::Error,
                                            JournalColumn::Coefficient, JournalColumn::MaxVoltage,
                                            JournalColumn::Rate};

constexpr const char* kSettingsTable = "CREATE TABLE settings(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)";

// Version 4: the lab's registers (its objects and methods, the operators
// seen) and, beside each test, what the lab assigned it.  The columns are
// added to the version 3 table, as SQLite keeps the text of the columns
// added; a test refers to its object and method by id, and neither is ever
// deleted (retired instead), so a test keeps them.
constexpr const char* kObjectsTable =
    "CREATE TABLE objects("
    " id INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL UNIQUE CHECK(length(name) > 0),"
    " kind TEXT NOT NULL DEFAULT '',"
    " place TEXT NOT NULL DEFAULT '',"
    " serial TEXT NOT NULL DEFAULT '',"
    " voltage_class INTEGER,"
    " norm_min_mean INTEGER,"
    " norm_max_cv INTEGER CHECK(norm_max_cv IS NULL OR norm_min_mean IS NOT NULL),"
    " retired INTEGER NOT NULL DEFAULT 0 CHECK(retired IN (0, 1)),"
    " last_changed INTEGER NOT NULL)";
constexpr const char* kMethodsTable =
    "CREATE TABLE methods("
    " id INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL UNIQUE CHECK(length(name) > 0),"
    " setup_a INTEGER NOT NULL CHECK(setup_a BETWEEN 0 AND 255),"
    " setup_b INTEGER NOT NULL CHECK(setup_b BETWEEN 0 AND 255),"
    " valid_max_cv INTEGER,"
    " valid_max_range INTEGER,"
    " norm_min_mean INTEGER,"
    " norm_max_cv INTEGER CHECK(norm_max_cv IS NULL OR norm_min_mean IS NOT NULL),"
    " retired INTEGER NOT NULL DEFAULT 0 CHECK(retired IN (0, 1)),"
    " last_changed INTEGER NOT NULL)";
// The operators' names as typed, with when each was last recorded.
constexpr const char* kOperatorsTable =
    "CREATE TABLE operators(name TEXT PRIMARY KEY NOT NULL, last_used INTEGER NOT NULL)";
constexpr const char* kLabColumns[] = {
    "object_id INTEGER REFERENCES objects(id)",
    "method_id INTEGER REFERENCES methods(id)",
    "operator TEXT",
    "temperature INTEGER",
};
constexpr const char* kTestsTableV4 =
    "CREATE TABLE tests("
    " id INTEGER PRIMARY KEY,"
    " apparatus TEXT NOT NULL,"
    " serial TEXT NOT NULL,"
    " test_number INTEGER NOT NULL CHECK(test_number BETWEEN 0 AND 65535),"
    " record BLOB NOT NULL CHECK(length(record) = 16),"
    " first_seen INTEGER NOT NULL,"
    " seen_from INTEGER NOT NULL,"
    " last_changed INTEGER NOT NULL,"
    " sample TEXT NOT NULL DEFAULT '',"
    " note TEXT NOT NULL DEFAULT '', sample_folded TEXT NOT NULL DEFAULT '', figure_count INTEGER NOT NULL DEFAULT 0,"
    " figure_mean INTEGER NOT NULL DEFAULT -1, figure_error INTEGER NOT NULL DEFAULT -1,"
    " figure_coefficient INTEGER NOT NULL DEFAULT -1, figure_max_voltage INTEGER NOT NULL DEFAULT 0,"
    " figure_rate INTEGER NOT NULL DEFAULT 0, object_id INTEGER REFERENCES objects(id),"
    " method_id INTEGER REFERENCES methods(id), operator TEXT, temperature INTEGER)";
// An object's tests in the order they were first seen, found without a scan.
constexpr const char* kTestsByObjectIndex = "CREATE INDEX tests_by_object ON tests(object_id, first_seen)";

// Version 5: a change counter on the tests and on the registers' rows.
// Every write to a row sets it to one more than the highest in its table, in
// the write's own transaction, so the rows in its order are the changes in
// the order they were made, whatever the clock did: the outbox to the lab
// database reads them after the last one the server took.  Added to the
// version 4 tables, as SQLite keeps the text of the columns added.
constexpr const char* kChangeColumn = "change_seq INTEGER NOT NULL DEFAULT 0";
constexpr const char* kChangeTables[] = {"tests", "objects", "methods"};
constexpr const char* kChangeIndexes[] = {
    "CREATE INDEX tests_by_change ON tests(change_seq)",
    "CREATE INDEX objects_by_change ON objects(change_seq)",
    "CREATE INDEX methods_by_change ON methods(change_seq)",
};
static_assert(std::size(kChangeTables) == std::size(kChangeIndexes));
constexpr const char* kTestsTableV5 =
    "CREATE TABLE tests("
    " id INTEGER PRIMARY KEY,"
    " apparatus TEXT NOT NULL,"
    " serial TEXT NOT NULL,"
    " test_number INTEGER NOT NULL CHECK(test_number BETWEEN 0 AND 65535),"
    " record BLOB NOT NULL CHECK(length(record) = 16),"
    " first_seen INTEGER NOT NULL,"
    " seen_from INTEGER NOT NULL,"
    " last_changed INTEGER NOT NULL,"
    " sample TEXT NOT NULL DEFAULT '',"
    " note TEXT NOT NULL DEFAULT '', sample_folded TEXT NOT NULL DEFAULT '', figure_count INTEGER NOT NULL DEFAULT 0,"
    " figure_mean INTEGER NOT NULL DEFAULT -1, figure_error INTEGER NOT NULL DEFAULT -1,"
    " figure_coefficient INTEGER NOT NULL DEFAULT -1, figure_max_voltage INTEGER NOT NULL DEFAULT 0,"
    " figure_rate INTEGER NOT NULL DEFAULT 0, object_id INTEGER REFERENCES objects(id),"
    " method_id INTEGER REFERENCES methods(id), operator TEXT, temperature INTEGER,"
    " change_seq INTEGER NOT NULL DEFAULT 0)";
constexpr const char* kObjectsTableV5 =
    "CREATE TABLE objects("
    " id INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL UNIQUE CHECK(length(name) > 0),"
    " kind TEXT NOT NULL DEFAULT '',"
    " place TEXT NOT NULL DEFAULT '',"
    " serial TEXT NOT NULL DEFAULT '',"
    " voltage_class INTEGER,"
    " norm_min_mean INTEGER,"
    " norm_max_cv INTEGER CHECK(norm_max_cv IS NULL OR norm_min_mean IS NOT NULL),"
    " retired INTEGER NOT NULL DEFAULT 0 CHECK(retired IN (0, 1)),"
    " last_changed INTEGER NOT NULL, change_seq INTEGER NOT NULL DEFAULT 0)";
constexpr const char* kMethodsTableV5 =
    "CREATE TABLE methods("
    " id INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL UNIQUE CHECK(length(name) > 0),"
    " setup_a INTEGER NOT NULL CHECK(setup_a BETWEEN 0 AND 255),"
    " setup_b INTEGER NOT NULL CHECK(setup_b BETWEEN 0 AND 255),"
    " valid_max_cv INTEGER,"
    " valid_max_range INTEGER,"
    " norm_min_mean INTEGER,"
    " norm_max_cv INTEGER CHECK(norm_max_cv IS NULL OR norm_min_mean IS NOT NULL),"
    " retired INTEGER NOT NULL DEFAULT 0 CHECK(retired IN (0, 1)),"
    " last_changed INTEGER NOT NULL, change_seq INTEGER NOT NULL DEFAULT 0)";
// The value a write gives the row it writes in `table`.
#define ZELT_NEXT_CHANGE(table) "(SELECT ifnull(max(change_seq), 0) + 1 FROM " table ")"

constexpr const char* kInsert =
    "INSERT INTO tests(apparatus, serial, test_number, record, first_seen, seen_from, last_changed,"
    " figure_count, figure_mean, figure_error, figure_coefficient, figure_max_voltage, figure_rate,"
    " operator, method_id, change_seq)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?5, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, " ZELT_NEXT_CHANGE("tests") ")";
constexpr int kInsertFigures = 7;  // the parameter of the first figure
constexpr int kInsertOperator = 13, kInsertMethodId = 14;
constexpr const char* kUpdate =
    "UPDATE tests SET record = ?2, last_changed = ?3, figure_count = ?4, figure_mean = ?5, figure_error = ?6,"
    " figure_coefficient = ?7, figure_max_voltage = ?8, figure_rate = ?9,"
    " change_seq = " ZELT_NEXT_CHANGE("tests") " WHERE id = ?1";
constexpr int kUpdateFigures = 4;
constexpr const char* kByNumber = "SELECT apparatus, serial, record, id FROM tests WHERE test_number = ?1 ORDER BY id";

// The objects a journal of each version may hold: type, name, text (null:
// an index SQLite makes itself).  Settings come with the first setting kept.
struct SchemaObject {
    const char* type;
    const char* name;
    const char* sql;
    bool required;
};
constexpr SchemaObject kObjectsV5[] = {
    {"table", "tests", kTestsTableV5, true},
    {"index", "tests_by_number", kTestsIndex, true},
    {"index", kSortIndexNames[0], kSortIndexes[0], true},
    {"index", kSortIndexNames[1], kSortIndexes[1], true},
    {"index", kSortIndexNames[2], kSortIndexes[2], true},
    {"index", kSortIndexNames[3], kSortIndexes[3], true},
    {"index", kSortIndexNames[4], kSortIndexes[4], true},
    {"index", kSortIndexNames[5], kSortIndexes[5], true},
    {"index", kSortIndexNames[6], kSortIndexes[6], true},
    {"index", kSortIndexNames[7], kSortIndexes[7], true},
    {"index", "tests_by_object", kTestsByObjectIndex, true},
    {"index", "tests_by_change", kChangeIndexes[0], true},
    {"table", "objects", kObjectsTableV5, true},
    {"index", "sqlite_autoindex_objects_1", nullptr, true},
    {"index", "objects_by_change", kChangeIndexes[1], true},
    {"table", "methods", kMethodsTableV5, true},
    {"index", "sqlite_autoindex_methods_1", nullptr, true},
    {"index", "methods_by_change", kChangeIndexes[2], true},
    {"table", "operators", kOperatorsTable, true},
    {"index", "sqlite_autoindex_operators_1", nullptr, true},
    {"table", "settings", kSettingsTable, false},
    {"index", "sqlite_autoindex_settings_1", nullptr, false},
};
constexpr SchemaObject kObjectsV4[] = {
    {"table", "tests", kTestsTableV4, true},
    {"index", "tests_by_number", kTestsIndex, true},
    {"index", kSortIndexNames[0], kSortIndexes[0], true},
    {"index", kSortIndexNames[1], kSortIndexes[1], true},
    {"index", kSortIndexNames[2], kSortIndexes[2], true},
    {"index", kSortIndexNames[3], kSortIndexes[3], true},
    {"index", kSortIndexNames[4], kSortIndexes[4], true},
    {"index", kSortIndexNames[5], kSortIndexes[5], true},
    {"index", kSortIndexNames[6], kSortIndexes[6], true},
    {"index", kSortIndexNames[7], kSortIndexes[7], true},
    {"index", "tests_by_object", kTestsByObjectIndex, true},
    {"table", "objects", kObjectsTable, true},
    {"index", "sqlite_autoindex_objects_1", nullptr, true},
    {"table", "methods", kMethodsTable, true},
    {"index", "sqlite_autoindex_methods_1", nullptr, true},
    {"table", "operators", kOperatorsTable, true},
    {"index", "sqlite_autoindex_operators_1", nullptr, true},
    {"table", "settings", kSettingsTable, false},
    {"index", "sqlite_autoindex_settings_1", nullptr, false},
};
constexpr SchemaObject kObjectsV3[] = {
    {"table", "tests", kTestsTableV3, true},
    {"index", "tests_by_number", kTestsIndex, true},
    {"index", kSortIndexNames[0], kSortIndexes[0], true},
    {"index", kSortIndexNames[1], kSortIndexes[1], true},
    {"index", kSortIndexNames[2], kSortIndexes[2], true},
    {"index", kSortIndexNames[3], kSortIndexes[3], true},
    {"index", kSortIndexNames[4], kSortIndexes[4], true},
    {"index", kSortIndexNames[5], kSortIndexes[5], true},
    {"index", kSortIndexNames[6], kSortIndexes[6], true},
    {"index", kSortIndexNames[7], kSortIndexes[7], true},
    {"table", "settings", kSettingsTable, false},
    {"index", "sqlite_autoindex_settings_1", nullptr, false},
};
static_assert(std::size(kObjectsV3) == std::size(kSortIndexes) + 4);
constexpr SchemaObject kObjectsV2[] = {
    {"table", "tests", kTestsTable, true},
    {"index", "tests_by_number", kTestsIndex, true},
    {"table", "settings", kSettingsTable, false},
    {"index", "sqlite_autoindex_settings_1", nullptr, false},
};
constexpr SchemaObject kObjectsV1[] = {
    {"table", "tests", kTestsTableV1, true},
    {"index", "sqlite_autoindex_tests_1", nullptr, true},
    {"table", "settings", kSettingsTable, false},
    {"index", "sqlite_autoindex_settings_1", nullptr, false},
};

// The u8string marks the bytes as UTF-8. From a plain char string, Windows would read them in the
// active code page and non-ASCII folder names would come out wrong.
fs::path PathOf(std::string_view utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::int64_t SteadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

using journal_lab::IsUtf8;

// Whether a file can be made in `folder`: the one reliable test on every
// platform (permission bits say nothing of Windows' access lists or of a
// read-only mount).  The probe has a name no earlier run used, so a file a
// killed run left proves nothing, and it is removed at once.
bool FolderWritable(const fs::path& folder) {
    std::error_code error;
    const std::string unique = std::to_string(SteadyNanoseconds()) + "-" +
                               std::to_string(reinterpret_cast<std::uintptr_t>(&error) & 0xFFFFFF);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const fs::path probe = folder / (".zelt-journal-probe-" + unique + "-" + std::to_string(attempt));
        if (fs::exists(probe, error)) continue;
        bool made = false;
        {
            std::ofstream out(probe, std::ios::binary);
            made = out.put('\0') && out.flush();
        }
        made = made && fs::is_regular_file(probe, error);
        fs::remove(probe, error);
        return made;
    }
    return false;
}

// Turns an SQLite result into a status. The low byte is the primary code, so an extended code such
// as 266 (10 + 256, a read error) is handled as SQLITE_IOERR. For the codes that do not tell a
// write-protected place from other trouble, the folder is tested by making a file in it, so this
// call can touch the disk.
JournalStatus Classify(int code, const fs::path& folder) {
    switch (code & 0xFF) {
    case SQLITE_OK: return JournalStatus::Ok;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return JournalStatus::Locked;
    case SQLITE_FULL: return JournalStatus::DiskFull;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return JournalStatus::Corrupt;
    case SQLITE_READONLY: return JournalStatus::ReadOnly;
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
        return FolderWritable(folder) ? JournalStatus::CannotOpen : JournalStatus::ReadOnly;
    default: return JournalStatus::CannotOpen;
    }
}

// Runs one statement that returns nothing of interest.
int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// The first column of the first row of `sql` as an integer.
int QueryInt(sqlite3* db, const char* sql, std::int64_t& value) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) {
            value = sqlite3_column_int64(statement, 0);
            rc = SQLITE_OK;
        } else if (rc == SQLITE_DONE) {
            // No row is a success with the value 0. On an error the caller's value stays as it
            // was.
            value = 0;
            rc = SQLITE_OK;
        }
    }
    // Finalizing a null statement does nothing, so a failed prepare can come through here too.
    sqlite3_finalize(statement);
    return rc;
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return p != nullptr ? std::string(p, std::size_t(sqlite3_column_bytes(statement, column))) : std::string();
}

// The URI of a file path (UTF-8), with `query` appended.
std::string FileUri(const std::string& path, const char* query) {
    std::string uri = "file:";
    std::string p = path;
#ifdef _WIN32
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p.size() >= 2 && p[1] == ':') uri += "/";
#endif
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : p) {
        if (c == '%' || c == '?' || c == '#' || c < 0x20) {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0xF];
        } else {
            uri += char(c);
        }
    }
    return uri + query;
}

// Ends a statement that runs past the journal's deadline.
int ProgressCheck(void* deadline) {
    return SteadyNanoseconds() > *static_cast<const std::int64_t*>(deadline) ? 1 : 0;
}

// Settings every connection gets before it reads anything of the file: the
// file may have been made by anyone.
void Harden(sqlite3* db, std::int64_t* deadline) {
    sqlite3_busy_timeout(db, kBusyMilliseconds);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // The journal has no trigger and no view: none may run.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
    sqlite3_progress_handler(db, 1000, &ProgressCheck, deadline);
}

struct Connection {
    sqlite3* db = nullptr;
    ~Connection() { sqlite3_close_v2(db); }
    int Open(const std::string& uri, int flags, std::int64_t* deadline) {
        const int rc = sqlite3_open_v2(uri.c_str(), &db, flags | SQLITE_OPEN_URI | SQLITE_OPEN_EXRESCODE, nullptr);
        if (db != nullptr) Harden(db, deadline);
        return rc;
    }
    std::string Message() const { return db != nullptr ? sqlite3_errmsg(db) : "out of memory"; }
};

// What an existing file is, read without writing to it.
enum class Kind {
    Missing,     // no file
    Empty,       // no bytes, or an SQLite file with nothing in it
    Journal,     // this program's journal, intact
    OlderJournal,
    StaleLog,    // intact, but the write-ahead log beside it belongs elsewhere
    Damaged,     // this program's journal, failing its integrity check
    Foreign,     // anything else
    Newer,
    Unreadable,  // could not be read now (locked, permissions)
};

std::uint32_t BigEndian32(const char* p) {
    return std::uint32_t(std::uint8_t(p[0])) << 24 | std::uint32_t(std::uint8_t(p[1])) << 16 |
           std::uint32_t(std::uint8_t(p[2])) << 8 | std::uint32_t(std::uint8_t(p[3]));
}

// Whether sqlite_schema holds exactly the objects of `version`, each with
// the program's own text; `detail` names the first that is not.
int CheckSchema(sqlite3* db, std::int64_t version, std::string& detail, bool& matches) {
    const SchemaObject* begin = version == 1   ? std::begin(kObjectsV1)
                                : version == 2 ? std::begin(kObjectsV2)
                                : version == 3 ? std::begin(kObjectsV3)
                                : version == 4 ? std::begin(kObjectsV4)
                                               : std::begin(kObjectsV5);
    const SchemaObject* end = version == 1   ? std::end(kObjectsV1)
                              : version == 2 ? std::end(kObjectsV2)
                              : version == 3 ? std::end(kObjectsV3)
                              : version == 4 ? std::end(kObjectsV4)
                                             : std::end(kObjectsV5);
    std::vector<bool> seen(std::size_t(end - begin), false);
    matches = true;
    sqlite3_stmt* select = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT type, name, sql FROM sqlite_schema", -1, &select, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(select)) == SQLITE_ROW) {
        rc = SQLITE_OK;
        const std::string type = ColumnText(select, 0), name = ColumnText(select, 1);
        const bool hasSql = sqlite3_column_type(select, 2) != SQLITE_NULL;
        const std::string sql = ColumnText(select, 2);
        const SchemaObject* found = std::find_if(begin, end, [&](const SchemaObject& o) {
            return type == o.type && name == o.name && (o.sql == nullptr ? !hasSql : hasSql && sql == o.sql);
        });
        if (found == end) {
            if (matches) detail = type + " " + name;
            matches = false;
        } else {
            seen[std::size_t(found - begin)] = true;
        }
    }
    sqlite3_finalize(select);
    if (rc != SQLITE_DONE) return rc;
    for (const SchemaObject* o = begin; o != end; ++o)
        if (o->required && !seen[std::size_t(o - begin)] && matches) {
            detail = std::string("no ") + o->type + " " + o->name;
            matches = false;
        }
    return SQLITE_OK;
}

// Whether every row of the file alone (`alone`) is in the file read with its
// log (`withLog`) under the same id, number and first-seen time.
int LogContinuesFile(sqlite3* alone, sqlite3* withLog, bool& continues) {
    constexpr const char* kRows = "SELECT rowid, test_number, first_seen FROM tests ORDER BY rowid";
    sqlite3_stmt* a = nullptr;
    sqlite3_stmt* b = nullptr;
    int rc = sqlite3_prepare_v2(alone, kRows, -1, &a, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(withLog, kRows, -1, &b, nullptr);
    continues = true;
    int rb = SQLITE_ROW;
    if (rc == SQLITE_OK) rb = sqlite3_step(b);
    while (rc == SQLITE_OK && continues && (rc = sqlite3_step(a)) == SQLITE_ROW) {
        rc = SQLITE_OK;
        const std::int64_t id = sqlite3_column_int64(a, 0);
        while (rb == SQLITE_ROW && sqlite3_column_int64(b, 0) < id) rb = sqlite3_step(b);
        continues = rb == SQLITE_ROW && sqlite3_column_int64(b, 0) == id &&
                    sqlite3_column_int64(b, 1) == sqlite3_column_int64(a, 1) &&
                    sqlite3_column_int64(b, 2) == sqlite3_column_int64(a, 2);
    }
    if (rc == SQLITE_DONE || (rc == SQLITE_OK && !continues)) rc = SQLITE_OK;
    if (rb != SQLITE_ROW && rb != SQLITE_DONE) rc = rb;
    sqlite3_finalize(a);
    sqlite3_finalize(b);
    return rc;
}

// Runs SQLite's quick check on `db`: intact or not.
int QuickCheck(sqlite3* db, bool& intact) {
    sqlite3_stmt* check = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr);
    intact = false;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(check);
        if (rc == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
            intact = text != nullptr && std::string_view(text) == "ok";
            rc = SQLITE_OK;
        }
    }
    const int finalized = sqlite3_finalize(check);
    return rc != SQLITE_OK ? rc : finalized;
}

bool LogBeside(const std::string& path) {
    std::error_code error;
    return fs::exists(PathOf(path + "-wal"), error);
}

// What the file at `path` is.  Reads only: the header from the bytes, the
// rest through a read-only connection (an immutable one when no log is
// beside it, so that nothing is created next to it).
Kind Inspect(const std::string& path, std::int64_t* deadline, int& code, std::string& detail) {
    code = SQLITE_OK;
    std::error_code error;
    const fs::path file = PathOf(path);
    if (!fs::exists(file, error)) return error ? Kind::Unreadable : Kind::Missing;
    if (!fs::is_regular_file(file, error)) {
        detail = "not a regular file";
        return Kind::Foreign;
    }
    const auto size = fs::file_size(file, error);
    if (error) return Kind::Unreadable;
    if (size == 0) return Kind::Empty;
    char header[100] = {};
    {
        std::ifstream in(file, std::ios::binary);
        if (!in) return Kind::Unreadable;
        in.read(header, sizeof header);
        if (in.gcount() != sizeof header || std::string_view(header, 16) != std::string_view("SQLite format 3\0", 16)) {
            detail = "not an SQLite database";
            return Kind::Foreign;
        }
    }
    // The header as the file holds it; the log beside it may hold a newer one.
    const bool ownHeader = BigEndian32(header + 68) == Journal::kApplicationId;
    const bool log = LogBeside(path);
    Connection c;
    code = c.Open(FileUri(path, log ? "?mode=ro" : "?immutable=1"), SQLITE_OPEN_READONLY, deadline);
    std::int64_t applicationId = 0, version = 0, objects = 0;
    if (code == SQLITE_OK) code = QueryInt(c.db, "PRAGMA application_id", applicationId);
    if (code == SQLITE_OK) code = QueryInt(c.db, "PRAGMA user_version", version);
    if (code == SQLITE_OK) code = QueryInt(c.db, "SELECT count(*) FROM sqlite_schema", objects);
    const int failed = code & 0xFF;
    if (code != SQLITE_OK && failed != SQLITE_CORRUPT && failed != SQLITE_NOTADB) {
        detail = c.Message();
        return Kind::Unreadable;
    }
    if (code != SQLITE_OK || std::uint32_t(applicationId) != Journal::kApplicationId) {
        if (code == SQLITE_OK && applicationId == 0 && version == 0 && objects == 0) return Kind::Empty;
        // Only a file that says it is the program's journal counts as a
        // damaged one; anything else is someone else's.
        detail = code != SQLITE_OK ? c.Message() : "application id " + std::to_string(applicationId);
        if (code != SQLITE_OK && ownHeader) {
            code = SQLITE_CORRUPT;
            return Kind::Damaged;
        }
        code = SQLITE_OK;
        return Kind::Foreign;
    }
    if (version > Journal::kSchemaVersion) return Kind::Newer;

    bool matches = false, intact = false;
    code = CheckSchema(c.db, version, detail, matches);
    if (code == SQLITE_OK && !matches) return Kind::Foreign;
    *deadline = SteadyNanoseconds() + kCheckBudgetMs * 1000000;
    if (code == SQLITE_OK) code = QuickCheck(c.db, intact);
    const int primary = code & 0xFF;
    if (code != SQLITE_OK && primary != SQLITE_CORRUPT && primary != SQLITE_NOTADB) {
        detail = c.Message();
        return Kind::Unreadable;
    }
    if (code == SQLITE_OK && intact && log) {
        // A log of this file only adds rows and changes their records and
        // texts: one that loses a row of the file, or changes its number or
        // first sight, came from another file (copied or renamed over it).
        Connection alone;
        bool aloneMatches = false;
        std::string ignored;
        if (alone.Open(FileUri(path, "?immutable=1"), SQLITE_OPEN_READONLY, deadline) == SQLITE_OK &&
            CheckSchema(alone.db, version, ignored, aloneMatches) == SQLITE_OK && aloneMatches) {
            bool continues = false;
            if (LogContinuesFile(alone.db, c.db, continues) == SQLITE_OK && !continues) {
                detail = "the write-ahead log belongs to another file";
                return Kind::StaleLog;
            }
        }
    }
    if (code == SQLITE_OK && intact) return version < Journal::kSchemaVersion ? Kind::OlderJournal : Kind::Journal;
    detail = code != SQLITE_OK ? c.Message() : "integrity check failed";
    code = SQLITE_CORRUPT;
    if (log) {
        // The file alone may be intact: the log beside it came from another
        // file (one copied or renamed over it).
        Connection alone;
        bool aloneIntact = false, aloneMatches = false;
        std::string ignored;
        if (alone.Open(FileUri(path, "?immutable=1"), SQLITE_OPEN_READONLY, deadline) == SQLITE_OK &&
            CheckSchema(alone.db, version, ignored, aloneMatches) == SQLITE_OK && aloneMatches &&
            QuickCheck(alone.db, aloneIntact) == SQLITE_OK && aloneIntact) {
            code = SQLITE_OK;
            return Kind::StaleLog;
        }
    }
    return Kind::Damaged;
}

std::string Stamp(std::int64_t now) {
    CivilTime utc;
    if (!ToCivil(now, utc)) utc = {};
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", utc.year, utc.month, utc.day, utc.hour,
                  utc.minute, utc.second);
    return stamp;
}

// `base`, or base-2, base-3 ... : the first name not taken (with its log).
std::string FreeName(const std::string& base) {
    std::error_code error;
    std::string candidate = base;
    for (int n = 2; fs::exists(PathOf(candidate), error) || fs::exists(PathOf(candidate + "-wal"), error); ++n) {
        if (n > 100) return {};
        candidate = base + "-" + std::to_string(n);
    }
    return candidate;
}

// Renames `path` and its log and index (`suffixes`) to `to`.
bool RenameWith(const std::string& path, const std::string& to, std::initializer_list<const char*> suffixes) {
    std::error_code error;
    for (const char* suffix : suffixes) {
        if (fs::exists(PathOf(path + suffix), error)) {
            fs::rename(PathOf(path + suffix), PathOf(to + suffix), error);
            if (error) return false;
        }
    }
    return true;
}

// Copies the journal beside itself (VACUUM INTO: a consistent copy, log
// included) before its tables are upgraded.
int BackUp(sqlite3* db, const std::string& path, std::int64_t version, std::string& backup) {
    backup = FreeName(path + ".v" + std::to_string(version) + "-backup");
    if (backup.empty()) return SQLITE_CANTOPEN;
    sqlite3_stmt* vacuum = nullptr;
    int rc = sqlite3_prepare_v2(db, "VACUUM INTO ?1", -1, &vacuum, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(vacuum, 1, backup.c_str(), -1, SQLITE_TRANSIENT);
        rc = sqlite3_step(vacuum);
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    sqlite3_finalize(vacuum);
    if (rc != SQLITE_OK) backup.clear();
    return rc;
}

// Binds the figure keys of `record`, in the order of kFigureColumns, from parameter `first` on.
void BindFigures(sqlite3_stmt* statement, int first, const ArchiveRecord& record) {
    for (JournalColumn column : kFigureColumns) sqlite3_bind_int64(statement, first++, FigureKey(record, column));
}

// Binds the sort keys of `record` and `sample` to a statement of kSetSortKeys' parameters.
void BindSortKeys(sqlite3_stmt* statement, const ArchiveRecord& record, std::string_view sample) {
    const std::string folded = FoldedText(sample);
    sqlite3_bind_text64(statement, 2, folded.data(), folded.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    BindFigures(statement, 3, record);
}

// The version 2 table to version 3: the key columns, each row's keys, the indexes.
int AddSortKeys(sqlite3* db) {
    int rc = SQLITE_OK;
    for (const char* column : kSortColumns)
        if (rc == SQLITE_OK) rc = Exec(db, (std::string("ALTER TABLE tests ADD COLUMN ") + column).c_str());
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* update = nullptr;
    if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, "SELECT id, record, sample FROM tests", -1, &select, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, kSetSortKeys, -1, &update, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(select)) == SQLITE_ROW) {
        ArchiveRecord record;
        record.bytes.fill(0xFF);
        const void* blob = sqlite3_column_blob(select, 1);
        if (blob != nullptr && sqlite3_column_bytes(select, 1) == int(report::RecordSize))
            std::copy_n(static_cast<const std::uint8_t*>(blob), report::RecordSize, record.bytes.begin());
        sqlite3_bind_int64(update, 1, sqlite3_column_int64(select, 0));
        BindSortKeys(update, record, ColumnText(select, 2));
        rc = sqlite3_step(update);
        rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
        sqlite3_reset(update);
    }
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
    sqlite3_finalize(select);
    sqlite3_finalize(update);
    for (const char* index : kSortIndexes)
        if (rc == SQLITE_OK) rc = Exec(db, index);
    return rc;
}

// The version 3 tables to version 4: the lab's registers, its columns
// beside each test (empty for the tests there already), their index.
int AddLabTables(sqlite3* db) {
    int rc = SQLITE_OK;
    for (const char* sql : {kObjectsTable, kMethodsTable, kOperatorsTable})
        if (rc == SQLITE_OK) rc = Exec(db, sql);
    for (const char* column : kLabColumns)
        if (rc == SQLITE_OK) rc = Exec(db, (std::string("ALTER TABLE tests ADD COLUMN ") + column).c_str());
    if (rc == SQLITE_OK) rc = Exec(db, kTestsByObjectIndex);
    return rc;
}

// The version 4 tables to version 5: the change counters, the rows there
// already numbered in the order they last changed (ties by id), and their
// indexes.
int AddChangeCounters(sqlite3* db) {
    int rc = SQLITE_OK;
    for (const char* table : kChangeTables) {
        const std::string name = table;
        if (rc == SQLITE_OK) rc = Exec(db, ("ALTER TABLE " + name + " ADD COLUMN " + kChangeColumn).c_str());
        if (rc == SQLITE_OK)
            rc = Exec(db, ("UPDATE " + name + " SET change_seq = numbered.n FROM (SELECT id, row_number() OVER"
                           " (ORDER BY last_changed, id) AS n FROM " + name + ") AS numbered"
                           " WHERE numbered.id = " + name + ".id").c_str());
    }
    for (const char* index : kChangeIndexes)
        if (rc == SQLITE_OK) rc = Exec(db, index);
    return rc;
}

// Records that `name` operated at `time`: a new name, or a later use.
int NoteOperator(sqlite3* db, const std::string& name, std::int64_t time) {
    sqlite3_stmt* upsert = nullptr;
    int rc = sqlite3_prepare_v2(db,
                                "INSERT INTO operators(name, last_used) VALUES(?1, ?2)"
                                " ON CONFLICT(name) DO UPDATE SET last_used = max(last_used, excluded.last_used)",
                                -1, &upsert, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text64(upsert, 1, name.data(), name.size(), SQLITE_STATIC, SQLITE_UTF8);
        sqlite3_bind_int64(upsert, 2, time);
        rc = sqlite3_step(upsert);
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    sqlite3_finalize(upsert);
    return rc;
}

// The entries EntrySelect finds with `suffix` (a WHERE with ?1 bound to
// `key` when not 0, an ORDER BY), appended to `entries`; malformed rows are
// skipped.  A journal without the lab's columns is read without them.
int LoadEntries(sqlite3* db, const char* suffix, std::int64_t key, std::vector<JournalEntry>& entries) {
    const EntryShape shape = ShapeOf(db);
    sqlite3_stmt* select = nullptr;
    int code = sqlite3_prepare_v2(db, (EntrySelect(shape) + suffix).c_str(), -1, &select, nullptr);
    if (code == SQLITE_OK && key != 0) sqlite3_bind_int64(select, 1, key);
    JournalEntry entry;
    while (code == SQLITE_OK && (code = sqlite3_step(select)) == SQLITE_ROW) {
        code = SQLITE_OK;
        if (ReadEntry(select, shape, entry)) entries.push_back(std::move(entry));
    }
    sqlite3_finalize(select);
    if (code == SQLITE_DONE) return SQLITE_OK;
    entries.clear();
    return code;
}

void BindOptional(sqlite3_stmt* statement, int index, const std::optional<std::int32_t>& value) {
    if (value) sqlite3_bind_int(statement, index, *value);
    else sqlite3_bind_null(statement, index);
}

// A norm into two parameters from `index` on, as ColumnNorm reads it.
void BindNorm(sqlite3_stmt* statement, int index, const std::optional<lab::Norm>& norm) {
    BindOptional(statement, index, norm ? std::optional(norm->minMeanHundredths) : std::nullopt);
    BindOptional(statement, index + 1, norm ? norm->maxCoefficientPercent : std::nullopt);
}

void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

// Inserts (id 0, and sets `id`) or updates by id ?1 one row of a register,
// its other values bound by `bind`; `found` false when no row has the id.
template <typename Bind>
int SaveRegisterRow(sqlite3* db, const char* insert, const char* update, std::int64_t& id, bool& found,
                    const Bind& bind) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, id == 0 ? insert : update, -1, &statement, nullptr);
    found = true;
    if (rc == SQLITE_OK) {
        if (id != 0) sqlite3_bind_int64(statement, 1, id);
        bind(statement);
        rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE) {
            rc = SQLITE_OK;
            if (id == 0) id = sqlite3_last_insert_rowid(db);
            else found = sqlite3_changes(db) > 0;
        }
    }
    sqlite3_finalize(statement);
    return rc;
}

// A test carries its object's and method's names to the lab database and is
// judged there by their norms and rules: when one of them changes, its
// tests are written again (their change counter moved past every other
// row, one value for all of them, their ids keeping their order), so the
// outbox sends them with the new name and verdict.  `id` is the register
// row's id, or, with `byName`, its name.
int ResendTestsOf(sqlite3* db, const char* table, std::int64_t id, const std::string* byName) {
    const std::string column = std::string(table) == "objects" ? "object_id" : "method_id";
    const std::string which =
        byName ? "(SELECT id FROM " + std::string(table) + " WHERE name = ?1)" : std::string("?1");
    const std::string sql =
        "UPDATE tests SET change_seq = " ZELT_NEXT_CHANGE("tests") " WHERE " + column + " = " + which;
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    if (rc == SQLITE_OK) {
        if (byName) BindText(statement, 1, *byName);
        else sqlite3_bind_int64(statement, 1, id);
        rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    sqlite3_finalize(statement);
    return rc;
}

constexpr const char* kInsertObject =
    "INSERT INTO objects(name, kind, place, serial, voltage_class, norm_min_mean, norm_max_cv, retired,"
    " last_changed, change_seq) VALUES(?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, " ZELT_NEXT_CHANGE("objects") ")";
constexpr const char* kUpdateObject =
    "UPDATE objects SET name = ?2, kind = ?3, place = ?4, serial = ?5, voltage_class = ?6, norm_min_mean = ?7,"
    " norm_max_cv = ?8, retired = ?9, last_changed = ?10, change_seq = " ZELT_NEXT_CHANGE("objects") " WHERE id = ?1";
// The lab database's copy by name (Journal::TakeInObject): the row of the
// name keeps its id, and is replaced only by a copy whose change is not
// earlier than its own.
constexpr const char* kTakeInObject =
    "INSERT INTO objects(name, kind, place, serial, voltage_class, norm_min_mean, norm_max_cv, retired,"
    " last_changed, change_seq) VALUES(?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, " ZELT_NEXT_CHANGE("objects") ")"
    " ON CONFLICT(name) DO UPDATE SET kind = excluded.kind, place = excluded.place, serial = excluded.serial,"
    " voltage_class = excluded.voltage_class, norm_min_mean = excluded.norm_min_mean,"
    " norm_max_cv = excluded.norm_max_cv, retired = excluded.retired, last_changed = excluded.last_changed,"
    " change_seq = excluded.change_seq WHERE objects.last_changed <= excluded.last_changed";
constexpr const char* kSelectObjects =
    "SELECT id, name, kind, place, serial, voltage_class, norm_min_mean, norm_max_cv, retired, last_changed"
    " FROM objects ORDER BY name, id";
constexpr const char* kInsertMethod =
    "INSERT INTO methods(name, setup_a, setup_b, valid_max_cv, valid_max_range, norm_min_mean, norm_max_cv,"
    " retired, last_changed, change_seq) VALUES(?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, " ZELT_NEXT_CHANGE("methods") ")";
constexpr const char* kUpdateMethod =
    "UPDATE methods SET name = ?2, setup_a = ?3, setup_b = ?4, valid_max_cv = ?5, valid_max_range = ?6,"
    " norm_min_mean = ?7, norm_max_cv = ?8, retired = ?9, last_changed = ?10,"
    " change_seq = " ZELT_NEXT_CHANGE("methods") " WHERE id = ?1";
constexpr const char* kTakeInMethod =
    "INSERT INTO methods(name, setup_a, setup_b, valid_max_cv, valid_max_range, norm_min_mean, norm_max_cv,"
    " retired, last_changed, change_seq) VALUES(?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, " ZELT_NEXT_CHANGE("methods") ")"
    " ON CONFLICT(name) DO UPDATE SET setup_a = excluded.setup_a, setup_b = excluded.setup_b,"
    " valid_max_cv = excluded.valid_max_cv, valid_max_range = excluded.valid_max_range,"
    " norm_min_mean = excluded.norm_min_mean, norm_max_cv = excluded.norm_max_cv, retired = excluded.retired,"
    " last_changed = excluded.last_changed, change_seq = excluded.change_seq"
    " WHERE methods.last_changed <= excluded.last_changed";
constexpr const char* kSelectMethods =
    "SELECT id, name, setup_a, setup_b, valid_max_cv, valid_max_range, norm_min_mean, norm_max_cv, retired,"
    " last_changed FROM methods ORDER BY name, id";

// Every row of a register (`sql`), each made by `read`; rows a foreign tool
// left with a name that is not UTF-8 are skipped.  A journal of an earlier
// version, read where it cannot be upgraded, has none.
template <typename Row, typename Read>
int LoadRegister(sqlite3* db, const char* sql, std::vector<Row>& rows, const Read& read) {
    rows.clear();
    if (!HasLabColumns(db)) return SQLITE_OK;
    sqlite3_stmt* select = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &select, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(select)) == SQLITE_ROW) {
        rc = SQLITE_OK;
        Row row;
        row.id = sqlite3_column_int64(select, 0);
        row.name = ColumnText(select, 1);
        if (!IsUtf8(row.name)) continue;
        read(select, row);
        row.retired = sqlite3_column_int64(select, 8) != 0;
        row.lastChanged = sqlite3_column_int64(select, 9);
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(select);
    if (rc == SQLITE_DONE) return SQLITE_OK;
    rows.clear();
    return rc;
}

// From `version` to the current one in one transaction.  1 to 2: one row
// per test, with an id; rows keep their order.  2 to 3: the sort keys and
// their indexes.  3 to 4: the lab's tables and columns.  4 to 5: the
// change counters.
int Upgrade(sqlite3* db, std::int64_t version) {
    int rc = Exec(db, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return rc;
    if (version < 2) {
        rc = Exec(db, "ALTER TABLE tests RENAME TO tests_v1");
        if (rc == SQLITE_OK) rc = Exec(db, kTestsTable);
        if (rc == SQLITE_OK)
            rc = Exec(db,
                      "INSERT INTO tests(apparatus, serial, test_number, record, first_seen, seen_from, last_changed,"
                      " sample, note) SELECT apparatus, serial, test_number, record, first_seen, seen_from,"
                      " last_changed, sample, note FROM tests_v1 ORDER BY first_seen, rowid");
        if (rc == SQLITE_OK) rc = Exec(db, "DROP TABLE tests_v1");
        if (rc == SQLITE_OK) rc = Exec(db, kTestsIndex);
    }
    if (rc == SQLITE_OK && version < 3) rc = AddSortKeys(db);
    if (rc == SQLITE_OK && version < 4) rc = AddLabTables(db);
    if (rc == SQLITE_OK) rc = AddChangeCounters(db);
    if (rc == SQLITE_OK) rc = Exec(db, "PRAGMA user_version=5");
    return rc == SQLITE_OK ? Exec(db, "COMMIT") : (Exec(db, "ROLLBACK"), rc);
}

}  // namespace

std::string DamagedAsideName(const std::string& path, std::int64_t now) {
    return FreeName(path + ".corrupt-" + Stamp(now));
}

std::string_view JournalStatusText(JournalStatus status) {
    switch (status) {
    case JournalStatus::Ok: return "Журнал ведётся";
    case JournalStatus::Off: return "Журнал отключён";
    case JournalStatus::NoLocation: return "Журнал не ведётся: не найдена папка для журнала";
    case JournalStatus::Locked: return "Журнал занят другой программой";
    case JournalStatus::ReadOnly: return "Журнал не ведётся: файл или папка только для чтения";
    case JournalStatus::DiskFull: return "Журнал не ведётся: диск заполнен";
    case JournalStatus::Corrupt: return "Журнал не ведётся: файл журнала повреждён";
    case JournalStatus::Foreign: return "Журнал не ведётся: файл не является журналом этой программы";
    case JournalStatus::NewerVersion: return "Журнал не ведётся: файл создан более новой версией программы";
    case JournalStatus::CannotOpen: return "Журнал не ведётся: файл журнала не открывается";
    case JournalStatus::NotFound: return "Испытание не найдено в журнале";
    case JournalStatus::InvalidText: return "Недопустимые символы в тексте";
    case JournalStatus::Moved: return "Журнал не ведётся: файл журнала перемещён, заменён или удалён";
    case JournalStatus::NoFile: return "Файла журнала нет";
    case JournalStatus::NameTaken: return "Это название уже занято";
    case JournalStatus::InvalidValue: return "Недопустимое значение";
    }
    return "";
}

Journal::Journal() = default;

Journal::~Journal() { Close(); }

// Gives the calls below their time: every statement they run ends at the
// deadline (SQLITE_INTERRUPT), whatever a hostile file makes it do.
namespace {
struct Budget {
    Budget(std::int64_t& deadline, std::int64_t milliseconds) : deadline_(deadline) {
        deadline_ = SteadyNanoseconds() + milliseconds * 1000000;
    }
    ~Budget() { deadline_ = SteadyNanoseconds() + kStatementBudgetMs * 1000000; }
    std::int64_t& deadline_;
};
}  // namespace

void Journal::Close() {
    for (sqlite3_stmt** s : {&insert_, &update_, &byNumber_}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
    sqlite3_close_v2(db_);
    db_ = nullptr;
    readOnly_ = false;
    status_ = JournalStatus::Off;
}

// Clearing the flags is enough, since a record in noted_ counts only where its flag is set. The
// pointer is null until the first journal that is not off.
void Journal::Forget() {
    if (isNoted_) std::fill_n(isNoted_.get(), kTestNumbers, std::uint8_t(0));
}

JournalOpenOutcome Journal::Open(const JournalLocation& location, std::int64_t now) {
    return OpenAt(location, now, false);
}

JournalOpenOutcome Journal::OpenExisting(const JournalLocation& location, std::int64_t now) {
    return OpenAt(location, now, true);
}

JournalOpenOutcome Journal::OpenAt(const JournalLocation& location, std::int64_t now, bool existingOnly) {
    Close();
    location_ = location;
    path_ = location.path;
    head_ = count_ = 0;
    dropped_ = 0;
    moved_ = false;
    lastFlush_ = JournalStatus::Ok;
    Forget();

    JournalOpenOutcome outcome;
    if (location.off) return outcome;  // Off
    // The tables (1.2 MiB) are made for the first journal that may be used,
    // so a journal that is off holds none; Note and SetApparatus touch them
    // only while Accepting(), which no Off journal is.
    if (!noted_) {
        noted_.reset(new ArchiveRecord[kTestNumbers]);
        isNoted_.reset(new std::uint8_t[kTestNumbers]());
        queue_.reset(new JournalQueuedRow[kQueueCapacity]);
    }
    if (location.path.empty()) {
        status_ = outcome.status = JournalStatus::NoLocation;
        return outcome;
    }
    return OpenFile(now, existingOnly);
}

JournalOpenOutcome Journal::OpenReadOnly(const JournalLocation& location, bool followWrites) {
    Close();
    location_ = location;
    path_ = location.path;
    head_ = count_ = 0;
    JournalOpenOutcome outcome;
    if (location.off) return outcome;
    if (location.path.empty()) {
        status_ = outcome.status = JournalStatus::NoLocation;
        return outcome;
    }
    return OpenForReading(true, followWrites);
}

// A read-only connection to the file Inspect found good, for the tools or
// for a program that cannot write it.
JournalOpenOutcome Journal::OpenForReading(bool forTools, bool followWrites) {
    Budget budget(deadline_, kStatementBudgetMs);
    JournalOpenOutcome outcome;
    int code = SQLITE_OK;
    const Kind kind = Inspect(path_, &deadline_, code, outcome.detail);
    const fs::path file = PathOf(path_);
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    switch (kind) {
    case Kind::Missing:
    case Kind::Empty:
        status_ = outcome.status = forTools ? JournalStatus::NoFile : JournalStatus::ReadOnly;
        if (forTools) return outcome;
        break;
    case Kind::Journal:
    case Kind::OlderJournal:
    case Kind::StaleLog: break;
    case Kind::Damaged:
        outcome.damaged = !forTools;
        status_ = outcome.status = JournalStatus::Corrupt;
        return outcome;
    case Kind::Foreign: status_ = outcome.status = JournalStatus::Foreign; return outcome;
    case Kind::Newer: status_ = outcome.status = JournalStatus::NewerVersion; return outcome;
    case Kind::Unreadable:
        status_ = outcome.status = code == SQLITE_OK ? JournalStatus::CannotOpen : Classify(code, folder);
        return outcome;
    }
    readOnly_ = true;
    if (kind == Kind::Missing || kind == Kind::Empty) return outcome;  // nothing to show
    Connection c;
    // A log beside the file holds rows not yet in it; without one, an
    // immutable connection reads the file alone and makes nothing beside it.
    const bool log = kind != Kind::StaleLog && LogBeside(path_);
    readerUri_ = FileUri(path_, log || (followWrites && kind != Kind::StaleLog) ? "?mode=ro" : "?immutable=1");
    code = c.Open(readerUri_, SQLITE_OPEN_READONLY, &deadline_);
    if (code != SQLITE_OK) {
        outcome.detail = c.Message();
        status_ = outcome.status = Classify(code, folder);
        readOnly_ = false;
        return outcome;
    }
    db_ = c.db;
    c.db = nullptr;
    status_ = outcome.status = forTools ? JournalStatus::Ok : JournalStatus::ReadOnly;
    return outcome;
}

JournalOpenOutcome Journal::OpenFile(std::int64_t now, bool existingOnly) {
    Budget budget(deadline_, kStatementBudgetMs);
    JournalOpenOutcome outcome;
    const fs::path file = PathOf(path_);
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code error;
    if (!existingOnly) fs::create_directories(folder, error);
    if (error && !fs::is_directory(folder)) {
        outcome.detail = error.message();
        status_ = outcome.status = FolderWritable(folder.parent_path()) ? JournalStatus::CannotOpen
                                                                         : JournalStatus::ReadOnly;
        if (status_ == JournalStatus::ReadOnly) retryAt_ = now + kRetrySeconds;
        return outcome;
    }

    int code = SQLITE_OK;
    Kind kind = Inspect(path_, &deadline_, code, outcome.detail);
    if (existingOnly && (kind == Kind::Missing || kind == Kind::Empty)) {
        status_ = outcome.status = JournalStatus::NoFile;
        return outcome;
    }
    if (existingOnly && (kind == Kind::OlderJournal || kind == Kind::StaleLog)) {
        status_ = outcome.status = JournalStatus::CannotOpen;
        return outcome;
    }
    switch (kind) {
    case Kind::Missing:
    case Kind::Empty: break;
    case Kind::Journal:
    case Kind::OlderJournal:
        // Intact: a journal damaged later may be set aside again.
        fs::remove(PathOf(path_ + kSetAsideMarker), error);
        break;
    case Kind::StaleLog: {
        // The file is intact and the log is not its own: the log goes aside
        // (never applied to this file), the file is used as it is.
        const std::string aside = FreeName(path_ + ".stale-log-" + Stamp(now));
        if (aside.empty() || !RenameWith(path_, aside, {"-wal", "-shm"})) {
            status_ = outcome.status = JournalStatus::CannotOpen;
            return outcome;
        }
        outcome.staleLog = aside + "-wal";
        kind = Kind::Journal;
        break;
    }
    case Kind::Foreign: status_ = outcome.status = JournalStatus::Foreign; return outcome;
    case Kind::Newer: status_ = outcome.status = JournalStatus::NewerVersion; return outcome;
    case Kind::Damaged:
        outcome.damaged = true;
        status_ = outcome.status = JournalStatus::Corrupt;
        return outcome;
    case Kind::Unreadable:
        status_ = outcome.status = code == SQLITE_OK ? JournalStatus::ReadOnly : Classify(code, folder);
        if (status_ == JournalStatus::Locked || status_ == JournalStatus::ReadOnly) retryAt_ = now + kRetrySeconds;
        return outcome;
    }

    // The write-ahead log and its index are made beside the file; a file or
    // folder that cannot be written is shown read only.
    const bool fileWritable = kind == Kind::Missing || [&] {
        std::ofstream probe(file, std::ios::binary | std::ios::in | std::ios::out);
        return bool(probe);
    }();
    if (!FolderWritable(folder) || !fileWritable) {
        JournalOpenOutcome reading = OpenForReading(false);
        reading.staleLog = outcome.staleLog;
        retryAt_ = now + kRetrySeconds;
        return reading;
    }

    Connection c;
    code = c.Open(FileUri(path_, ""), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &deadline_);
    if (code == SQLITE_OK && sqlite3_db_readonly(c.db, "main") == 1) code = SQLITE_READONLY;
    if (code == SQLITE_OK) {
        // WAL: a kill loses no committed flush, and a second instance's reads
        // never wait for our writes.
        code = Exec(c.db, "PRAGMA journal_mode=WAL");
    }
    if (code == SQLITE_OK) code = Exec(c.db, "PRAGMA synchronous=NORMAL");
    // A test may name only an object and a method the journal holds.
    if (code == SQLITE_OK) code = Exec(c.db, "PRAGMA foreign_keys=ON");
    if (code == SQLITE_OK) {
        char limit[64];
        std::snprintf(limit, sizeof limit, "PRAGMA journal_size_limit=%lld", static_cast<long long>(kLogLimitBytes));
        code = Exec(c.db, limit);
    }
    if (code == SQLITE_OK && kind == Kind::OlderJournal) {
        // Made once per journal; indexing a large one takes longer than a statement may.
        Budget upgrading(deadline_, kLoadBudgetMs);
        std::int64_t version = 0;
        code = QueryInt(c.db, "PRAGMA user_version", version);
        if (code == SQLITE_OK) code = BackUp(c.db, path_, version, outcome.backup);
        if (code == SQLITE_OK) code = Upgrade(c.db, version);
    }
    // A journal that is there already needs no write to open, so a second
    // program writing at this moment does not stop us.
    const bool create = kind == Kind::Missing || kind == Kind::Empty;
    if (code == SQLITE_OK && create) code = Exec(c.db, "BEGIN IMMEDIATE");
    if (code == SQLITE_OK && create) {
        // Another program may have made it meanwhile: check again inside the
        // transaction.
        std::int64_t objects = 0;
        code = QueryInt(c.db, "SELECT count(*) FROM sqlite_schema", objects);
        if (code == SQLITE_OK && objects == 0) {
            code = Exec(c.db, kTestsTable);
            if (code == SQLITE_OK) code = Exec(c.db, kTestsIndex);
            if (code == SQLITE_OK) code = AddSortKeys(c.db);
            if (code == SQLITE_OK) code = AddLabTables(c.db);
            if (code == SQLITE_OK) code = AddChangeCounters(c.db);
            if (code == SQLITE_OK) {
                char pragmas[96];
                std::snprintf(pragmas, sizeof pragmas, "PRAGMA application_id=%u; PRAGMA user_version=%d",
                              unsigned(kApplicationId), kSchemaVersion);
                code = Exec(c.db, pragmas);
            }
        }
        code = code == SQLITE_OK ? Exec(c.db, "COMMIT") : (Exec(c.db, "ROLLBACK"), code);
        if (code == SQLITE_OK && objects != 0) {
            // Made by another program meanwhile: what it is decides.
            std::string detail;
            bool matches = false;
            std::int64_t applicationId = 0;
            code = QueryInt(c.db, "PRAGMA application_id", applicationId);
            if (code == SQLITE_OK) code = CheckSchema(c.db, kSchemaVersion, detail, matches);
            if (code == SQLITE_OK && (!matches || applicationId != kApplicationId)) {
                outcome.detail = detail;
                status_ = outcome.status = JournalStatus::Foreign;
                return outcome;
            }
        }
    }
    if (code != SQLITE_OK) {
        outcome.detail = c.Message();
        status_ = outcome.status = Classify(code, folder);
        if (status_ == JournalStatus::Locked || status_ == JournalStatus::DiskFull ||
            status_ == JournalStatus::ReadOnly)
            retryAt_ = now + kRetrySeconds;
        return outcome;
    }
    db_ = c.db;
    c.db = nullptr;
    readerUri_ = FileUri(path_, "?mode=ro");
    status_ = outcome.status = Prepare();
    if (status_ != JournalStatus::Ok) {
        outcome.detail = sqlite3_errmsg(db_);
        Close();
        status_ = outcome.status;
    }
    return outcome;
}

JournalOpenOutcome Journal::SetAsideDamaged(std::int64_t now) {
    JournalOpenOutcome outcome;
    outcome.status = status_;
    if (status_ != JournalStatus::Corrupt || db_ != nullptr || setAsideOnce_) return outcome;
    Budget budget(deadline_, kStatementBudgetMs);
    // Looked at again: only the program's own journal, still damaged, goes.
    int code = SQLITE_OK;
    std::string detail;
    if (Inspect(path_, &deadline_, code, detail) != Kind::Damaged) return outcome;
    // A journal started after the last one set aside, damaged before it was
    // ever opened intact: setting it aside again would only repeat itself.
    std::error_code error;
    const fs::path marker = PathOf(path_ + kSetAsideMarker);
    if (fs::exists(marker, error)) return outcome;
    const std::string aside = DamagedAsideName(path_, now);
    if (aside.empty()) return outcome;
    fs::rename(PathOf(path_), PathOf(aside), error);
    if (error) {
        outcome.detail = error.message();
        return outcome;
    }
    RenameWith(path_, aside, {"-wal", "-shm"});
    setAsideOnce_ = true;
    outcome = OpenFile(now);
    outcome.setAside = aside;
    std::ofstream(marker, std::ios::binary) << aside << '\n';
    return outcome;
}

JournalStatus Journal::Prepare() {
    for (auto [sql, statement] : {std::pair{kInsert, &insert_}, std::pair{kUpdate, &update_},
                                  std::pair{kByNumber, &byNumber_}}) {
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) != SQLITE_OK)
            return JournalStatus::CannotOpen;
    }
    return JournalStatus::Ok;
}

bool Journal::Accepting() const {
    return status_ == JournalStatus::Ok || status_ == JournalStatus::Locked ||
           status_ == JournalStatus::DiskFull || status_ == JournalStatus::ReadOnly ||
           status_ == JournalStatus::Moved;
}

void Journal::SetApparatus(std::string_view product, std::string_view serial) {
    Forget();
    current_ = kNoApparatus;
    if (!Accepting()) return;
    for (std::size_t i = 0; i < apparatuses_.size(); ++i)
        if (apparatuses_[i].product == product && apparatuses_[i].serial == serial) current_ = std::uint32_t(i);
    if (current_ == kNoApparatus) {
        apparatuses_.push_back({std::string(product), std::string(serial)});
        current_ = std::uint32_t(apparatuses_.size() - 1);
    }
    if (db_ == nullptr) return;
    Budget budget(deadline_, kLoadBudgetMs);

    // What the journal holds already counts as noted: per number the newest
    // row of this apparatus.  A busy file leaves the copy empty: everything
    // is queued once, and rows that add nothing write nothing.
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT test_number, record, apparatus, serial FROM tests ORDER BY rowid", -1,
                           &select, nullptr) == SQLITE_OK) {
        const ApparatusIdentity self{product, serial};
        while (sqlite3_step(select) == SQLITE_ROW) {
            const std::int64_t number = sqlite3_column_int64(select, 0);
            const void* blob = sqlite3_column_blob(select, 1);
            if (number < 0 || number >= std::int64_t(kTestNumbers) || blob == nullptr ||
                sqlite3_column_bytes(select, 1) != int(report::RecordSize))
                continue;
            const std::string rowProduct = ColumnText(select, 2), rowSerial = ColumnText(select, 3);
            if (!SameApparatus({rowProduct, rowSerial}, self)) continue;
            std::copy_n(static_cast<const std::uint8_t*>(blob), report::RecordSize, noted_[number].bytes.begin());
            isNoted_[number] = 1;
        }
    }
    sqlite3_finalize(select);
}

void Journal::Note(const ArchiveRecord& record, FirstSeenFrom from, std::int64_t now) {
    if (current_ == kNoApparatus || !Accepting() || !IsJournalable(record)) return;
    const std::uint16_t number = record.TestNumber();
    if (isNoted_[number] != 0 && noted_[number].bytes == record.bytes) return;
    if (count_ == kQueueCapacity) {
        // The oldest goes; it is queued again when it comes again.
        const JournalQueuedRow& oldest = queue_[head_];
        const std::uint16_t oldNumber = oldest.record.TestNumber();
        if (oldest.apparatus == current_ && noted_[oldNumber].bytes == oldest.record.bytes) isNoted_[oldNumber] = 0;
        head_ = (head_ + 1) % kQueueCapacity;
        --count_;
        ++dropped_;
    }
    queue_[(head_ + count_) % kQueueCapacity] = {current_, operator_, from, record, now};
    ++count_;
    noted_[number] = record;
    isNoted_[number] = 1;
}

bool Journal::HasMoved() {
    int moved = 0;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK) return false;
    return moved != 0;
}

// Opens the journal again, keeping what waits in the queue.
void Journal::KeepQueueAcross(std::int64_t now) {
    auto saved = std::make_unique<JournalQueuedRow[]>(count_);
    const std::size_t kept = count_;
    const std::uint64_t dropped = dropped_;
    const bool moved = moved_;
    for (std::size_t i = 0; i < kept; ++i) saved[i] = queue_[(head_ + i) % kQueueCapacity];
    const JournalLocation location = location_;
    const JournalStatus lastFlush = lastFlush_;
    Open(location, now);
    for (std::size_t i = 0; i < kept; ++i) queue_[i] = saved[i];
    count_ = kept;
    dropped_ = dropped;
    moved_ = moved;
    lastFlush_ = lastFlush;
}

int Journal::WriteRow(const JournalQueuedRow& row, const std::vector<MethodParameters>& methods,
                      std::size_t& written) {
    const Apparatus& apparatus = apparatuses_[row.apparatus];
    // The rows of this number, oldest first, decide where the record goes.
    std::vector<KeptTest> kept;
    sqlite3_bind_int(byNumber_, 1, row.record.TestNumber());
    int code = SQLITE_OK;
    std::vector<std::pair<std::string, std::string>> names;
    std::vector<ArchiveRecord> records;
    std::vector<std::int64_t> ids;
    while ((code = sqlite3_step(byNumber_)) == SQLITE_ROW) {
        const void* blob = sqlite3_column_blob(byNumber_, 2);
        ArchiveRecord r;
        r.bytes.fill(0xFF);
        if (blob != nullptr && sqlite3_column_bytes(byNumber_, 2) == int(report::RecordSize))
            std::copy_n(static_cast<const std::uint8_t*>(blob), report::RecordSize, r.bytes.begin());
        names.emplace_back(ColumnText(byNumber_, 0), ColumnText(byNumber_, 1));
        records.push_back(r);
        ids.push_back(sqlite3_column_int64(byNumber_, 3));
    }
    sqlite3_reset(byNumber_);
    if (code != SQLITE_DONE) return code;
    kept.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) kept.push_back({{names[i].first, names[i].second}, records[i]});
    const RowDecision decision = DecideRow(kept, {apparatus.product, apparatus.serial}, row.record);
    if (decision.kind == RowDecision::Kind::Nothing) return SQLITE_OK;

    sqlite3_stmt* statement = insert_;
    if (decision.kind == RowDecision::Kind::Update) {
        statement = update_;
        sqlite3_bind_int64(update_, 1, ids[decision.index]);
        sqlite3_bind_blob(update_, 2, row.record.bytes.data(), int(row.record.bytes.size()), SQLITE_STATIC);
        sqlite3_bind_int64(update_, 3, row.time);
        BindFigures(update_, kUpdateFigures, row.record);
    } else {
        sqlite3_bind_text64(insert_, 1, apparatus.product.data(), apparatus.product.size(), SQLITE_STATIC,
                            SQLITE_UTF8);
        sqlite3_bind_text64(insert_, 2, apparatus.serial.data(), apparatus.serial.size(), SQLITE_STATIC,
                            SQLITE_UTF8);
        sqlite3_bind_int(insert_, 3, row.record.TestNumber());
        sqlite3_bind_blob(insert_, 4, row.record.bytes.data(), int(row.record.bytes.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert_, 5, row.time);
        sqlite3_bind_int(insert_, 6, int(row.from));
        BindFigures(insert_, kInsertFigures, row.record);
        if (row.operatorName != kNoOperator) {
            const std::string& name = operators_[row.operatorName];
            sqlite3_bind_text64(insert_, kInsertOperator, name.data(), name.size(), SQLITE_STATIC, SQLITE_UTF8);
        }
        // The method whose parameters the test was run with; when several
        // methods have the same parameters the journal cannot tell which
        // was meant, and records none.
        std::int64_t method = 0;
        int matching = 0;
        for (const MethodParameters& m : methods)
            if (lab::SameParameters(m.parameters, row.record.Parameters()) && ++matching == 1) method = m.id;
        if (matching == 1) sqlite3_bind_int64(insert_, kInsertMethodId, method);
    }
    code = sqlite3_step(statement);
    if (code == SQLITE_DONE) {
        code = SQLITE_OK;
        written += std::size_t(sqlite3_changes(db_));
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (code == SQLITE_OK && statement == insert_ && row.operatorName != kNoOperator)
        code = NoteOperator(db_, operators_[row.operatorName], row.time);
    return code;
}

JournalFlushOutcome Journal::Flush(std::int64_t now) {
    Budget budget(deadline_, kStatementBudgetMs);
    JournalFlushOutcome outcome;
    if (db_ != nullptr && !readOnly_ && count_ > 0 && HasMoved()) {
        // Writing on would go to a file no longer at the path (or merge a
        // stale log into the one there now): what the log holds goes into
        // the file it belongs to, wherever that is now, then the writes
        // stop until the path is opened again.
        Exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)");
        Close();
        status_ = lastFlush_ = JournalStatus::Moved;
        moved_ = true;
        retryAt_ = now + kRetrySeconds;
    }
    const bool retries = status_ == JournalStatus::Locked || status_ == JournalStatus::DiskFull ||
                         status_ == JournalStatus::ReadOnly || status_ == JournalStatus::Moved;
    // A journal open read only is opened again only when rows wait for it.
    if ((db_ == nullptr || (readOnly_ && count_ > 0)) && retries && now >= retryAt_) KeepQueueAcross(now);
    outcome.status = status_;
    outcome.queued = count_;
    outcome.dropped = dropped_;
    if (db_ == nullptr || readOnly_) {
        if (count_ > 0 && status_ != JournalStatus::Ok) lastFlush_ = status_;
        return outcome;
    }
    if (count_ == 0) return outcome;

    // No write may grow the file by more than a bound.
    std::int64_t pages = 0, pageSize = 4096;
    int code = QueryInt(db_, "PRAGMA page_count", pages);
    if (code == SQLITE_OK) code = QueryInt(db_, "PRAGMA page_size", pageSize);
    if (code == SQLITE_OK && pageSize > 0) {
        char limit[64];
        std::snprintf(limit, sizeof limit, "PRAGMA max_page_count=%lld",
                      static_cast<long long>(pages + kGrowthBytes / pageSize));
        code = Exec(db_, limit);
    }
    if (code == SQLITE_OK) code = Exec(db_, "BEGIN IMMEDIATE");
    std::vector<MethodParameters> methods;
    if (code == SQLITE_OK) code = LoadMatchableMethods(methods);
    std::size_t written = 0;
    for (std::size_t i = 0; code == SQLITE_OK && i < count_; ++i)
        code = WriteRow(queue_[(head_ + i) % kQueueCapacity], methods, written);
    if (code == SQLITE_OK) code = Exec(db_, "COMMIT");
    if (code != SQLITE_OK) {
        if (sqlite3_get_autocommit(db_) == 0) Exec(db_, "ROLLBACK");
        outcome.status = lastFlush_ = Classify(code, PathOf(path_).parent_path());
        // A lock or a full disk passes; anything else ends the journal for
        // this run (a damaged file is said, and set aside, at the next start).
        if (outcome.status != JournalStatus::Locked && outcome.status != JournalStatus::DiskFull) {
            Close();
            status_ = outcome.status;
            if (status_ == JournalStatus::ReadOnly) retryAt_ = now + kRetrySeconds;
        }
        return outcome;
    }
    head_ = count_ = 0;
    outcome.status = status_ = lastFlush_ = JournalStatus::Ok;
    outcome.written = written;
    outcome.queued = 0;
    return outcome;
}

JournalStatus Journal::LoadAll(std::vector<JournalEntry>& entries) {
    entries.clear();
    if (db_ == nullptr) return status_ == JournalStatus::ReadOnly && readOnly_ ? JournalStatus::Ok : status_;
    Budget budget(deadline_, kLoadBudgetMs);
    std::int64_t rows = 0;
    if (QueryInt(db_, "SELECT count(*) FROM tests", rows) == SQLITE_OK && rows > 0)
        entries.reserve(std::size_t(std::min<std::int64_t>(rows, 1 << 24)));
    const int code = LoadEntries(db_, "", 0, entries);
    return code == SQLITE_OK ? JournalStatus::Ok : Failed(code);
}

sqlite3* Journal::OpenReader(std::int64_t* deadline) const {
    if (db_ == nullptr) return nullptr;
    Connection c;
    if (c.Open(readerUri_, SQLITE_OPEN_READONLY, deadline) != SQLITE_OK) return nullptr;
    sqlite3* db = c.db;
    c.db = nullptr;
    return db;
}

JournalStatus Journal::SetSampleAndNote(std::int64_t id, std::string_view sample, std::string_view note) {
    if (db_ == nullptr) return status_;
    if (readOnly_) return JournalStatus::ReadOnly;
    if (!IsUtf8(sample) || !IsUtf8(note)) return JournalStatus::InvalidText;
    Budget budget(deadline_, kStatementBudgetMs);
    sqlite3_stmt* update = nullptr;
    int code = sqlite3_prepare_v2(db_, "UPDATE tests SET sample = ?2, note = ?3, sample_folded = ?4,"
                                  " change_seq = " ZELT_NEXT_CHANGE("tests") " WHERE id = ?1",
                                  -1, &update, nullptr);
    const std::string folded = FoldedText(sample);
    if (code == SQLITE_OK) {
        sqlite3_bind_int64(update, 1, id);
        sqlite3_bind_text64(update, 2, sample.data(), sample.size(), SQLITE_STATIC, SQLITE_UTF8);
        sqlite3_bind_text64(update, 3, note.data(), note.size(), SQLITE_STATIC, SQLITE_UTF8);
        sqlite3_bind_text64(update, 4, folded.data(), folded.size(), SQLITE_STATIC, SQLITE_UTF8);
        code = sqlite3_step(update);
    }
    sqlite3_finalize(update);
    if (code != SQLITE_DONE) return Classify(code, PathOf(path_).parent_path());
    return sqlite3_changes(db_) > 0 ? JournalStatus::Ok : JournalStatus::NotFound;
}

JournalStatus Journal::ReadSetting(std::string_view key, std::string& value) {
    if (db_ == nullptr) return status_;
    Budget budget(deadline_, kStatementBudgetMs);
    sqlite3_stmt* select = nullptr;
    // No table yet (a journal never written a setting): nothing kept.
    if (sqlite3_prepare_v2(db_, "SELECT value FROM settings WHERE key = ?1", -1, &select, nullptr) != SQLITE_OK) {
        sqlite3_finalize(select);
        return JournalStatus::NotFound;
    }
    sqlite3_bind_text64(select, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
    const int code = sqlite3_step(select);
    JournalStatus status = JournalStatus::NotFound;
    if (code == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
        const std::string_view found(text != nullptr ? text : "", std::size_t(sqlite3_column_bytes(select, 0)));
        // A value a foreign tool wrote as something else than UTF-8 counts as none.
        if (IsUtf8(found)) {
            value.assign(found);
            status = JournalStatus::Ok;
        }
    } else if (code != SQLITE_DONE) {
        status = Classify(code, PathOf(path_).parent_path());
    }
    sqlite3_finalize(select);
    return status;
}

JournalStatus Journal::WriteSetting(std::string_view key, std::string_view value) {
    if (db_ == nullptr) return status_;
    if (readOnly_) return JournalStatus::ReadOnly;
    if (!IsUtf8(key) || !IsUtf8(value)) return JournalStatus::InvalidText;
    Budget budget(deadline_, kStatementBudgetMs);
    const std::string create = std::string("CREATE TABLE IF NOT EXISTS") + (kSettingsTable + std::strlen("CREATE TABLE"));
    int code = Exec(db_, create.c_str());
    sqlite3_stmt* upsert = nullptr;
    if (code == SQLITE_OK)
        code = sqlite3_prepare_v2(db_,
                                  "INSERT INTO settings(key, value) VALUES(?1, ?2)"
                                  " ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                                  -1, &upsert, nullptr);
    if (code == SQLITE_OK) {
        sqlite3_bind_text64(upsert, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
        sqlite3_bind_text64(upsert, 2, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8);
        code = sqlite3_step(upsert);
    }
    sqlite3_finalize(upsert);
    if (code != SQLITE_DONE) return Classify(code, PathOf(path_).parent_path());
    return JournalStatus::Ok;
}

JournalStatus Journal::Failed(int code) const {
    switch (code) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY: return JournalStatus::NameTaken;
    case SQLITE_CONSTRAINT_FOREIGNKEY: return JournalStatus::NotFound;
    case SQLITE_CONSTRAINT_CHECK:
    case SQLITE_CONSTRAINT_NOTNULL: return JournalStatus::InvalidValue;
    default: return Classify(code, PathOf(path_).parent_path());
    }
}

int Journal::LoadMatchableMethods(std::vector<MethodParameters>& methods) {
    methods.clear();
    sqlite3_stmt* select = nullptr;
    int rc = sqlite3_prepare_v2(db_, "SELECT id, setup_a, setup_b FROM methods WHERE retired = 0", -1, &select,
                                nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(select)) == SQLITE_ROW) {
        rc = SQLITE_OK;
        methods.push_back({sqlite3_column_int64(select, 0),
                           {std::uint8_t(sqlite3_column_int(select, 1)), std::uint8_t(sqlite3_column_int(select, 2))}});
    }
    sqlite3_finalize(select);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

JournalStatus Journal::LoadObjects(std::vector<lab::LabObject>& objects) {
    objects.clear();
    if (db_ == nullptr) return status_ == JournalStatus::ReadOnly && readOnly_ ? JournalStatus::Ok : status_;
    Budget budget(deadline_, kStatementBudgetMs);
    const int code = LoadRegister(db_, kSelectObjects, objects, [](sqlite3_stmt* select, lab::LabObject& o) {
        o.kind = ColumnText(select, 2);
        o.place = ColumnText(select, 3);
        o.serial = ColumnText(select, 4);
        o.voltageClassTenthsKv = ColumnInt32(select, 5);
        o.norm = ColumnNorm(select, 6);
    });
    return code == SQLITE_OK ? JournalStatus::Ok : Failed(code);
}

JournalStatus Journal::LoadMethods(std::vector<lab::LabMethod>& methods) {
    methods.clear();
    if (db_ == nullptr) return status_ == JournalStatus::ReadOnly && readOnly_ ? JournalStatus::Ok : status_;
    Budget budget(deadline_, kStatementBudgetMs);
    const int code = LoadRegister(db_, kSelectMethods, methods, [](sqlite3_stmt* select, lab::LabMethod& m) {
        m.parameters = {std::uint8_t(sqlite3_column_int(select, 2)), std::uint8_t(sqlite3_column_int(select, 3))};
        m.validity = {ColumnInt32(select, 4), ColumnInt32(select, 5)};
        m.norm = ColumnNorm(select, 6);
    });
    return code == SQLITE_OK ? JournalStatus::Ok : Failed(code);
}

namespace {

// An object's or a method's values into parameters 2 to 10, as the
// statements above take them.
void BindRow(sqlite3_stmt* s, const lab::LabObject& object, std::int64_t lastChanged) {
    BindText(s, 2, object.name);
    BindText(s, 3, object.kind);
    BindText(s, 4, object.place);
    BindText(s, 5, object.serial);
    BindOptional(s, 6, object.voltageClassTenthsKv);
    BindNorm(s, 7, object.norm);
    sqlite3_bind_int(s, 9, object.retired ? 1 : 0);
    sqlite3_bind_int64(s, 10, lastChanged);
}

void BindRow(sqlite3_stmt* s, const lab::LabMethod& method, std::int64_t lastChanged) {
    BindText(s, 2, method.name);
    sqlite3_bind_int(s, 3, method.parameters.setupA);
    sqlite3_bind_int(s, 4, method.parameters.setupB);
    BindOptional(s, 5, method.validity.maxCoefficientPercent);
    BindOptional(s, 6, method.validity.maxRangePercent);
    BindNorm(s, 7, method.norm);
    sqlite3_bind_int(s, 9, method.retired ? 1 : 0);
    sqlite3_bind_int64(s, 10, lastChanged);
}

}  // namespace

JournalStatus Journal::SaveObject(lab::LabObject& object, std::int64_t now) {
    if (db_ == nullptr) return status_;
    if (readOnly_) return JournalStatus::ReadOnly;
    lab::LabObject checked = object;
    if (const JournalStatus status = journal_lab::Check(checked); status != JournalStatus::Ok) return status;
    Budget budget(deadline_, kStatementBudgetMs);
    bool found = true;
    const bool existing = checked.id != 0;
    int code = Exec(db_, "BEGIN IMMEDIATE");
    if (code == SQLITE_OK)
        code = SaveRegisterRow(db_, kInsertObject, kUpdateObject, checked.id, found,
                               [&](sqlite3_stmt* s) { BindRow(s, checked, now); });
    if (code == SQLITE_OK && existing && found) code = ResendTestsOf(db_, "objects", checked.id, nullptr);
    if (code == SQLITE_OK) code = Exec(db_, "COMMIT");
    if (code != SQLITE_OK) {
        Exec(db_, "ROLLBACK");
        return Failed(code);
    }
    if (!found) return JournalStatus::NotFound;
    checked.lastChanged = now;
    object = std::move(checked);
    return JournalStatus::Ok;
}

JournalStatus Journal::SaveMethod(lab::LabMethod& method, std::int64_t now) {
    if (db_ == nullptr) return status_;
    if (readOnly_) return JournalStatus::ReadOnly;
    lab::LabMethod checked = method;
    if (const JournalStatus status = journal_lab::Check(checked); status != JournalStatus::Ok) return status;
    Budget budget(deadline_, kStatementBudgetMs);
    bool found = true;
    const bool existing = checked.id != 0;
    int code = Exec(db_, "BEGIN IMMEDIATE");
    if (code == SQLITE_OK)
        code = SaveRegisterRow(db_, kInsertMethod, kUpdateMethod, checked.id, found,
                               [&](sqlite3_stmt* s) { BindRow(s, checked, now); });
    if (code == SQLITE_OK && existing && found) code = ResendTestsOf(db_, "methods", checked.id, nullptr);
    if (code == SQLITE_OK) code = Exec(db_, "COMMIT");
    if (code != SQLITE_OK) {
        Exec(db_, "ROLLBACK");
        return Failed(code);
    }
    if (!found) return JournalStatus::NotFound;
    checked.lastChanged = now;
    method = std::move(checked);
    return JournalStatus::Ok;
}

template <typename Register>
JournalStatus Journal::TakeIn(const char* upsert, const char* table, const Register& row, bool& written) {
    written = false;
    if (db_ == nullptr) return status_;
    if (readOnly_) return JournalStatus::ReadOnly;
    // A file renamed or replaced under this connection is not the journal
    // any more: the caller opens the path again.
    if (HasMoved()) return JournalStatus::Moved;
    Register checked = row;
    if (const JournalStatus status = journal_lab::Check(checked); status != JournalStatus::Ok) return status;
    Budget budget(deadline_, kStatementBudgetMs);
    sqlite3_stmt* statement = nullptr;
    if (checked.name != row.name) {
        // Kept trimmed, the name would be this row's or another's: never
        // merged into a row of another name.
        int code = sqlite3_prepare_v2(db_, ("SELECT 1 FROM " + std::string(table) + " WHERE name = ?1").c_str(), -1,
                                      &statement, nullptr);
        if (code == SQLITE_OK) {
            BindText(statement, 1, checked.name);
            code = sqlite3_step(statement);
        }
        sqlite3_finalize(statement);
        if (code != SQLITE_ROW && code != SQLITE_DONE) return Failed(code);
        return code == SQLITE_ROW ? JournalStatus::NameTaken : JournalStatus::InvalidValue;
    }
    int code = Exec(db_, "BEGIN IMMEDIATE");
    if (code == SQLITE_OK) code = sqlite3_prepare_v2(db_, upsert, -1, &statement, nullptr);
    if (code == SQLITE_OK) {
        BindRow(statement, checked, checked.lastChanged);
        code = sqlite3_step(statement);
        if (code == SQLITE_DONE) {
            code = SQLITE_OK;
            written = sqlite3_changes(db_) > 0;
        }
    }
    sqlite3_finalize(statement);
    if (code == SQLITE_OK && written) code = ResendTestsOf(db_, table, 0, &checked.name);
    if (code == SQLITE_OK) code = Exec(db_, "COMMIT");
    if (code != SQLITE_OK) {
        Exec(db_, "ROLLBACK");
        written = false;
        return Failed(code);
    }
    return JournalStatus::Ok;
}

JournalStatus Journal::TakeInObject(const lab::LabObject& object, bool& written) {
    return TakeIn(kTakeInObject, "objects", object, written);
}

JournalStatus Journal::TakeInMethod(const lab::LabMethod& method, bool& written) {
    return TakeIn(kTakeInMethod, "methods", method, written);
}

JournalStatus Journal::RegistersChange(std::int64_t& change) {
    change = 0;
    if (db_ == nullptr) return status_;
    Budget budget(deadline_, kStatementBudgetMs);
    if (!HasLabColumns(db_)) return JournalStatus::Ok;
    const int code = QueryInt(db_,
                              "SELECT (SELECT ifnull(max(change_seq), 0) FROM objects)"
                              " + (SELECT ifnull(max(change_seq), 0) FROM methods)",
                              change);
    return code == SQLITE_OK ? JournalStatus::Ok : Failed(code);
}

JournalStatus Journal::Assign(std::int64_t rowId, const TestAssignment& assignment, std::int64_t now) {
    if (db_ == nullptr) return status_;
    if (readOnly_) return JournalStatus::ReadOnly;
    TestAssignment checked = assignment;
    if (const JournalStatus status = journal_lab::Check(checked); status != JournalStatus::Ok) return status;
    Budget budget(deadline_, kStatementBudgetMs);
    int code = Exec(db_, "BEGIN IMMEDIATE");
    sqlite3_stmt* update = nullptr;
    if (code == SQLITE_OK)
        code = sqlite3_prepare_v2(db_,
                                  "UPDATE tests SET object_id = ?2, method_id = ?3, operator = ?4, temperature = ?5,"
                                  " change_seq = " ZELT_NEXT_CHANGE("tests") " WHERE id = ?1",
                                  -1, &update, nullptr);
    bool found = false;
    if (code == SQLITE_OK) {
        sqlite3_bind_int64(update, 1, rowId);
        if (checked.objectId != 0) sqlite3_bind_int64(update, 2, checked.objectId);
        if (checked.methodId != 0) sqlite3_bind_int64(update, 3, checked.methodId);
        if (!checked.operatorName.empty()) BindText(update, 4, checked.operatorName);
        BindOptional(update, 5, checked.temperatureTenths);
        code = sqlite3_step(update);
        if (code == SQLITE_DONE) {
            code = SQLITE_OK;
            found = sqlite3_changes(db_) > 0;
        }
    }
    sqlite3_finalize(update);
    if (code == SQLITE_OK && found && !checked.operatorName.empty())
        code = NoteOperator(db_, checked.operatorName, now);
    if (code == SQLITE_OK && found) code = Exec(db_, "COMMIT");
    if (sqlite3_get_autocommit(db_) == 0) Exec(db_, "ROLLBACK");
    if (code != SQLITE_OK) return Failed(code);
    return found ? JournalStatus::Ok : JournalStatus::NotFound;
}

void Journal::SetOperator(std::string_view name) {
    operator_ = kNoOperator;
    const std::string trimmed = journal_lab::Trimmed(name);
    if (trimmed.empty() || !IsUtf8(trimmed)) return;
    const auto known = std::find(operators_.begin(), operators_.end(), trimmed);
    operator_ = std::uint32_t(known - operators_.begin());
    if (known == operators_.end()) operators_.push_back(trimmed);
}

JournalStatus Journal::LoadOperators(std::vector<std::string>& names) {
    names.clear();
    if (db_ == nullptr) return status_ == JournalStatus::ReadOnly && readOnly_ ? JournalStatus::Ok : status_;
    if (!HasLabColumns(db_)) return JournalStatus::Ok;
    Budget budget(deadline_, kStatementBudgetMs);
    sqlite3_stmt* select = nullptr;
    int code = sqlite3_prepare_v2(db_, "SELECT name FROM operators ORDER BY last_used DESC, rowid DESC", -1,
                                  &select, nullptr);
    while (code == SQLITE_OK && (code = sqlite3_step(select)) == SQLITE_ROW) {
        code = SQLITE_OK;
        std::string name = ColumnText(select, 0);
        if (IsUtf8(name)) names.push_back(std::move(name));
    }
    sqlite3_finalize(select);
    if (code == SQLITE_DONE) return JournalStatus::Ok;
    names.clear();
    return Failed(code);
}

JournalStatus Journal::LoadTestsOf(std::int64_t objectId, std::vector<JournalEntry>& entries) {
    entries.clear();
    if (db_ == nullptr) return status_ == JournalStatus::ReadOnly && readOnly_ ? JournalStatus::Ok : status_;
    if (objectId == 0 || !HasLabColumns(db_)) return JournalStatus::Ok;
    Budget budget(deadline_, kLoadBudgetMs);
    const int code = LoadEntries(db_, " WHERE t.object_id = ?1 ORDER BY t.first_seen, t.id", objectId, entries);
    return code == SQLITE_OK ? JournalStatus::Ok : Failed(code);
}

namespace {
constexpr const char* kAfterChange =
    " WHERE t.change_seq >= ?1 AND (t.change_seq, t.id) > (?1, ?2) ORDER BY t.change_seq, t.id LIMIT ?3";
}  // namespace

JournalStatus Journal::LoadChangedAfter(std::int64_t change, std::int64_t rowId, std::size_t limit,
                                        std::vector<JournalEntry>& entries) {
    entries.clear();
    if (db_ == nullptr) return status_;
    Budget budget(deadline_, kStatementBudgetMs);
    if (ShapeOf(db_) != EntryShape::Current) return JournalStatus::CannotOpen;
    sqlite3_stmt* select = nullptr;
    int code = sqlite3_prepare_v2(db_, (EntrySelect(EntryShape::Current) + kAfterChange).c_str(), -1, &select,
                                  nullptr);
    if (code == SQLITE_OK) {
        sqlite3_bind_int64(select, 1, change);
        sqlite3_bind_int64(select, 2, rowId);
        sqlite3_bind_int64(select, 3, std::int64_t(std::min<std::uint64_t>(limit, INT64_MAX)));
    }
    JournalEntry entry;
    while (code == SQLITE_OK && (code = sqlite3_step(select)) == SQLITE_ROW) {
        code = SQLITE_OK;
        if (ReadEntry(select, EntryShape::Current, entry)) entries.push_back(std::move(entry));
    }
    sqlite3_finalize(select);
    if (code == SQLITE_DONE) return JournalStatus::Ok;
    entries.clear();
    return Failed(code);
}

JournalStatus Journal::CountChangedAfter(std::int64_t change, std::int64_t rowId, std::int64_t& count) {
    count = 0;
    if (db_ == nullptr) return status_;
    Budget budget(deadline_, kStatementBudgetMs);
    if (ShapeOf(db_) != EntryShape::Current) return JournalStatus::CannotOpen;
    sqlite3_stmt* select = nullptr;
    int code = sqlite3_prepare_v2(
        db_, "SELECT count(*) FROM tests t WHERE t.change_seq >= ?1 AND (t.change_seq, t.id) > (?1, ?2)", -1,
        &select, nullptr);
    if (code == SQLITE_OK) {
        sqlite3_bind_int64(select, 1, change);
        sqlite3_bind_int64(select, 2, rowId);
        code = sqlite3_step(select);
        if (code == SQLITE_ROW) {
            count = sqlite3_column_int64(select, 0);
            code = SQLITE_DONE;
        }
    }
    sqlite3_finalize(select);
    return code == SQLITE_DONE ? JournalStatus::Ok : Failed(code);
}
