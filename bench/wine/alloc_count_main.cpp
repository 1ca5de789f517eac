// A benchmark build of the Windows program (never shipped): the same program
// on the same window system and HID backend, counting the heap allocations of
// the whole process and reporting them per poll tick.
//
// Three layers are counted, each on its own (a block can show in more than
// one: the C runtime's malloc takes its memory from the Win32 heap):
//   new   the program's operator new and new[] (C++ code linked into the exe)
//   crt   malloc, calloc and realloc of the C runtime, called from any module
//   heap  RtlAllocateHeap and RtlReAllocateHeap, called from any PE module
//         of the process (the program, the C runtime, Wine's user32, gdi32,
//         comctl32, win32u, ws2_32, ...)
// The crt and heap calls are caught by rewriting the import address tables of
// every loaded module, checked again once a second for modules loaded since.
// Not counted: what Wine's Unix side (winex11, X11 libraries) allocates with
// the Linux C library, and calls inside ntdll itself.
//
// With ZELT_ALLOC_LOG set to a file, every second's worth of poll ticks
// one line is appended, the counts since the start of the program:
//   ticks=N tick_new= tick_crt= tick_heap= all_new= all_crt= all_heap=
//   max_new= max_crt= max_heap= ms=
// "tick_*" counts what the window thread allocated while the program handled
// its poll timer (WM_TIMER of the poll timer through the dialog procedure;
// the lab database's worker thread allocates meanwhile, which only "all"
// counts),
// "all_*" everything since the hooks were set, minus the writing of these
// lines; "max_*" is the most one tick allocated; ms is GetTickCount64.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>

#include "app/main_dialog.h"
#include "app/program.h"
#include "app/win32/program_hid_platform.h"
#include "app/win32/win32_window_system.h"

// After the program's headers: windows.h maps names such as SetWindowText to
// its A/W functions, which would rename the window system's operations.
#include <windows.h>
#include <psapi.h>

namespace {

// ---- Counters ----------------------------------------------------------------

// 32-bit counters: lock-free on both targets; differences wrap correctly.
struct Counters {
    std::atomic<std::uint32_t> cxxNew{0};
    std::atomic<std::uint32_t> crt{0};
    std::atomic<std::uint32_t> heap{0};
};
Counters counters;        // every thread of the process
Counters windowCounters;  // the window thread's alone (a worker thread allocates beside it)
std::atomic<DWORD> windowThread{0};

// One allocation of the kind `field`: the process's, and the window thread's
// when it is that thread's.
void Count(std::atomic<std::uint32_t> Counters::*field) {
    (counters.*field).fetch_add(1, std::memory_order_relaxed);
    if (GetCurrentThreadId() == windowThread.load(std::memory_order_relaxed))
        (windowCounters.*field).fetch_add(1, std::memory_order_relaxed);
}

struct Snapshot {
    std::uint32_t cxxNew = 0, crt = 0, heap = 0;
};

Snapshot Take(const Counters& from = counters) {
    return {from.cxxNew.load(std::memory_order_relaxed),
            from.crt.load(std::memory_order_relaxed),
            from.heap.load(std::memory_order_relaxed)};
}

Snapshot Minus(const Snapshot& a, const Snapshot& b) {
    return {a.cxxNew - b.cxxNew, a.crt - b.crt, a.heap - b.heap};
}

void Add(Snapshot& to, const Snapshot& d) {
    to.cxxNew += d.cxxNew;
    to.crt += d.crt;
    to.heap += d.heap;
}

void Max(Snapshot& to, const Snapshot& d) {
    if (d.cxxNew > to.cxxNew) to.cxxNew = d.cxxNew;
    if (d.crt > to.crt) to.crt = d.crt;
    if (d.heap > to.heap) to.heap = d.heap;
}

// ---- The functions replaced in the import tables ---------------------------------

using MallocFn = void*(__cdecl*)(std::size_t);
using CallocFn = void*(__cdecl*)(std::size_t, std::size_t);
using ReallocFn = void*(__cdecl*)(void*, std::size_t);
using HeapAllocFn = void*(WINAPI*)(void*, ULONG, SIZE_T);
using HeapReAllocFn = void*(WINAPI*)(void*, ULONG, void*, SIZE_T);

// The real functions, resolved before any slot is rewritten.
MallocFn realMalloc = nullptr;
CallocFn realCalloc = nullptr;
ReallocFn realRealloc = nullptr;
HeapAllocFn realHeapAlloc = nullptr;
HeapReAllocFn realHeapReAlloc = nullptr;

void* __cdecl CountedMalloc(std::size_t size) {
    Count(&Counters::crt);
    return realMalloc(size);
}
void* __cdecl CountedCalloc(std::size_t count, std::size_t size) {
    Count(&Counters::crt);
    return realCalloc(count, size);
}
void* __cdecl CountedRealloc(void* block, std::size_t size) {
    Count(&Counters::crt);
    return realRealloc(block, size);
}
void* WINAPI CountedHeapAlloc(void* heap, ULONG flags, SIZE_T size) {
    Count(&Counters::heap);
    return realHeapAlloc(heap, flags, size);
}
void* WINAPI CountedHeapReAlloc(void* heap, ULONG flags, void* block, SIZE_T size) {
    Count(&Counters::heap);
    return realHeapReAlloc(heap, flags, block, size);
}

template <typename F>
F Lookup(const wchar_t* module, const char* name) {
    const HMODULE m = GetModuleHandleW(module);
    const FARPROC address = m != nullptr ? GetProcAddress(m, name) : nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(address));
}

struct Replacement {
    void* real;
    void* counted;
};

// Rewrites every import slot of `module` that holds one of the real
// functions.  The tables belong to this process's own loaded images.
void RewriteImports(HMODULE module, const Replacement* replacements, int count) {
    auto* base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return;
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0 || imports.Size == 0) return;
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         d->Name != 0; ++d) {
        if (d->FirstThunk == 0) continue;
        for (auto* slot = reinterpret_cast<void**>(base + d->FirstThunk); *slot != nullptr;
             ++slot) {
            for (int i = 0; i < count; ++i) {
                if (*slot != replacements[i].real) continue;
                DWORD old = 0;
                if (VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) {
                    *slot = replacements[i].counted;
                    VirtualProtect(slot, sizeof *slot, old, &old);
                }
            }
        }
    }
}

// Sets the counting functions into every module loaded now.
void RewriteAllImports() {
    const Replacement replacements[] = {
        {reinterpret_cast<void*>(realMalloc), reinterpret_cast<void*>(CountedMalloc)},
        {reinterpret_cast<void*>(realCalloc), reinterpret_cast<void*>(CountedCalloc)},
        {reinterpret_cast<void*>(realRealloc), reinterpret_cast<void*>(CountedRealloc)},
        {reinterpret_cast<void*>(realHeapAlloc), reinterpret_cast<void*>(CountedHeapAlloc)},
        {reinterpret_cast<void*>(realHeapReAlloc), reinterpret_cast<void*>(CountedHeapReAlloc)},
    };
    HMODULE modules[512];
    DWORD bytes = 0;
    if (!K32EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes)) return;
    const DWORD n = std::min<DWORD>(bytes / sizeof(HMODULE), 512);
    for (DWORD i = 0; i < n; ++i)
        RewriteImports(modules[i], replacements, int(std::size(replacements)));
}

bool ResolveReal() {
    realMalloc = Lookup<MallocFn>(L"msvcrt.dll", "malloc");
    realCalloc = Lookup<CallocFn>(L"msvcrt.dll", "calloc");
    realRealloc = Lookup<ReallocFn>(L"msvcrt.dll", "realloc");
    realHeapAlloc = Lookup<HeapAllocFn>(L"ntdll.dll", "RtlAllocateHeap");
    realHeapReAlloc = Lookup<HeapReAllocFn>(L"ntdll.dll", "RtlReAllocateHeap");
    return realMalloc && realCalloc && realRealloc && realHeapAlloc && realHeapReAlloc;
}

// ---- Per poll tick ----------------------------------------------------------------

constexpr std::uint32_t kTicksPerLine = 1000 / kPollPeriodMs;

struct TickTotals {
    std::uint32_t ticks = 0;
    Snapshot inTicks, largest, start, excluded;
};
TickTotals totals;
ws::DialogProcedure programProcedure = nullptr;
wchar_t logPath[MAX_PATH] = {};

// Appends one line; what the writing allocates is left out of "all".
void WriteLine() {
    const Snapshot before = Take();
    const Snapshot all = Minus(Minus(before, totals.start), totals.excluded);
    char line[400];
    const int n = std::snprintf(
        line, sizeof line,
        "ticks=%lu tick_new=%lu tick_crt=%lu tick_heap=%lu all_new=%lu all_crt=%lu "
        "all_heap=%lu max_new=%lu max_crt=%lu max_heap=%lu ms=%llu\n",
        static_cast<unsigned long>(totals.ticks), static_cast<unsigned long>(totals.inTicks.cxxNew),
        static_cast<unsigned long>(totals.inTicks.crt),
        static_cast<unsigned long>(totals.inTicks.heap), static_cast<unsigned long>(all.cxxNew),
        static_cast<unsigned long>(all.crt), static_cast<unsigned long>(all.heap),
        static_cast<unsigned long>(totals.largest.cxxNew),
        static_cast<unsigned long>(totals.largest.crt),
        static_cast<unsigned long>(totals.largest.heap),
        static_cast<unsigned long long>(GetTickCount64()));
    const HANDLE file = CreateFileW(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        if (n > 0) WriteFile(file, line, DWORD(std::min<int>(n, sizeof line - 1)), &written, nullptr);
        CloseHandle(file);
    }
    // Modules loaded since the last line (the display driver, a DLL the
    // link loads late) get their slots rewritten too.
    RewriteAllImports();
    Add(totals.excluded, Minus(Take(), before));
}

ws::MessageResult CountingProcedure(ws::Window window, unsigned message, ws::WParam wParam,
                                    ws::LParam lParam) {
    if (message != WM_TIMER || wParam != kPollTimer)
        return programProcedure(window, message, wParam, lParam);
    windowThread.store(GetCurrentThreadId(), std::memory_order_relaxed);
    const Snapshot before = Take(windowCounters);
    const ws::MessageResult result = programProcedure(window, message, wParam, lParam);
    const Snapshot tick = Minus(Take(windowCounters), before);
    Add(totals.inTicks, tick);
    Max(totals.largest, tick);
    if (++totals.ticks % kTicksPerLine == 0 && logPath[0] != L'\0') WriteLine();
    return result;
}

class CountingWindowSystem : public Win32WindowSystem {
public:
    std::intptr_t RunModalDialog(ws::Instance instance, int templateId, ws::Window owner,
                                 ws::DialogProcedure procedure) override {
        programProcedure = procedure;
        return Win32WindowSystem::RunModalDialog(instance, templateId, owner, CountingProcedure);
    }
};

}  // namespace

// ---- operator new and delete: counted, on the real C runtime ----------------------------

void* operator new(std::size_t size) {
    Count(&Counters::cxxNew);
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    Count(&Counters::cxxNew);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    const DWORD got = GetEnvironmentVariableW(L"ZELT_ALLOC_LOG", logPath, MAX_PATH);
    if (got == 0 || got >= MAX_PATH) logPath[0] = L'\0';
    if (!ResolveReal()) return 3;
    RewriteAllImports();
    totals.start = Take();
    CountingWindowSystem windowSystem;
    const std::unique_ptr<hidp::HidPlatform> hidPlatform = CreateProgramHidPlatform();
    if (!hidPlatform) return 0;
    return RunProgram(windowSystem, *hidPlatform,
                      static_cast<ws::Instance>(reinterpret_cast<std::uintptr_t>(instance)));
}
