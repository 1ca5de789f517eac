#include "labdb/push_worker.h"

#include <algorithm>
#include <cstdint>
#include <condition_variable>
#include <mutex>

#include "labdb/lab_server.h"

namespace labdb {

using Clock = std::chrono::steady_clock;

struct PushWorker::Shared {
    PushSettings settings;
    Outbox* outbox = nullptr;

    // Guards the flags and the status; held only to copy them, never across a
    // server or journal call, so the window thread never waits on either.
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool wake = false;
    bool stop = false;
    bool finished = false;
    Clock::time_point closeBy;
    PushStatus status;

    // Held across each outbox call; Close takes it to leave a held worker
    // behind, so the outbox is never called after Close returned.
    std::mutex outboxMutex;
    bool abandoned = false;
};

namespace {

std::int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// What the worker keeps between steps; only its thread touches it.
struct Worker {
    Connection connection;
    PushMark mark;
    int failures = 0;
    std::int64_t serverRowsAtResend = -1;  // what the server held when everything last went again
};

enum class Step { Progress, Idle, Failed, Abandoned };

constexpr PushMark kBeforeAll{INT64_MIN, INT64_MIN};

template <typename Change>
void Update(PushWorker::Shared& s, Change change) {
    std::lock_guard lock(s.mutex);
    change(s.status);
}

// Calls the outbox unless Close has left this worker behind.
template <typename Call>
bool WithOutbox(PushWorker::Shared& s, Call call) {
    std::lock_guard lock(s.outboxMutex);
    if (s.abandoned) return false;
    call(*s.outbox);
    return true;
}

// The last push starts no new attempt this close to the bound, so that the
// worker is done before Close stops waiting for it.
Clock::time_point LastStart(Clock::time_point closeBy, std::chrono::milliseconds bound) {
    return closeBy - std::min<std::chrono::milliseconds>(bound / 4, std::chrono::milliseconds(250));
}

Step Disconnected(PushWorker::Shared& s, Worker& w, const Status& status) {
    w.connection.Close();
    Update(s, [&](PushStatus& st) {
        st.connected = false;
        st.lastError = status.text;
    });
    return Step::Failed;
}

Step Connect(PushWorker::Shared& s, Worker& w, bool closing, Clock::time_point lastStart) {
    Timeouts timeouts = s.settings.timeouts;
    if (closing) {
        const int left = int(std::chrono::duration_cast<std::chrono::seconds>(lastStart - Clock::now()).count());
        if (left < 1) return Step::Failed;
        timeouts.loginSeconds = std::min(timeouts.loginSeconds, left);
        timeouts.connectionSeconds = std::min(timeouts.connectionSeconds, left);
        timeouts.querySeconds = std::min(timeouts.querySeconds, left);
    }
    Status status = w.connection.Open(s.settings.connection, timeouts);
    if (status) status = EnsureServerSchema(w.connection);
    if (status) status = RegisterStation(w.connection, s.settings.stationId, s.settings.stationName, UnixNow());
    ServerHolds holds;
    if (status) status = ReadServerHolds(w.connection, s.settings.stationId, holds);
    if (!status) return Disconnected(s, w, status);
    w.mark = holds.mark;
    Update(s, [&](PushStatus& st) {
        st.connected = true;
        st.lastError.clear();
    });
    return Step::Progress;
}

// Nothing lies after the mark.  The mark follows the journal's change
// counter, so no row the server lacks can sort before it unseen (as one
// whose clock was set back once could); yet a server restored from a backup,
// or one whose rows were deleted, holds fewer rows than the journal has up
// to the mark.  Then everything goes again; the upsert keeps each row once.
// Not again while the server's count stays where it was at the last resend,
// so a gap that a resend cannot close never turns into a loop.
Step CheckForGap(PushWorker::Shared& s, Worker& w) {
    ServerHolds holds;
    const Status status = ReadServerHolds(w.connection, s.settings.stationId, holds);
    if (!status) return Disconnected(s, w, status);
    // Rows the journal took meanwhile are no gap: they lie after the mark.
    // Counted after the whole, so that a row added between the two counts
    // shows there too.
    std::int64_t local = 0, afterMark = 0;
    std::string error;
    bool counted = false;
    if (!WithOutbox(s, [&](Outbox& o) {
            counted = o.CountAfter(kBeforeAll, local, error) && o.CountAfter(w.mark, afterMark, error);
        }))
        return Step::Abandoned;
    if (counted && afterMark > 0) return Step::Progress;
    if (counted && holds.rows < local - afterMark && holds.rows != w.serverRowsAtResend) {
        w.serverRowsAtResend = holds.rows;
        w.mark = kBeforeAll;
        return Step::Progress;
    }
    Update(s, [&](PushStatus& st) { st.pending = counted ? std::max<std::int64_t>(local - holds.rows, 0) : -1; });
    return Step::Idle;
}

Step PushBatch(PushWorker::Shared& s, Worker& w) {
    std::vector<LabTest> rows;
    std::string error;
    bool read = false;
    if (!WithOutbox(s, [&](Outbox& o) { read = o.RowsAfter(w.mark, s.settings.batchRows, rows, error); }))
        return Step::Abandoned;
    if (!read) {
        Update(s, [&](PushStatus& st) { st.lastError = "reading the journal failed: " + error; });
        return Step::Failed;
    }
    if (rows.empty()) return CheckForGap(s, w);
    const Status status = PushTests(w.connection, s.settings.stationId, rows);
    if (!status) return Disconnected(s, w, status);
    w.mark = MarkOf(rows.back());
    w.failures = 0;  // only a push the server took ends a back-off: a bad row must not make it a tight loop
    std::int64_t pending = -1;
    if (!WithOutbox(s, [&](Outbox& o) {
            if (!o.CountAfter(w.mark, pending, error)) pending = -1;
        }))
        return Step::Abandoned;
    Update(s, [&](PushStatus& st) {
        st.pushed += std::int64_t(rows.size());
        st.pending = pending;
        st.lastPushTime = UnixNow();
        st.lastError.clear();
    });
    return Step::Progress;
}

void Work(std::shared_ptr<PushWorker::Shared> shared) {
    PushWorker::Shared& s = *shared;
    Worker w;
    for (;;) {
        bool closing = false;
        Clock::time_point lastStart;
        {
            std::lock_guard lock(s.mutex);
            closing = s.stop;
            lastStart = LastStart(s.closeBy, s.settings.closeBound);
        }
        if (closing && Clock::now() >= lastStart) break;
        const Step step = w.connection.IsOpen() ? PushBatch(s, w) : Connect(s, w, closing, lastStart);
        if (step == Step::Abandoned) break;
        if (step == Step::Progress) continue;
        if (closing) break;  // nothing left, or the server is out of reach: the rest waits for the next start
        std::unique_lock lock(s.mutex);
        if (step == Step::Idle) {
            s.changed.wait(lock, [&] { return s.wake || s.stop; });
            s.wake = false;
        } else {
            ++w.failures;
            s.changed.wait_for(lock, RetryDelay(w.failures, s.settings.firstRetry, s.settings.longestRetry),
                               [&] { return s.stop; });
        }
    }
    std::lock_guard lock(s.mutex);
    s.finished = true;
    s.changed.notify_all();
}

}  // namespace

std::chrono::milliseconds RetryDelay(int failures, std::chrono::milliseconds first,
                                     std::chrono::milliseconds longest) {
    std::chrono::milliseconds delay = first;
    for (int i = 1; i < failures && delay < longest; ++i) delay *= 2;
    return std::min(delay, longest);
}

PushWorker::PushWorker(PushSettings settings, Outbox& outbox) : shared_(std::make_shared<Shared>()) {
    shared_->settings = std::move(settings);
    shared_->outbox = &outbox;
    thread_ = std::thread(Work, shared_);
}

PushWorker::~PushWorker() { Close(); }

void PushWorker::Wake() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->wake = true;
    }
    shared_->changed.notify_all();
}

PushStatus PushWorker::Status() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->status;
}

CloseOutcome PushWorker::Close() {
    CloseOutcome outcome;
    if (closed_) {
        outcome.finished = finishedInTime_;
        outcome.status = Status();
        return outcome;
    }
    closed_ = true;
    Clock::time_point closeBy = Clock::now() + shared_->settings.closeBound;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
        shared_->closeBy = closeBy;
    }
    shared_->changed.notify_all();
    {
        std::unique_lock lock(shared_->mutex);
        outcome.finished = shared_->changed.wait_until(lock, closeBy, [&] { return shared_->finished; });
        outcome.status = shared_->status;
    }
    finishedInTime_ = outcome.finished;
    if (outcome.finished) {
        thread_.join();
    } else {
        {
            std::lock_guard lock(shared_->outboxMutex);
            shared_->abandoned = true;
        }
        thread_.detach();
    }
    return outcome;
}

}  // namespace labdb
