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
    bool keepsRegisters = false;  // asked once, on the caller's thread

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
    // The registers: due at each connection and every registersEvery; looked
    // at after a wake-up, exchanged when the station's changed since the
    // last exchange (its change counter then).
    bool registersDue = false;
    bool registersWoken = false;
    std::int64_t registersChange = -1;
    int registerRounds = 0;  // exchanges in a row that took rows in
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
    w.registersDue = true;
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

// Rounds in a row that may take rows in: the round after one that took some
// in finds the registers equal (or the window's edit made meanwhile); more
// would be a row that never settles, left to the next period.
constexpr int kMaxRegisterRounds = 3;

constexpr std::string_view kRegistersUnread = "справочники не прочитаны из журнала: ";
constexpr std::string_view kRegistersNotExchanged = "справочники не обменялись с базой лаборатории: ";

// The registers both ways, when due or changed on the station.  Idle when
// done; Progress when rows were taken in, so that one more round finds the
// two sides equal.  A failure is said in registersProblem and waits for the
// next period: the tests go on meanwhile (a connection that died shows at
// their next step).
Step RegistersStep(PushWorker::Shared& s, Worker& w) {
    const bool due = w.registersDue;
    w.registersDue = w.registersWoken = false;
    LocalRegisters local;
    std::string error;
    bool loaded = false;
    if (!WithOutbox(s, [&](Outbox& o) { loaded = o.LoadRegisters(local, error); })) return Step::Abandoned;
    if (!loaded) {
        Update(s, [&](PushStatus& st) { st.registersProblem = std::string(kRegistersUnread) + error; });
        return Step::Idle;
    }
    if (!due && local.change == w.registersChange) return Step::Idle;
    RegisterExchange exchange;
    const Status status = ExchangeRegisters(w.connection, s.settings.stationId, local, exchange);
    const std::int64_t sent = std::int64_t(exchange.objects.send.size() + exchange.methods.send.size());
    std::int64_t taken = 0;
    std::vector<std::string> refused;
    bool tookIn = true;
    if (!exchange.objects.takeIn.empty() || !exchange.methods.takeIn.empty()) {
        if (!WithOutbox(s, [&](Outbox& o) {
                tookIn = o.TakeIn(exchange.objects.takeIn, exchange.methods.takeIn, taken, refused, error);
            }))
            return Step::Abandoned;
    }
    std::string problem;
    if (!status) problem = std::string(kRegistersNotExchanged) + status.text;
    else if (!tookIn) problem = std::string(kRegistersNotExchanged) + error;
    for (const std::string& row : refused) problem += (problem.empty() ? "" : "; ") + row;
    Update(s, [&](PushStatus& st) {
        st.registersSent += sent;
        st.registersTakenIn += taken;
        st.registersProblem = problem;
    });
    if (!status || !tookIn) return Step::Idle;  // tried again at the next period, or the next change
    if (taken > 0 && ++w.registerRounds < kMaxRegisterRounds) {
        w.registersDue = true;
        return Step::Progress;
    }
    w.registerRounds = 0;
    w.registersChange = local.change;
    return Step::Idle;
}

Step PushBatch(PushWorker::Shared& s, Worker& w) {
    std::vector<LabTest> rows;
    std::string error;
    bool read = false;
    if (!WithOutbox(s, [&](Outbox& o) { read = o.RowsAfter(w.mark, s.settings.batchRows, rows, error); }))
        return Step::Abandoned;
    if (!read) {
        Update(s, [&](PushStatus& st) { st.lastError = "журнал не прочитан: " + error; });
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
        Step step = w.connection.IsOpen() ? PushBatch(s, w) : Connect(s, w, closing, lastStart);
        // The registers once the tests are all on the server.
        if (step == Step::Idle && (w.registersDue || w.registersWoken) && s.keepsRegisters)
            step = RegistersStep(s, w);
        if (step == Step::Abandoned) break;
        if (step == Step::Progress) continue;
        if (closing) break;  // nothing left, or the server is out of reach: the rest waits for the next start
        std::unique_lock lock(s.mutex);
        if (step == Step::Idle) {
            const bool woken = s.changed.wait_for(lock, s.settings.registersEvery, [&] { return s.wake || s.stop; });
            s.wake = false;
            if (woken) w.registersWoken = true;
            else w.registersDue = true;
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
    shared_->keepsRegisters = outbox.KeepsRegisters();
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
