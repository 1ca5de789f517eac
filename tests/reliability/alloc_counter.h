// Heap accounting for the reliability tests: the test binary replaces the
// global operator new and delete (alloc_counter.cpp) and counts every block
// the calling thread allocates outside a Paused scope.  A block remembers
// whether it was counted, so a block freed in another scope than it was made
// in still balances.
#pragma once

#include <cstdint>

namespace alloccount {

struct Totals {
    std::uint64_t allocations = 0;  // counted blocks made so far
    std::int64_t liveBlocks = 0;    // counted blocks not yet freed
    std::int64_t liveBytes = 0;
    std::uint64_t pausedAllocations = 0;  // blocks made while paused
};

// The counts of the calling thread.
Totals Now();

// While one is alive on a thread, that thread's allocations are not counted:
// for work done by the test doubles (window system, virtual bus) and by the
// test itself, which the real platform does outside the program.
class Paused {
public:
    Paused();
    ~Paused();
    Paused(const Paused&) = delete;
    Paused& operator=(const Paused&) = delete;
};

// The same as two plain calls, for hooks that cannot hold a scope object.
void Pause();
void Resume();

}  // namespace alloccount
