#include "labsync/lab_reader.h"

#include <array>
#include <condition_variable>
#include <mutex>

namespace labsync {

struct LabReader::Shared {
    std::string connection;
    labdb::Timeouts timeouts;

    // Held only to hand requests and answers over, never across a server call.
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::array<std::optional<LabPageRequest>, 2> waiting;
    std::array<std::optional<LabPageAnswer>, 2> done;
    std::array<bool, 2> reading{};
    bool stop = false;
    bool finished = false;
};

namespace {

std::size_t IndexOf(LabReader::Slot slot) { return slot == LabReader::Slot::List ? 0 : 1; }

void Run(const std::shared_ptr<LabReader::Shared>& s) {
    labdb::Connection connection;
    for (;;) {
        LabPageRequest request;
        std::size_t slot = 0;
        {
            std::unique_lock lock(s->mutex);
            s->changed.wait(lock, [&] { return s->stop || s->waiting[0] || s->waiting[1]; });
            if (s->stop) break;
            slot = s->waiting[0] ? 0 : 1;  // the list's page first: it is what the user looks at
            request = std::move(*s->waiting[slot]);
            s->waiting[slot].reset();
            s->reading[slot] = true;
        }
        LabPageAnswer answer;
        answer.tag = request.tag;
        if (!connection.IsOpen()) answer.status = connection.Open(s->connection, s->timeouts);
        if (answer.status)
            answer.status = labdb::ReadLabPage(connection, request.filter, request.after, request.limit, answer.rows);
        // A failed connection is opened anew at the next request: the server
        // may be back by then.
        if (!answer.status) connection.Close();
        std::lock_guard lock(s->mutex);
        s->reading[slot] = false;
        s->done[slot] = std::move(answer);
    }
    connection.Close();
    std::lock_guard lock(s->mutex);
    s->finished = true;
    s->changed.notify_all();
}

}  // namespace

LabReader::LabReader(std::string connection, labdb::Timeouts timeouts, std::chrono::milliseconds closeBound)
    : shared_(std::make_shared<Shared>()), closeBound_(closeBound) {
    shared_->connection = std::move(connection);
    shared_->timeouts = timeouts;
    thread_ = std::thread([s = shared_] { Run(s); });
}

LabReader::~LabReader() {
    bool finished = false;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->stop = true;
        shared_->changed.notify_all();
        finished = shared_->changed.wait_for(lock, closeBound_, [&] { return shared_->finished; });
    }
    // A read held by an unanswering server ends on its own, within the
    // connection's timeouts; the thread keeps what it uses alive.
    if (finished) thread_.join();
    else thread_.detach();
}

void LabReader::Ask(Slot slot, LabPageRequest request) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->waiting[IndexOf(slot)] = std::move(request);
    }
    shared_->changed.notify_all();
}

std::optional<LabPageAnswer> LabReader::Take(Slot slot) {
    std::lock_guard lock(shared_->mutex);
    std::optional<LabPageAnswer> answer = std::move(shared_->done[IndexOf(slot)]);
    shared_->done[IndexOf(slot)].reset();
    return answer;
}

bool LabReader::Busy(Slot slot) const {
    std::lock_guard lock(shared_->mutex);
    return shared_->waiting[IndexOf(slot)] || shared_->reading[IndexOf(slot)];
}

}  // namespace labsync
