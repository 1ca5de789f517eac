// The test journal: every test the program has seen from each apparatus, kept
// in an SQLite file beyond the apparatus's 2400 slots, with the user's sample
// name and note.
//
// All calls come from one thread (the user-interface thread); a reader
// beside it (OpenReader, for the journal window's list and its export) is a
// connection of its own that may live on another thread.  The hot path
// is Note: it allocates nothing and does no I/O, it only compares the record
// with the copy last noted for its test number and queues it when new or
// changed.  Flush, called about once a second, writes the queue in one
// transaction; which row a record belongs to is decided there
// (journal/journal_identity.h).  No call waits more than a few milliseconds
// for another program holding the file: a busy file keeps the rows queued
// for the next Flush.  A journal that cannot be used says why (JournalStatus)
// and costs the caller nothing more.
//
// The file may come from anywhere (ZELT_JOURNAL names any file), so it is
// opened as untrusted: SQLite's defensive mode, no triggers, views or
// extensions, a schema that must be exactly the one this program makes, a
// time bound on every statement and a bound on how much one write may grow
// the file.  A file that is not this program's journal is never written,
// renamed or replaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_table.h"
#include "journal/journal_entry.h"
#include "journal/journal_location.h"
#include "lab/lab_register.h"

struct sqlite3;
struct sqlite3_stmt;

enum class JournalStatus : std::uint8_t {
    Ok,
    Off,           // turned off by the user (ZELT_JOURNAL or the settings file)
    NoLocation,    // no folder known for the default location
    Locked,        // another program holds the file; tried again later
    ReadOnly,      // the file or its folder cannot be written
    DiskFull,      // tried again later
    Corrupt,       // the program's journal, damaged; set aside only when the caller says so
    Foreign,       // not this program's journal (another program's, or no database); left untouched
    NewerVersion,  // a journal of a newer version of this program; left untouched
    CannotOpen,    // any other failure
    NotFound,      // an edit named a test the journal does not hold
    InvalidText,   // an edit's text is not UTF-8
    Moved,         // the file was renamed, replaced or deleted while open; reopened later
    NoFile,        // a read found no journal at the path (or an empty file)
    NameTaken,     // another object or method has this name
    InvalidValue,  // a value out of its range, or a name left empty
};

// The status as the journal window shows it: Russian, UTF-8.
std::string_view JournalStatusText(JournalStatus status);

struct JournalOpenOutcome {
    JournalStatus status = JournalStatus::Off;
    // The program's own journal failed its integrity check (status Corrupt):
    // nothing was changed; SetAsideDamaged may rename it aside.
    bool damaged = false;
    // Where a damaged file was renamed to before a new journal was started
    // (UTF-8); empty when nothing was set aside.
    std::string setAside;
    // Where the journal was copied before its tables were upgraded; empty
    // when no upgrade was needed.
    std::string backup;
    // Where a write-ahead log that did not belong to the file was moved.
    std::string staleLog;
    std::string detail;  // why, for a log and for the window: SQLite's message or the object refused
};

struct JournalFlushOutcome {
    JournalStatus status = JournalStatus::Ok;  // Ok, or why rows stayed queued
    std::size_t written = 0;                   // rows inserted or changed
    std::size_t queued = 0;                    // rows still waiting
    std::uint64_t dropped = 0;  // records a full queue lost since Open (the oldest first)
};

// The name a damaged journal at `path` gets when set aside at `now` (Unix
// seconds): journal.db.corrupt-20250520-143000, or -2, -3 ... when taken.
// Empty when a hundred are taken.
std::string DamagedAsideName(const std::string& path, std::int64_t now);

// What the lab assigns one test (Journal::Assign).
struct TestAssignment {
    std::int64_t objectId = 0;  // 0: no object
    std::int64_t methodId = 0;  // 0: no method
    std::string operatorName;   // empty: none
    std::optional<std::int32_t> temperatureTenths;  // tenths of a degree Celsius
};

struct JournalQueuedRow {
    std::uint32_t apparatus;  // index into the journal's apparatuses
    std::uint32_t operatorName;  // index into the journal's operators, or none
    FirstSeenFrom from;
    ArchiveRecord record;
    std::int64_t time;
};

class Journal {
public:
    // Room for a whole archive walk and more between two flushes.
    static constexpr std::size_t kQueueCapacity = 4096;
    static constexpr std::uint32_t kApplicationId = 0x5A4C5431;  // "ZLT1"
    // 1: one row per number; 2: one row per test, with an id; 3: an index
    // for each column the journal window sorts by; 4: the lab's objects,
    // methods and operators, and what it assigned each test; 5: a change
    // counter on tests, objects and methods (JournalEntry::change).
    static constexpr int kSchemaVersion = 5;

    Journal();  // closed (Off); the queue and the noted copies come with the first Open
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Opens (or creates, with its folders) the journal at `location` for
    // writing.  A journal of an earlier version is copied beside itself and
    // upgraded in place.  A file or folder that cannot be written opens read
    // only (status ReadOnly: rows are shown, new ones wait in memory).  A
    // damaged journal is left as it is (status Corrupt, `damaged`); a foreign
    // or newer file is left untouched.  `now`: Unix seconds.
    JournalOpenOutcome Open(const JournalLocation& location, std::int64_t now);
    // For the tools that only read: never creates, converts, upgrades or sets
    // aside a file.  No file: NoFile.  `followWrites`: the connection sees
    // what the program writes after it opened (a reader beside the program,
    // such as the outbox to the lab database); otherwise a file without a
    // log beside it is read as it is at the open.
    JournalOpenOutcome OpenReadOnly(const JournalLocation& location, bool followWrites = false);
    // For a writer beside the program on a thread of its own (the lab
    // database's worker): a connection of its own to the journal the program
    // keeps at `location`, hardened as Open's, whose writes wait at most a
    // few milliseconds for the program's.  Never creates (NoFile), upgrades
    // or sets aside a file, nor moves a log aside: a journal of an earlier
    // version, or with a log that is not its own, is CannotOpen until the
    // program has opened it.
    JournalOpenOutcome OpenExisting(const JournalLocation& location, std::int64_t now);
    // After the caller has said so: renames the damaged journal Open found
    // (and its log) to DamagedAsideName(path, now) and starts a new one,
    // marked by a file `<path>.set-aside` until it is once opened intact.
    // Never twice in a row: not again by this Journal object, and not while
    // the mark is there, so a new journal found damaged again stays where it
    // is.
    JournalOpenOutcome SetAsideDamaged(std::int64_t now);
    void Close();
    JournalStatus Status() const { return status_; }
    const std::string& Path() const { return path_; }
    // A file is open to read (and, unless IsReadOnly, to write).
    bool IsOpen() const { return db_ != nullptr; }
    // The next Flush opens a journal that could not be written again at once
    // (the user asked to try again).
    void RetryNow() { retryAt_ = 0; }
    // The open file is read only (OpenReadOnly, or a file the program cannot write).
    bool IsReadOnly() const { return readOnly_; }
    // Why the last Flush left rows waiting (Ok when the last one wrote them all).
    JournalStatus LastFlushStatus() const { return lastFlush_; }
    // The file was found moved or replaced since Open; stays set.
    bool WasMoved() const { return moved_; }

    // At connection: the apparatus whose records Note takes from now on.
    // Loads what the journal already holds of it, so that an unchanged
    // archive queues nothing.  May allocate and read the file.
    void SetApparatus(std::string_view product, std::string_view serial);

    // Per record the program merges.  A record without a test number or
    // without a measurement is ignored (IsJournalable).  When the queue is
    // full its oldest record goes (counted in Dropped, and no longer
    // remembered as noted, so the next time it comes it is queued again).
    void Note(const ArchiveRecord& record, FirstSeenFrom from, std::int64_t now);

    // Writes the queued rows in one transaction, each as DecideRow says: a
    // new test is inserted; a record continuing a row replaces the row's
    // record and its last-changed time, and keeps first-seen, seen-from,
    // sample and note; a record that adds nothing writes nothing.  Before it
    // writes it checks that the path still names the file it opened; when
    // not, it closes it (status Moved).  A journal that was locked, full,
    // read only or moved is opened again here, at most every few seconds.
    JournalFlushOutcome Flush(std::int64_t now);

    std::size_t Queued() const { return count_; }
    std::uint64_t Dropped() const { return dropped_; }

    // Every row, in no particular order, into `entries` (replaced).  Rows a
    // foreign tool left malformed are skipped.
    JournalStatus LoadAll(std::vector<JournalEntry>& entries);

    // A second connection to the open file that only reads, hardened as
    // this one, for a reader that steps through a long query a slice at a
    // time while this one writes; its statements end at `*deadline` (steady
    // clock, ns).  The caller closes it (sqlite3_close_v2).  Null when no
    // file is open or it cannot be opened again.
    sqlite3* OpenReader(std::int64_t* deadline) const;

    // Sets the sample name and note of one test (its JournalEntry::id), at
    // once, in its own transaction.  Texts must be UTF-8.  Like every write
    // to a test (Flush's, Assign) and to an object or method (SaveObject,
    // SaveMethod), it sets the row's change counter to one more than the
    // highest in its table.
    JournalStatus SetSampleAndNote(std::int64_t id, std::string_view sample, std::string_view note);

    // The user's choices kept for the next start (the norm, the folder chosen
    // last), by key.  The table holding them is made at the first write, so a
    // journal of an earlier version opens unchanged and simply has none.
    // ReadSetting: NotFound when the key was never written.  Texts must be
    // UTF-8.
    JournalStatus ReadSetting(std::string_view key, std::string& value);
    JournalStatus WriteSetting(std::string_view key, std::string_view value);

    // The lab's registers.  Names are trimmed of blanks and must be left
    // non-empty (InvalidValue) and unique (NameTaken); texts must be UTF-8
    // (InvalidText).  Nothing is ever deleted: an object or method is
    // retired (saved with `retired`) and keeps its tests.
    // Every object, retired ones too, ordered by name.
    JournalStatus LoadObjects(std::vector<lab::LabObject>& objects);
    // id 0: inserted, and `object.id` set; else updated by id (NotFound when
    // no such object).  `object` gets the name as stored and `now` as its
    // last change.
    JournalStatus SaveObject(lab::LabObject& object, std::int64_t now);
    JournalStatus LoadMethods(std::vector<lab::LabMethod>& methods);
    JournalStatus SaveMethod(lab::LabMethod& method, std::int64_t now);
    // Grows with every write to an object or a method: unchanged, the
    // registers are as they were.
    JournalStatus RegistersChange(std::int64_t& change);
    // The lab database's copy of a row, by name, in a short write of its
    // own: added when no row has the name, else it replaces the row of the
    // name (which keeps its id, so its tests stay assigned) unless that
    // row's last change is later.  The copy's last change is kept as it is.
    // A name not as the journal keeps names (blanks at its ends) is refused:
    // NameTaken when the name trimmed is another row's, else InvalidValue;
    // so are values out of range.  `written`: the row was added or changed.
    JournalStatus TakeInObject(const lab::LabObject& object, bool& written);
    JournalStatus TakeInMethod(const lab::LabMethod& method, bool& written);
    // The lab's part of one test (by JournalEntry::rowId), replaced as a
    // whole; NotFound when the test, or the object or method named, is not
    // in the journal.
    JournalStatus Assign(std::int64_t rowId, const TestAssignment& assignment, std::int64_t now);
    // The operator recorded with each test first noted from now on (empty,
    // or not UTF-8: none).  A test the journal holds already keeps its own.
    void SetOperator(std::string_view name);
    // The operators' names the journal has seen, most recently used first.
    JournalStatus LoadOperators(std::vector<std::string>& names);
    // Every test assigned to the object, oldest first, with JournalEntry::lab filled.
    JournalStatus LoadTestsOf(std::int64_t objectId, std::vector<JournalEntry>& entries);

    // The tests changed after (change, rowId), in change order (ties, which
    // only a foreign tool makes, by row id), at most `limit`, into `entries`
    // (replaced): what the lab database has not seen yet.  Also on a journal
    // opened read only, on a thread of its own.  A journal of an earlier
    // version has no counter: CannotOpen.
    JournalStatus LoadChangedAfter(std::int64_t change, std::int64_t rowId, std::size_t limit,
                                   std::vector<JournalEntry>& entries);
    // How many tests changed after (change, rowId).
    JournalStatus CountChangedAfter(std::int64_t change, std::int64_t rowId, std::int64_t& count);

private:
    struct Apparatus {
        std::string product;
        std::string serial;
    };

    bool Accepting() const;
    void Forget();
    JournalStatus Prepare();
    JournalOpenOutcome OpenAt(const JournalLocation& location, std::int64_t now, bool existingOnly);
    JournalOpenOutcome OpenFile(std::int64_t now, bool existingOnly = false);
    JournalOpenOutcome OpenForReading(bool forTools, bool followWrites = false);
    void KeepQueueAcross(std::int64_t now);
    struct MethodParameters {
        std::int64_t id;
        TestParameters parameters;
    };
    int WriteRow(const JournalQueuedRow& row, const std::vector<MethodParameters>& methods, std::size_t& written);
    int LoadMatchableMethods(std::vector<MethodParameters>& methods);
    JournalStatus Failed(int code) const;
    bool HasMoved();
    template <typename Register>
    JournalStatus TakeIn(const char* upsert, const char* table, const Register& row, bool& written);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
    sqlite3_stmt* byNumber_ = nullptr;
    JournalStatus status_ = JournalStatus::Off;
    JournalStatus lastFlush_ = JournalStatus::Ok;
    bool readOnly_ = false;
    bool moved_ = false;
    bool setAsideOnce_ = false;
    std::string path_;
    std::string readerUri_;  // how a reader beside this connection opens the file
    JournalLocation location_;
    std::int64_t retryAt_ = 0;
    // Until when the statement running may go on (steady clock, ns); a
    // statement past it is interrupted.
    std::int64_t deadline_ = 0;

    std::vector<Apparatus> apparatuses_;
    static constexpr std::uint32_t kNoApparatus = 0xFFFFFFFF;
    std::uint32_t current_ = kNoApparatus;
    // The operators named this run; a queued row refers to one by index, so
    // that Note copies no text.
    std::vector<std::string> operators_;
    static constexpr std::uint32_t kNoOperator = 0xFFFFFFFF;
    std::uint32_t operator_ = kNoOperator;

    // The record last noted per test number of the current apparatus.
    // Made by the first Open that is not off.
    std::unique_ptr<ArchiveRecord[]> noted_;
    std::unique_ptr<std::uint8_t[]> isNoted_;

    std::unique_ptr<JournalQueuedRow[]> queue_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::uint64_t dropped_ = 0;
};
