// The test journal: every test the program has seen from each apparatus, kept
// in an SQLite file beyond the apparatus's 2400 slots, with the user's sample
// name and note.
//
// All calls come from one thread (the user-interface thread).  The hot path
// is Note: it allocates nothing and does no I/O, it only compares the record
// with the copy last noted for its test number and queues it when new or
// changed.  Flush, called about once a second, writes the queue in one
// transaction.  No call waits more than a few milliseconds for another
// program holding the file: a busy file keeps the rows queued for the next
// Flush.  A journal that cannot be used says why (JournalStatus) and costs
// the caller nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_table.h"
#include "journal/journal_entry.h"
#include "journal/journal_location.h"

struct sqlite3;
struct sqlite3_stmt;

enum class JournalStatus : std::uint8_t {
    Ok,
    Off,           // turned off by the user (ZELT_JOURNAL or the settings file)
    NoLocation,    // no folder known for the default location
    Locked,        // another program holds the file; tried again later
    ReadOnly,      // the file or its folder cannot be written
    DiskFull,      // tried again later
    Corrupt,       // damaged beyond what could be set aside
    Foreign,       // an SQLite file of another program; left untouched
    NewerVersion,  // a journal of a newer version of this program; left untouched
    CannotOpen,    // any other failure
    NotFound,      // an edit named a test the journal does not hold
    InvalidText,   // an edit's text is not UTF-8
};

// The status as the journal window shows it: Russian, UTF-8.
std::string_view JournalStatusText(JournalStatus status);

struct JournalOpenOutcome {
    JournalStatus status = JournalStatus::Off;
    // Where a damaged file was renamed to before a new journal was started
    // (UTF-8); empty when nothing was set aside.
    std::string setAside;
    std::string detail;  // SQLite's own message, English, for a log
};

struct JournalFlushOutcome {
    JournalStatus status = JournalStatus::Ok;  // Ok, or why rows stayed queued
    std::size_t written = 0;                   // rows inserted or changed
    std::size_t queued = 0;                    // rows still waiting
    std::uint64_t dropped = 0;  // records a full queue turned away since Open
};

class Journal {
public:
    // Room for a whole archive walk and more between two flushes.
    static constexpr std::size_t kQueueCapacity = 4096;
    static constexpr std::uint32_t kApplicationId = 0x5A4C5431;  // "ZLT1"
    static constexpr int kSchemaVersion = 1;

    Journal();  // closed (Off); the queue and the noted copies come with the first Open
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Opens (or creates, with its folders) the journal at `location`.  A
    // damaged file is renamed aside and a new journal started; a foreign or
    // newer file is left untouched.  `now`: Unix seconds, names a file set
    // aside.
    JournalOpenOutcome Open(const JournalLocation& location, std::int64_t now);
    void Close();
    JournalStatus Status() const { return status_; }
    const std::string& Path() const { return path_; }

    // At connection: the apparatus whose records Note takes from now on.
    // Loads what the journal already holds of it, so that an unchanged
    // archive queues nothing.  May allocate and read the file.
    void SetApparatus(std::string_view product, std::string_view serial);

    // Per record the program merges.  Empty slots (16 bytes 0xFF) are
    // ignored.  A record the full queue turns away is counted and not
    // remembered as noted, so the next time it comes it is queued again.
    void Note(const ArchiveRecord& record, FirstSeenFrom from, std::int64_t now);

    // Writes the queued rows in one transaction: a new test is inserted; a
    // changed record replaces the stored one and its last-changed time, and
    // keeps first-seen, seen-from, sample and note.  A journal that was
    // locked at Open is opened again here, at most every few seconds.
    JournalFlushOutcome Flush(std::int64_t now);

    std::size_t Queued() const { return count_; }
    std::uint64_t Dropped() const { return dropped_; }

    // Every row, in no particular order, into `entries` (replaced).  Rows a
    // foreign tool left malformed are skipped.
    JournalStatus LoadAll(std::vector<JournalEntry>& entries);

    // Sets the sample name and note of one test, at once, in its own
    // transaction.  Texts must be UTF-8.
    JournalStatus SetSampleAndNote(std::string_view apparatus, std::string_view serial,
                                   std::uint16_t testNumber, std::string_view sample,
                                   std::string_view note);

    // The user's choices kept for the next start (the norm, the folder chosen
    // last), by key.  The table holding them is made at the first write, so a
    // journal of an earlier version opens unchanged and simply has none.
    // ReadSetting: NotFound when the key was never written.  Texts must be
    // UTF-8.
    JournalStatus ReadSetting(std::string_view key, std::string& value);
    JournalStatus WriteSetting(std::string_view key, std::string_view value);

private:
    struct QueuedRow {
        std::uint32_t apparatus;  // index into apparatuses_
        FirstSeenFrom from;
        ArchiveRecord record;
        std::int64_t time;
    };
    struct Apparatus {
        std::string product;
        std::string serial;
    };

    bool Accepting() const;
    void Forget();
    JournalStatus Prepare();

    sqlite3* db_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    JournalStatus status_ = JournalStatus::Off;
    std::string path_;
    JournalLocation location_;
    std::int64_t retryAt_ = 0;

    std::vector<Apparatus> apparatuses_;
    static constexpr std::uint32_t kNoApparatus = 0xFFFFFFFF;
    std::uint32_t current_ = kNoApparatus;

    // The record last noted per test number of the current apparatus.
    // Made by the first Open that is not off.
    std::unique_ptr<ArchiveRecord[]> noted_;
    std::unique_ptr<std::uint8_t[]> isNoted_;

    std::unique_ptr<QueuedRow[]> queue_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::uint64_t dropped_ = 0;
};
