// The journal's costs: Note per record on the user-interface thread, one
// Flush of a whole archive walk's worth of rows, and loading 100 000 rows for
// the journal window.  Real SQLite files in a temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "journal/journal.h"

namespace {

namespace fs = std::filesystem;

ArchiveRecord Record(std::uint16_t number, std::uint16_t value) {
    ArchiveRecord r{};
    r.bytes.fill(0xFF);
    r.bytes[0] = 0x8D;
    r.bytes[1] = 0x21;
    report::WriteBigEndian(r.bytes.data(), report::RecOffTestNumber, number);
    for (std::size_t k = 0; k < 6; ++k)
        report::WriteBigEndian(r.bytes.data(), report::RecOffMeasurements + 2 * k, std::uint16_t(value + k));
    return r;
}

struct TempJournal {
    fs::path folder = fs::temp_directory_path() / ("zelt-journal-bench-" + std::to_string(::getpid()));
    Journal journal;
    TempJournal() {
        fs::remove_all(folder);
        JournalLocation l;
        l.path = (folder / "journal.db").string();
        journal.Open(l, 0);
        journal.SetApparatus("ZELT-12K", "");
    }
    ~TempJournal() {
        journal.Close();
        fs::remove_all(folder);
    }
};

// Unchanged records, as the settled archive walk brings them.
void BM_JournalNote_Unchanged(benchmark::State& state) {
    TempJournal t;
    for (std::uint16_t n = 0; n < 2400; ++n) t.journal.Note(Record(n, 1000), FirstSeenFrom::Archive, 1);
    t.journal.Flush(2);
    std::uint16_t n = 0;
    for (auto _ : state) {
        t.journal.Note(Record(n, 1000), FirstSeenFrom::Archive, 3);
        n = std::uint16_t((n + 1) % 2400);
    }
}
BENCHMARK(BM_JournalNote_Unchanged);

// New or changed records: each is compared and queued (the queue is emptied
// outside the timing when full).
void BM_JournalNote_Changed(benchmark::State& state) {
    TempJournal t;
    std::uint32_t i = 0;
    for (auto _ : state) {
        t.journal.Note(Record(std::uint16_t(i % 2400), std::uint16_t(i / 2400)), FirstSeenFrom::Archive, 3);
        ++i;
        if (t.journal.Queued() == Journal::kQueueCapacity) {
            state.PauseTiming();
            t.journal.Flush(4);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_JournalNote_Changed);

// One flush of 800 new rows (an archive walk's third) in one transaction.
void BM_JournalFlush800(benchmark::State& state) {
    TempJournal t;
    std::uint32_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k < 800; ++k, ++next)
            t.journal.Note(Record(std::uint16_t(next % 65536), std::uint16_t(next / 65536 + 1)),
                           FirstSeenFrom::Archive, 5);
        state.ResumeTiming();
        benchmark::DoNotOptimize(t.journal.Flush(6));
    }
}
BENCHMARK(BM_JournalFlush800)->Unit(benchmark::kMillisecond);

// LoadAll of 100 000 rows (about 42 apparatuses' worth of 2400 tests).
void BM_JournalLoad100k(benchmark::State& state) {
    TempJournal t;
    for (int a = 0; a < 50; ++a) {
        t.journal.SetApparatus("ZELT-12K", "SN " + std::to_string(a));
        for (int n = 0; n < 2000; ++n) t.journal.Note(Record(std::uint16_t(n), 1000), FirstSeenFrom::Archive, a);
        t.journal.Flush(a);
    }
    std::vector<JournalEntry> entries;
    for (auto _ : state) {
        t.journal.LoadAll(entries);
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["rows"] = double(entries.size());
}
BENCHMARK(BM_JournalLoad100k)->Unit(benchmark::kMillisecond);

// Open of a journal of 100 000 rows, with its integrity check.
void BM_JournalOpen100k(benchmark::State& state) {
    TempJournal t;
    for (int a = 0; a < 50; ++a) {
        t.journal.SetApparatus("ZELT-12K", "SN " + std::to_string(a));
        for (int n = 0; n < 2000; ++n) t.journal.Note(Record(std::uint16_t(n), 1000), FirstSeenFrom::Archive, a);
        t.journal.Flush(a);
    }
    JournalLocation l;
    l.path = t.journal.Path();
    t.journal.Close();
    for (auto _ : state) {
        Journal j;
        benchmark::DoNotOptimize(j.Open(l, 0).status);
    }
}
BENCHMARK(BM_JournalOpen100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
