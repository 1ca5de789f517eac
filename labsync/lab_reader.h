// The thread that reads the lab-wide view for a window: the window posts
// "the page after key K" and takes finished pages when it looks again (on
// its timer), so it never waits on the server.  One connection of its own,
// opened at the first request and again after a failure.  The hand-over is
// bounded: per slot one request waiting (a newer one replaces it) and one
// answer finished (a newer one replaces it), so a window that asks faster
// than the server answers holds nothing more.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "labdb/lab_view.h"
#include "labdb/odbc.h"

namespace labsync {

struct LabPageRequest {
    std::uint64_t tag = 0;  // the asker's, given back with the answer
    labdb::LabViewFilter filter;
    std::optional<labdb::LabViewKey> after;
    std::size_t limit = 0;
};

struct LabPageAnswer {
    std::uint64_t tag = 0;
    labdb::Status status;  // the server's words when the read failed
    std::vector<labdb::LabRow> rows;
};

class LabReader {
public:
    // What one reader reads for: the list's pages, and the trend's points.
    enum class Slot { List, Trend };

    // Starts the thread; it connects at the first request.  `closeBound`:
    // how long the destructor waits for a read under way before it leaves
    // the thread to end on its own.
    LabReader(std::string connection, labdb::Timeouts timeouts,
              std::chrono::milliseconds closeBound = std::chrono::milliseconds(100));
    LabReader(const LabReader&) = delete;
    LabReader& operator=(const LabReader&) = delete;
    ~LabReader();

    // Never waits on the server.
    void Ask(Slot slot, LabPageRequest request);
    std::optional<LabPageAnswer> Take(Slot slot);
    // A request of `slot` waits or is being read.
    bool Busy(Slot slot) const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    std::chrono::milliseconds closeBound_;
};

}  // namespace labsync
