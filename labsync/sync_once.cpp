/*
 * Pushes the journal's rows to the lab server in batches, in one call on the calling thread. The
 * journal is counted first, then the server is connected, its schema ensured and the station
 * registered, before the server's mark tells where to start. Each batch moves the mark to its last
 * row, until the journal has nothing after it. Then the row counts of both sides are compared,
 * which may start one full resend.
 */
#include "labsync/sync_once.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <string>
#include <vector>

#include "labdb/lab_server.h"
#include "labsync/journal_outbox.h"

namespace labsync {
namespace {

constexpr labdb::PushMark kBeforeAll{INT64_MIN, INT64_MIN};

std::int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

SyncOutcome PushOnce(const JournalLocation& journal, const labdb::PushSettings& settings) {
    SyncOutcome outcome;
    JournalOutbox outbox(journal);
    std::string error;
    std::int64_t local = 0;
    // The journal first: a journal that cannot be read is said as such, not
    // as whatever the server answers.
    if (!outbox.CountAfter(kBeforeAll, local, error)) {
        outcome.status = labdb::Status::Failed(error);
        return outcome;
    }
    labdb::Connection connection;
    labdb::Status status = connection.Open(settings.connection, settings.timeouts);
    if (status) status = labdb::EnsureServerSchema(connection);
    if (status) status = labdb::RegisterStation(connection, settings.stationId, settings.stationName, UnixNow());
    labdb::ServerHolds holds;
    if (status) status = labdb::ReadServerHolds(connection, settings.stationId, holds);
    if (!status) {
        outcome.status = status;
        return outcome;
    }
    labdb::PushMark mark = holds.mark;
    bool resent = false;
    std::vector<labdb::LabTest> rows;
    for (;;) {
        // A batch size of 0 is raised to 1, since an empty batch is taken as the end of the
        // journal.
        if (!outbox.RowsAfter(mark, std::max<std::size_t>(settings.batchRows, 1), rows, error)) {
            status = labdb::Status::Failed(error);
            break;
        }
        if (rows.empty()) {
            // Everything up to the mark should be there: a server that lost
            // rows gets the whole journal once more.
            status = labdb::ReadServerHolds(connection, settings.stationId, holds);
            // With 100 rows in the journal and 90 on the server, the mark goes back to the start
            // and all 100 are sent again. `resent` allows this once, so a count that stays short
            // cannot loop forever.
            if (status && outbox.CountAfter(kBeforeAll, local, error) && holds.rows < local && !resent) {
                resent = true;
                mark = kBeforeAll;
                continue;
            }
            break;
        }
        status = labdb::PushTests(connection, settings.stationId, rows);
        if (!status) break;
        mark = labdb::MarkOf(rows.back());
        outcome.pushed += std::int64_t(rows.size());
    }
    outcome.status = status;
    std::int64_t after = -1;
    if (outbox.CountAfter(mark, after, error)) {
        outcome.left = after;
        // Rows can be lacking before the mark too: with none after it, 100 in the journal and 97
        // on the server, 3 are left. The max keeps the result from going negative when the server
        // holds more than the journal.
        if (status && outbox.CountAfter(kBeforeAll, local, error))
            outcome.left = std::max(after, local - holds.rows);
    }
    return outcome;
}

}  // namespace labsync
