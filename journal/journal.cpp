#include "journal/journal.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTestNumbers = 65536;
// How long a statement waits for another program holding the file.
constexpr int kBusyMilliseconds = 4;
// How often Flush tries again to open a journal that was locked or full.
constexpr std::int64_t kRetrySeconds = 5;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS tests("
    " apparatus TEXT NOT NULL,"
    " serial TEXT NOT NULL,"
    " test_number INTEGER NOT NULL CHECK(test_number BETWEEN 0 AND 65535),"
    " record BLOB NOT NULL CHECK(length(record) = 16),"
    " first_seen INTEGER NOT NULL,"
    " seen_from INTEGER NOT NULL,"
    " last_changed INTEGER NOT NULL,"
    " sample TEXT NOT NULL DEFAULT '',"
    " note TEXT NOT NULL DEFAULT '',"
    " PRIMARY KEY(apparatus, serial, test_number));";

constexpr const char* kUpsert =
    "INSERT INTO tests(apparatus, serial, test_number, record, first_seen, seen_from, last_changed)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?5)"
    " ON CONFLICT(apparatus, serial, test_number) DO UPDATE SET"
    " record = excluded.record, last_changed = excluded.last_changed"
    " WHERE tests.record IS NOT excluded.record";

constexpr const char* kSettingsSchema =
    "CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)";

fs::path PathOf(std::string_view utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

bool IsEmptySlot(const ArchiveRecord& record) {
    return std::all_of(record.bytes.begin(), record.bytes.end(),
                       [](std::uint8_t b) { return b == 0xFF; });
}

bool IsUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = std::uint8_t(text[i]);
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        std::uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = std::uint8_t(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

// Whether a file can be made in `folder`: the one reliable test on every
// platform (permission bits say nothing of Windows' access lists or of a
// read-only mount).
bool FolderWritable(const fs::path& folder) {
    std::error_code error;
    const fs::path probe = folder / ".zelt-journal-probe";
    if (fs::exists(probe, error)) return true;
    { std::ofstream(probe, std::ios::binary).put('\0'); }
    const bool made = fs::exists(probe, error);
    if (made) fs::remove(probe, error);
    return made;
}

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
            value = 0;
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(statement);
    return rc;
}

struct Connection {
    sqlite3* db = nullptr;
    ~Connection() { sqlite3_close_v2(db); }
    int Open(const std::string& path, int flags) {
        const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_EXRESCODE, nullptr);
        if (db != nullptr) {
            sqlite3_busy_timeout(db, kBusyMilliseconds);
            sqlite3_extended_result_codes(db, 1);
        }
        return rc;
    }
    std::string Message() const { return db != nullptr ? sqlite3_errmsg(db) : "out of memory"; }
};

// What an existing file is, read without writing to it.
enum class Kind { Empty, Journal, Damaged, Foreign, Newer, Unreadable };

Kind Inspect(const std::string& path, int& code, std::string& detail) {
    code = SQLITE_OK;
    std::error_code error;
    const fs::path file = PathOf(path);
    const auto size = fs::file_size(file, error);
    if (error) return Kind::Empty;  // not there (yet)
    if (size == 0) return Kind::Empty;
    {
        char header[16] = {};
        std::ifstream in(file, std::ios::binary);
        if (!in) return Kind::Unreadable;
        in.read(header, sizeof header);
        if (in.gcount() != sizeof header || std::string_view(header, 16) != std::string_view("SQLite format 3\0", 16))
            return Kind::Damaged;
    }
    Connection c;
    code = c.Open(path, SQLITE_OPEN_READONLY);
    std::int64_t applicationId = 0, version = 0, objects = 0;
    if (code == SQLITE_OK) code = QueryInt(c.db, "PRAGMA application_id", applicationId);
    if (code == SQLITE_OK) code = QueryInt(c.db, "PRAGMA user_version", version);
    if (code == SQLITE_OK) code = QueryInt(c.db, "SELECT count(*) FROM sqlite_schema", objects);
    if (code != SQLITE_OK) {
        detail = c.Message();
        const int primary = code & 0xFF;
        return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? Kind::Damaged : Kind::Unreadable;
    }
    if (applicationId != Journal::kApplicationId)
        return applicationId == 0 && version == 0 && objects == 0 ? Kind::Empty : Kind::Foreign;
    if (version > Journal::kSchemaVersion) return Kind::Newer;

    sqlite3_stmt* check = nullptr;
    code = sqlite3_prepare_v2(c.db, "PRAGMA quick_check", -1, &check, nullptr);
    bool intact = false;
    if (code == SQLITE_OK && sqlite3_step(check) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        intact = text != nullptr && std::string_view(text) == "ok";
    }
    code = sqlite3_finalize(check);
    if (!intact) {
        detail = c.Message();
        const int primary = code & 0xFF;
        if (code != SQLITE_OK && primary != SQLITE_CORRUPT && primary != SQLITE_NOTADB)
            return Kind::Unreadable;
        code = SQLITE_CORRUPT;
        return Kind::Damaged;
    }
    return Kind::Journal;
}

// Renames a damaged journal, and its write-ahead log, beside it:
// journal.db.corrupt-20250520-143000 (and -2, -3 ... when taken).
bool SetAside(const std::string& path, std::int64_t now, std::string& aside) {
    std::time_t t = std::time_t(now);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &t);
#else
    gmtime_r(&t, &utc);
#endif
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, ".corrupt-%04d%02d%02d-%02d%02d%02d", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    std::error_code error;
    std::string candidate = path + stamp;
    for (int n = 2; fs::exists(PathOf(candidate), error) || fs::exists(PathOf(candidate + "-wal"), error); ++n) {
        if (n > 100) return false;
        candidate = path + stamp + "-" + std::to_string(n);
    }
    fs::rename(PathOf(path), PathOf(candidate), error);
    if (error) return false;
    for (const char* suffix : {"-wal", "-shm"}) {
        if (fs::exists(PathOf(path + suffix), error))
            fs::rename(PathOf(path + suffix), PathOf(candidate + suffix), error);
    }
    aside = candidate;
    return true;
}

}  // namespace

std::string_view JournalStatusText(JournalStatus status) {
    switch (status) {
    case JournalStatus::Ok: return "Журнал ведётся";
    case JournalStatus::Off: return "Журнал отключён";
    case JournalStatus::NoLocation: return "Журнал не ведётся: не найдена папка для журнала";
    case JournalStatus::Locked: return "Журнал занят другой программой";
    case JournalStatus::ReadOnly: return "Журнал не ведётся: файл или папка только для чтения";
    case JournalStatus::DiskFull: return "Журнал не ведётся: диск заполнен";
    case JournalStatus::Corrupt: return "Журнал не ведётся: файл журнала повреждён";
    case JournalStatus::Foreign: return "Журнал не ведётся: файл принадлежит другой программе";
    case JournalStatus::NewerVersion: return "Журнал не ведётся: файл создан более новой версией программы";
    case JournalStatus::CannotOpen: return "Журнал не ведётся: файл журнала не открывается";
    case JournalStatus::NotFound: return "Испытание не найдено в журнале";
    case JournalStatus::InvalidText: return "Недопустимые символы в тексте";
    }
    return "";
}

Journal::Journal() = default;

Journal::~Journal() { Close(); }

void Journal::Close() {
    sqlite3_finalize(upsert_);
    upsert_ = nullptr;
    sqlite3_close_v2(db_);
    db_ = nullptr;
    status_ = JournalStatus::Off;
}

void Journal::Forget() {
    if (isNoted_) std::fill_n(isNoted_.get(), kTestNumbers, std::uint8_t(0));
}

JournalOpenOutcome Journal::Open(const JournalLocation& location, std::int64_t now) {
    Close();
    location_ = location;
    path_ = location.path;
    head_ = count_ = 0;
    dropped_ = 0;
    Forget();

    JournalOpenOutcome outcome;
    if (location.off) return outcome;  // Off
    // The tables (1.2 MiB) are made for the first journal that may be used,
    // so a journal that is off holds none; Note and SetApparatus touch them
    // only while Accepting(), which no Off journal is.
    if (!noted_) {
        noted_.reset(new ArchiveRecord[kTestNumbers]);
        isNoted_.reset(new std::uint8_t[kTestNumbers]());
        queue_.reset(new QueuedRow[kQueueCapacity]);
    }
    if (location.path.empty()) {
        status_ = outcome.status = JournalStatus::NoLocation;
        return outcome;
    }

    const fs::path file = PathOf(path_);
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code error;
    fs::create_directories(folder, error);
    if (error && !fs::is_directory(folder)) {
        outcome.detail = error.message();
        status_ = outcome.status = FolderWritable(folder.parent_path()) ? JournalStatus::CannotOpen
                                                                         : JournalStatus::ReadOnly;
        return outcome;
    }

    // The write-ahead log and its index are made beside the file.
    if (!FolderWritable(folder)) {
        status_ = outcome.status = JournalStatus::ReadOnly;
        return outcome;
    }

    int code = SQLITE_OK;
    const Kind kind = Inspect(path_, code, outcome.detail);
    switch (kind) {
    case Kind::Empty:
    case Kind::Journal: break;
    case Kind::Foreign: status_ = outcome.status = JournalStatus::Foreign; return outcome;
    case Kind::Newer: status_ = outcome.status = JournalStatus::NewerVersion; return outcome;
    case Kind::Unreadable:
        status_ = outcome.status = code == SQLITE_OK ? JournalStatus::ReadOnly : Classify(code, folder);
        if (status_ == JournalStatus::Locked) retryAt_ = now + kRetrySeconds;
        return outcome;
    case Kind::Damaged:
        if (!SetAside(path_, now, outcome.setAside)) {
            status_ = outcome.status = JournalStatus::Corrupt;
            return outcome;
        }
        break;
    }

    Connection c;
    code = c.Open(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (code == SQLITE_OK && sqlite3_db_readonly(c.db, "main") == 1) code = SQLITE_READONLY;
    if (code == SQLITE_OK) {
        // WAL: a kill loses no committed flush, and a second instance's reads
        // never wait for our writes.
        code = Exec(c.db, "PRAGMA journal_mode=WAL");
    }
    if (code == SQLITE_OK) code = Exec(c.db, "PRAGMA synchronous=NORMAL");
    // A journal that is there already needs no write to open, so a second
    // program writing at this moment does not stop us.
    const bool create = kind != Kind::Journal;
    if (code == SQLITE_OK && create) code = Exec(c.db, "BEGIN IMMEDIATE");
    if (code == SQLITE_OK && create) {
        std::int64_t applicationId = 0;
        code = QueryInt(c.db, "PRAGMA application_id", applicationId);
        if (code == SQLITE_OK) code = Exec(c.db, kSchema);
        if (code == SQLITE_OK && applicationId == 0) {
            char pragmas[96];
            std::snprintf(pragmas, sizeof pragmas, "PRAGMA application_id=%u; PRAGMA user_version=%d",
                          unsigned(kApplicationId), kSchemaVersion);
            code = Exec(c.db, pragmas);
        }
        code = code == SQLITE_OK ? Exec(c.db, "COMMIT") : (Exec(c.db, "ROLLBACK"), code);
    }
    if (code != SQLITE_OK) {
        outcome.detail = c.Message();
        status_ = outcome.status = Classify(code, folder);
        if (status_ == JournalStatus::Locked || status_ == JournalStatus::DiskFull)
            retryAt_ = now + kRetrySeconds;
        return outcome;
    }
    db_ = c.db;
    c.db = nullptr;
    status_ = outcome.status = Prepare();
    if (status_ != JournalStatus::Ok) {
        outcome.detail = sqlite3_errmsg(db_);
        Close();
        status_ = outcome.status;
    }
    return outcome;
}

JournalStatus Journal::Prepare() {
    const int code = sqlite3_prepare_v3(db_, kUpsert, -1, SQLITE_PREPARE_PERSISTENT, &upsert_, nullptr);
    return code == SQLITE_OK ? JournalStatus::Ok : JournalStatus::CannotOpen;
}

bool Journal::Accepting() const {
    return status_ == JournalStatus::Ok || status_ == JournalStatus::Locked ||
           status_ == JournalStatus::DiskFull;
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

    // What the journal holds already counts as noted.  A busy file leaves the
    // copy empty: everything is queued once, and unchanged rows write nothing.
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT test_number, record FROM tests WHERE apparatus = ?1 AND serial = ?2",
                           -1, &select, nullptr) == SQLITE_OK) {
        sqlite3_bind_text64(select, 1, product.data(), product.size(), SQLITE_STATIC, SQLITE_UTF8);
        sqlite3_bind_text64(select, 2, serial.data(), serial.size(), SQLITE_STATIC, SQLITE_UTF8);
        while (sqlite3_step(select) == SQLITE_ROW) {
            const std::int64_t number = sqlite3_column_int64(select, 0);
            const void* blob = sqlite3_column_blob(select, 1);
            if (number < 0 || number >= std::int64_t(kTestNumbers) || blob == nullptr ||
                sqlite3_column_bytes(select, 1) != int(report::RecordSize))
                continue;
            std::copy_n(static_cast<const std::uint8_t*>(blob), report::RecordSize, noted_[number].bytes.begin());
            isNoted_[number] = 1;
        }
    }
    sqlite3_finalize(select);
}

void Journal::Note(const ArchiveRecord& record, FirstSeenFrom from, std::int64_t now) {
    if (current_ == kNoApparatus || !Accepting() || IsEmptySlot(record)) return;
    const std::uint16_t number = record.TestNumber();
    if (isNoted_[number] != 0 && noted_[number].bytes == record.bytes) return;
    if (count_ == kQueueCapacity) {
        ++dropped_;
        return;
    }
    queue_[(head_ + count_) % kQueueCapacity] = {current_, from, record, now};
    ++count_;
    noted_[number] = record;
    isNoted_[number] = 1;
}

JournalFlushOutcome Journal::Flush(std::int64_t now) {
    JournalFlushOutcome outcome;
    if (db_ == nullptr && (status_ == JournalStatus::Locked || status_ == JournalStatus::DiskFull) &&
        now >= retryAt_) {
        // Opening again forgets the queue; keep it.
        auto saved = std::make_unique<QueuedRow[]>(count_);
        const std::size_t kept = count_;
        const std::uint64_t dropped = dropped_;
        for (std::size_t i = 0; i < kept; ++i) saved[i] = queue_[(head_ + i) % kQueueCapacity];
        const JournalLocation location = location_;
        Open(location, now);
        for (std::size_t i = 0; i < kept; ++i) queue_[i] = saved[i];
        count_ = kept;
        dropped_ = dropped;
    }
    outcome.status = status_;
    outcome.queued = count_;
    outcome.dropped = dropped_;
    if (db_ == nullptr || count_ == 0) return outcome;

    int code = Exec(db_, "BEGIN IMMEDIATE");
    std::size_t written = 0;
    for (std::size_t i = 0; code == SQLITE_OK && i < count_; ++i) {
        const QueuedRow& row = queue_[(head_ + i) % kQueueCapacity];
        const Apparatus& apparatus = apparatuses_[row.apparatus];
        sqlite3_bind_text64(upsert_, 1, apparatus.product.data(), apparatus.product.size(), SQLITE_STATIC,
                            SQLITE_UTF8);
        sqlite3_bind_text64(upsert_, 2, apparatus.serial.data(), apparatus.serial.size(), SQLITE_STATIC,
                            SQLITE_UTF8);
        sqlite3_bind_int(upsert_, 3, row.record.TestNumber());
        sqlite3_bind_blob(upsert_, 4, row.record.bytes.data(), int(row.record.bytes.size()), SQLITE_STATIC);
        sqlite3_bind_int64(upsert_, 5, row.time);
        sqlite3_bind_int(upsert_, 6, int(row.from));
        code = sqlite3_step(upsert_);
        if (code == SQLITE_DONE) {
            code = SQLITE_OK;
            written += std::size_t(sqlite3_changes(db_));
        }
        sqlite3_reset(upsert_);
    }
    sqlite3_clear_bindings(upsert_);
    if (code == SQLITE_OK) code = Exec(db_, "COMMIT");
    if (code != SQLITE_OK) {
        if (sqlite3_get_autocommit(db_) == 0) Exec(db_, "ROLLBACK");
        // Only here: the tick that writes the journal allocates nothing.
        outcome.status = Classify(code, PathOf(path_).parent_path());
        // A lock or a full disk passes; anything else ends the journal for
        // this run (a damaged file is set aside at the next start).
        if (outcome.status != JournalStatus::Locked && outcome.status != JournalStatus::DiskFull) {
            Close();
            status_ = outcome.status;
        }
        return outcome;
    }
    head_ = count_ = 0;
    outcome.status = status_ = JournalStatus::Ok;
    outcome.written = written;
    outcome.queued = 0;
    return outcome;
}

JournalStatus Journal::LoadAll(std::vector<JournalEntry>& entries) {
    entries.clear();
    if (db_ == nullptr) return status_;
    std::int64_t rows = 0;
    if (QueryInt(db_, "SELECT count(*) FROM tests", rows) == SQLITE_OK && rows > 0)
        entries.reserve(std::size_t(rows));
    sqlite3_stmt* select = nullptr;
    int code = sqlite3_prepare_v2(db_,
                                  "SELECT apparatus, serial, test_number, record, first_seen, last_changed,"
                                  " seen_from, sample, note, rowid FROM tests",
                                  -1, &select, nullptr);
    auto text = [&](int column) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(select, column));
        return p != nullptr ? std::string(p, std::size_t(sqlite3_column_bytes(select, column))) : std::string();
    };
    while (code == SQLITE_OK && (code = sqlite3_step(select)) == SQLITE_ROW) {
        code = SQLITE_OK;
        const std::int64_t number = sqlite3_column_int64(select, 2);
        const void* blob = sqlite3_column_blob(select, 3);
        if (number < 0 || number > 0xFFFF || blob == nullptr ||
            sqlite3_column_bytes(select, 3) != int(report::RecordSize))
            continue;
        JournalEntry& e = entries.emplace_back();
        e.apparatus = text(0);
        e.serial = text(1);
        e.testNumber = std::uint16_t(number);
        std::copy_n(static_cast<const std::uint8_t*>(blob), report::RecordSize, e.record.bytes.begin());
        e.firstSeen = sqlite3_column_int64(select, 4);
        e.lastChanged = sqlite3_column_int64(select, 5);
        e.seenFrom = sqlite3_column_int(select, 6) == int(FirstSeenFrom::Running) ? FirstSeenFrom::Running
                                                                                   : FirstSeenFrom::Archive;
        e.sample = text(7);
        e.note = text(8);
        e.rowId = sqlite3_column_int64(select, 9);
    }
    sqlite3_finalize(select);
    if (code == SQLITE_DONE) return JournalStatus::Ok;
    entries.clear();
    return Classify(code, PathOf(path_).parent_path());
}

JournalStatus Journal::SetSampleAndNote(std::string_view apparatus, std::string_view serial,
                                        std::uint16_t testNumber, std::string_view sample,
                                        std::string_view note) {
    if (db_ == nullptr) return status_;
    if (!IsUtf8(sample) || !IsUtf8(note)) return JournalStatus::InvalidText;
    sqlite3_stmt* update = nullptr;
    int code = sqlite3_prepare_v2(db_,
                                  "UPDATE tests SET sample = ?4, note = ?5"
                                  " WHERE apparatus = ?1 AND serial = ?2 AND test_number = ?3",
                                  -1, &update, nullptr);
    if (code == SQLITE_OK) {
        sqlite3_bind_text64(update, 1, apparatus.data(), apparatus.size(), SQLITE_STATIC, SQLITE_UTF8);
        sqlite3_bind_text64(update, 2, serial.data(), serial.size(), SQLITE_STATIC, SQLITE_UTF8);
        sqlite3_bind_int(update, 3, testNumber);
        sqlite3_bind_text64(update, 4, sample.data(), sample.size(), SQLITE_STATIC, SQLITE_UTF8);
        sqlite3_bind_text64(update, 5, note.data(), note.size(), SQLITE_STATIC, SQLITE_UTF8);
        code = sqlite3_step(update);
    }
    sqlite3_finalize(update);
    if (code != SQLITE_DONE) return Classify(code, PathOf(path_).parent_path());
    return sqlite3_changes(db_) > 0 ? JournalStatus::Ok : JournalStatus::NotFound;
}

JournalStatus Journal::ReadSetting(std::string_view key, std::string& value) {
    if (db_ == nullptr) return status_;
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
    if (!IsUtf8(key) || !IsUtf8(value)) return JournalStatus::InvalidText;
    int code = Exec(db_, kSettingsSchema);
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
