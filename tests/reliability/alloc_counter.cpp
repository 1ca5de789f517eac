// Replaces the global operator new and delete of this test binary.  Each
// block carries a small header in front of it: its size and whether it was
// counted.
#include "tests/reliability/alloc_counter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace alloccount {
namespace {

// Per thread, so that a thread of a test double (or of the test framework)
// cannot disturb the counts of the thread under test.
thread_local Totals totals;
thread_local int pauseDepth = 0;

struct alignas(alignof(std::max_align_t)) Header {
    std::size_t size;
    bool counted;
};

void* Allocate(std::size_t size) {
    void* raw = std::malloc(sizeof(Header) + (size == 0 ? 1 : size));
    if (raw == nullptr) return nullptr;
    auto* header = static_cast<Header*>(raw);
    header->size = size;
    header->counted = pauseDepth == 0;
    if (header->counted) {
        ++totals.allocations;
        ++totals.liveBlocks;
        totals.liveBytes += std::int64_t(size);
    } else {
        ++totals.pausedAllocations;
    }
    return header + 1;
}

void Release(void* block) {
    if (block == nullptr) return;
    Header* header = static_cast<Header*>(block) - 1;
    if (header->counted) {
        --totals.liveBlocks;
        totals.liveBytes -= std::int64_t(header->size);
    }
    std::free(header);
}

void* AllocateOrThrow(std::size_t size) {
    void* block = Allocate(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

Totals Now() { return totals; }
void Pause() { ++pauseDepth; }
void Resume() { --pauseDepth; }
Paused::Paused() { Pause(); }
Paused::~Paused() { Resume(); }

}  // namespace alloccount

void* operator new(std::size_t size) { return alloccount::AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return alloccount::AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return alloccount::Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return alloccount::Allocate(size);
}
void operator delete(void* block) noexcept { alloccount::Release(block); }
void operator delete[](void* block) noexcept { alloccount::Release(block); }
void operator delete(void* block, std::size_t) noexcept { alloccount::Release(block); }
void operator delete[](void* block, std::size_t) noexcept { alloccount::Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { alloccount::Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    alloccount::Release(block);
}
