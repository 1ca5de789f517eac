// The journal's costs: Note per record on the user-interface thread, one
// Flush of a whole archive walk's worth of rows, loading 100 000 rows for
// the journal window, and a lab's journal of a million tests on 5000
// objects: an object's tests, the list's first page, a search by an
// object's name.  Real SQLite files in a temporary folder.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "journal/journal.h"
#include "journal/journal_list.h"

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

// A connection's load of what the journal already holds of the apparatus
// (per number its newest row), on the window thread, in a journal of
// 100 000 rows: 50 apparatuses, or one apparatus's history of 100 000 tests.
void BM_JournalSetApparatus100k(benchmark::State& state) {
    TempJournal t;
    const bool oneApparatus = state.range(0) == 1;
    for (int a = 0; a < 50; ++a) {
        t.journal.SetApparatus("ZELT-12K", oneApparatus ? "SN 7" : "SN " + std::to_string(a));
        // One apparatus: each round's records differ, so each is a test of its own.
        for (int n = 0; n < 2000; ++n)
            t.journal.Note(Record(std::uint16_t(n), std::uint16_t(oneApparatus ? 1000 + a * 10 : 1000)),
                           FirstSeenFrom::Archive, a);
        t.journal.Flush(a);
    }
    for (auto _ : state) t.journal.SetApparatus("ZELT-12K", "SN 7");
    state.counters["rows"] = 100000;
}
BENCHMARK(BM_JournalSetApparatus100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A lab's journal: ZELT_JOURNAL_BENCH_ROWS tests (a million unless set; the
// test command's single run sets fewer), each of one of 5000 objects and
// with an operator, made once for all the benchmarks below.  The objects
// come through the journal's own code; the rows, too many to note one by
// one, are written by SQL as the journal would hold them.
struct LabJournal {
    static constexpr int kObjects = 5000;
    fs::path folder = fs::temp_directory_path() / ("zelt-journal-bench-lab-" + std::to_string(::getpid()));
    Journal journal;
    bool made = false;
    LabJournal() {
        fs::remove_all(folder);
        JournalLocation l;
        l.path = (folder / "journal.db").string();
        if (journal.Open(l, 0).status != JournalStatus::Ok) return;
        for (int k = 0; k < kObjects; ++k) {
            lab::LabObject o;
            o.name = "Т-" + std::to_string(k) + " ПС " + std::to_string(k % 97);
            o.norm = lab::Norm{3000, std::nullopt};
            if (journal.SaveObject(o, 1) != JournalStatus::Ok) return;
        }
        journal.Close();
        const char* rows = std::getenv("ZELT_JOURNAL_BENCH_ROWS");
        const long long count = rows != nullptr ? std::atoll(rows) : 1000000;
        sqlite3* db = nullptr;
        const std::string sql =
            "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(count) +
            ") INSERT INTO tests(apparatus, serial, test_number, record, first_seen, seen_from, last_changed,"
            " sample, sample_folded, figure_count, figure_mean, figure_error, figure_coefficient, object_id, operator)"
            " SELECT 'ZELT-12K', 'SN ' || (i / 2400), i % 2400, randomblob(16), 1700000000 + i * 60, 0,"
            " 1700000000 + i * 60, 'проба ' || i, 'проба ' || i, 6, 2000 + abs(random() % 6000), 50, abs(random() % 20),"
            " i % 5000 + 1, 'Оператор ' || (i % 12) FROM n; COMMIT;";
        made = sqlite3_open(l.path.c_str(), &db) == SQLITE_OK &&
               sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        made = made && journal.Open(l, 0).status == JournalStatus::Ok;
    }
    ~LabJournal() {
        journal.Close();
        fs::remove_all(folder);
    }
    static LabJournal& Shared() {
        static LabJournal shared;
        return shared;
    }
};

// An object's tests (200 of a million), found by its index.
void BM_JournalLabTestsOfObject1M(benchmark::State& state) {
    LabJournal& t = LabJournal::Shared();
    if (!t.made) return state.SkipWithError("the lab's journal was not made");
    std::vector<JournalEntry> entries;
    std::int64_t object = 1;
    for (auto _ : state) {
        t.journal.LoadTestsOf(object, entries);
        object = object % LabJournal::kObjects + 1;
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["tests"] = double(entries.size());
}
BENCHMARK(BM_JournalLabTestsOfObject1M)->Unit(benchmark::kMillisecond);

// The journal window's list sorted by the mean, every row found, and its
// first page read with each test's object and norms.
void BM_JournalLabListFirstPage1M(benchmark::State& state) {
    LabJournal& t = LabJournal::Shared();
    if (!t.made) return state.SkipWithError("the lab's journal was not made");
    JournalList list;
    if (!list.Open(t.journal, nullptr)) return state.SkipWithError("no list");
    for (auto _ : state) {
        list.Start("", JournalColumn::Mean, true);
        while (!list.Continue(1000)) {
        }
        for (int row = 0; row < JournalList::kPageRows; ++row) benchmark::DoNotOptimize(list.EntryAt(row));
        list.Reread();
    }
    state.counters["rows"] = double(list.RowCount());
}
BENCHMARK(BM_JournalLabListFirstPage1M)->Unit(benchmark::kMillisecond);

// A search by one object's name through the whole list, to its end.
void BM_JournalLabListSearchObject1M(benchmark::State& state) {
    LabJournal& t = LabJournal::Shared();
    if (!t.made) return state.SkipWithError("the lab's journal was not made");
    JournalList list;
    if (!list.Open(t.journal, nullptr)) return state.SkipWithError("no list");
    for (auto _ : state) {
        list.Start("т-4321 пс", JournalColumn::FirstSeen, true);
        while (!list.Continue(1000)) {
        }
        benchmark::DoNotOptimize(list.RowCount());
    }
    state.counters["rows"] = double(list.RowCount());
}
BENCHMARK(BM_JournalLabListSearchObject1M)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
