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

#include <span>

#include "labdb/lab_registers.h"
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

    // The lab's registers, exchanged with the server's by name.  An outbox
    // that keeps none (KeepsRegisters false) is never asked for them.
    virtual bool KeepsRegisters() const { return false; }
    virtual bool LoadRegisters(LocalRegisters& registers, std::string& error) {
        registers = {};
        error = "no registers kept";
        return false;
    }
    // Takes in the server's copies that won (RegisterPlan::takeIn).  Never
    // replaces a row the station changed meanwhile, later than the server's
    // copy.  `taken`: the rows written; `refused`: the rows the journal could
    // not hold, each in words (a name another row of the station holds, a
    // value out of range): they stay on the server, and nothing local is lost.
    virtual bool TakeIn(std::span<const lab::LabObject> /*objects*/, std::span<const lab::LabMethod> /*methods*/,
                        std::int64_t& taken, std::vector<std::string>& refused, std::string& error) {
        taken = 0;
        refused.clear();
        error = "no registers kept";
        return false;
    }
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
    // The registers are exchanged at each connection, when a wake-up finds
    // the station's changed, and this often besides (another station's
    // change arrives within it).
    std::chrono::milliseconds registersEvery{std::chrono::minutes(3)};
};

// The worker's state for the window: a copy, taken without waiting on the
// server.
struct PushStatus {
    bool connected = false;
    std::int64_t pushed = 0;         // rows this worker sent since it started
    std::int64_t pending = -1;       // rows not yet on the server; -1 until the server said
    std::int64_t lastPushTime = 0;   // Unix time of the last batch the server took, 0 for none
    std::string lastError;           // empty when the last attempt succeeded
    // Register rows (objects and methods) taken in from the server since the
    // worker started: when it grows, the window reloads its lists.
    std::int64_t registersTakenIn = 0;
    std::int64_t registersSent = 0;  // register rows sent since the worker started
    // Why the last exchange of the registers left something out (a server
    // row the journal could not take in, a failure), in words; empty when
    // it took everything.
    std::string registersProblem;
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
