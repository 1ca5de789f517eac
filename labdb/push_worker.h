// The one thread that talks to the lab database.  The window thread hands it
// wake-ups and reads its status; neither ever waits on the server.  The
// station's journal is the outbox: the worker asks it for the rows after the
// server's mark, so nothing needs a second local copy, and whatever did not
// reach the server goes out at the next connection, after a restart too.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "labdb/lab_test.h"
#include "labdb/odbc.h"

namespace labdb {

// What the worker reads from the station's journal.  Called on the worker's
// thread only, never after PushWorker::Close returned.
class Outbox {
public:
    virtual ~Outbox() = default;
    // Up to `limit` rows after `mark`, in mark order.  False, with the reason
    // in `error`, when the journal cannot be read.
    virtual bool RowsAfter(PushMark mark, std::size_t limit, std::vector<LabTest>& rows, std::string& error) = 0;
    // How many rows lie after `mark`.
    virtual bool CountAfter(PushMark mark, std::int64_t& count, std::string& error) = 0;
};

struct PushSettings {
    std::string connection;  // a connection string or "DSN=name"
    std::string stationId;
    std::string stationName;
    Timeouts timeouts;
    std::chrono::milliseconds firstRetry{500};   // after the first failure
    std::chrono::milliseconds longestRetry{30000};
    std::size_t batchRows = 200;                  // one transaction
    std::chrono::milliseconds closeBound{2000};  // Close never takes longer
};

// The worker's state for the window: a copy, taken without waiting on the
// server.
struct PushStatus {
    bool connected = false;
    std::int64_t pushed = 0;         // rows this worker sent since it started
    std::int64_t pending = -1;       // rows not yet on the server; -1 until the server said
    std::int64_t lastPushTime = 0;   // Unix time of the last batch the server took, 0 for none
    std::string lastError;           // empty when the last attempt succeeded
};

struct CloseOutcome {
    bool finished = false;  // false: the server held the worker past the bound, it was left behind
    PushStatus status;
};

// How long to wait before the next attempt after `failures` failures in a
// row: doubling from `first`, never above `longest`.
std::chrono::milliseconds RetryDelay(int failures, std::chrono::milliseconds first,
                                     std::chrono::milliseconds longest);

class PushWorker {
public:
    // Starts the thread; it connects and pushes what the outbox holds.
    PushWorker(PushSettings settings, Outbox& outbox);
    PushWorker(const PushWorker&) = delete;
    PushWorker& operator=(const PushWorker&) = delete;
    ~PushWorker();

    // New rows in the outbox.  Never waits: wake-ups before the worker looks
    // again are one wake-up.
    void Wake();
    PushStatus Status() const;
    // Gives what is pending one last push of at most settings.closeBound,
    // then returns whatever happened.  A worker held by an unanswering
    // server is left to end on its own and never touches the outbox again.
    CloseOutcome Close();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    bool closed_ = false;
    bool finishedInTime_ = false;
};

}  // namespace labdb
