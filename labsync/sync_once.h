// One push of the station's journal to the lab database, to the end, on the
// calling thread: `zelt-journal sync`, and the tests.
#pragma once

#include <cstdint>

#include "journal/journal_location.h"
#include "labdb/odbc.h"
#include "labdb/push_worker.h"

namespace labsync {

struct SyncOutcome {
    labdb::Status status;     // the journal's or the server's failure, in words
    std::int64_t pushed = 0;  // rows the server took
    std::int64_t left = -1;   // rows not on the server; -1 when the server was never reached
};

// Connects with `settings` (its connection, station id and name,
// timeouts, batch size), makes or upgrades the server's tables, and sends
// every journal row after the server's mark, a batch per transaction; a
// server holding fewer rows than the journal up to its mark (restored from
// a backup) gets every row once more.
SyncOutcome PushOnce(const JournalLocation& journal, const labdb::PushSettings& settings);

}  // namespace labsync
