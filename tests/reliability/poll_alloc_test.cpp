// The poll path allocates nothing: once connected, a tick reads every queued
// report in the transport's buffer, formats its texts in the shared text buffer and
// merges into the fixed archive table.  What the window system and the bus
// allocate on their side is left out of the count (PausingWindowSystem,
// HookedBus hooks); the descriptor parser's report operations are counted.
// The program's journal is on, in a real SQLite file: noting a record costs
// the tick nothing, and the one-second ticks that write the journal are
// counted too.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <unistd.h>
#include <string>
#include <vector>

#include "tests/reliability/alloc_counter.h"
#include "tests/reliability/pausing_window_system.h"
#include "tests/support/program_harness.h"

namespace {

using harness::ApparatusReport;

class PollAllocations : public testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("zelt-pollalloc-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        setenv("ZELT_JOURNAL", (folder / "journal.db").c_str(), 1);
        p.bus.enterBus = alloccount::Pause;
        p.bus.leaveBus = alloccount::Resume;
        ASSERT_TRUE(p.Start());
        id = p.PlugAndConnect();
        ASSERT_TRUE(p.dialog.connected);
        ASSERT_EQ(p.dialog.journalGlue.journal.Status(), JournalStatus::Ok);
    }
    void TearDown() override {
        // The journal got every test the ticks merged.
        EXPECT_EQ(p.dialog.journalGlue.journal.Flush(0).status, JournalStatus::Ok);
        std::set<std::uint16_t> numbers;
        for (const ArchiveRecord& r : p.dialog.archive.slots)
            if (r.TestNumber() != 0xFFFF) numbers.insert(r.TestNumber());
        std::vector<JournalEntry> entries;
        EXPECT_EQ(p.dialog.journalGlue.journal.LoadAll(entries), JournalStatus::Ok);
        EXPECT_EQ(entries.size(), numbers.size());
        p.dialog.journalGlue.journal.Close();
        unsetenv("ZELT_JOURNAL");
        std::filesystem::remove_all(folder);
    }

    // Queues the reports outside the count, `perTick` for each poll tick,
    // then counts while the program takes them, one-second ticks included.
    std::uint64_t CountWhileTaking(const std::vector<std::vector<std::uint8_t>>& reports,
                                   std::size_t perTick = 1) {
        const alloccount::Totals before = alloccount::Now();
        for (std::size_t next = 0; next < reports.size();) {
            p.AsBus([&] {
                for (std::size_t k = 0; k < perTick && next < reports.size(); ++k)
                    p.bus.QueueInput(id, reports[next++]);
            });
            p.Advance(kPollPeriodMs);
        }
        const alloccount::Totals after = alloccount::Now();
        // For the record: what the test doubles allocated meanwhile.
        RecordProperty("doubles_allocations",
                       std::to_string(after.pausedAllocations - before.pausedAllocations));
        EXPECT_EQ(p.bus.QueuedInputCount(id), 0u);
        EXPECT_TRUE(p.dialog.connected);
        return after.allocations - before.allocations;
    }

    static std::vector<std::vector<std::uint8_t>> DownloadReports(unsigned from, unsigned to) {
        std::vector<std::vector<std::uint8_t>> reports;
        for (unsigned slot = from; slot < to; slot += 3)
            reports.push_back(ApparatusReport(report::IdIdle, slot, std::uint16_t(slot)));
        return reports;
    }

    std::filesystem::path folder;
    harness::PausingWindowSystem front;
    harness::Program p{front};
    hidvirtual::DeviceId id = 0;
};

TEST_F(PollAllocations, NoneDuringTheDownload) {
    // 400 ticks: 1200 slots listed, shown, selected and counted.
    EXPECT_EQ(CountWhileTaking(DownloadReports(2, 1202)), 0u);
    EXPECT_EQ(p.dialog.archive.receivedCount, 1200u);
}

TEST_F(PollAllocations, NoneWhileTicksTakeSeveralQueuedReports) {
    // 7 reports a tick, as from an apparatus sending 350 a second; the last
    // ticks fill the whole bound.
    EXPECT_EQ(CountWhileTaking(DownloadReports(2, 1202), 7), 0u);
    EXPECT_EQ(CountWhileTaking(DownloadReports(1202, 1202 + 3 * kMaxReportsPerTick * 2),
                               kMaxReportsPerTick),
              0u);
    EXPECT_EQ(p.dialog.archive.receivedCount, 1202u - 2 + 3 * kMaxReportsPerTick * 2);
}

TEST_F(PollAllocations, NoneOnceTheDownloadHasSettled) {
    CountWhileTaking(DownloadReports(2, 2400));
    ASSERT_EQ(p.dialog.archive.receivedCount, 2400u);
    // The apparatus goes on sending its archive walk; every slot is known.
    EXPECT_EQ(CountWhileTaking(DownloadReports(2, 800)), 0u);
}

TEST_F(PollAllocations, NoneDuringATestAndWithCommandsGoingOut) {
    CountWhileTaking(DownloadReports(2, 300));
    std::vector<std::vector<std::uint8_t>> reports;
    // A test runs for slot 500 (not yet listed: listed by the first report),
    // its measurements coming in; then it ends and the idle walk resumes.
    for (int k = 0; k < 200; ++k)
        reports.push_back(ApparatusReport(report::IdTesting, 500, std::uint16_t(3000 + 10 * k),
                                          report::StatusHighVoltage));
    for (int k = 0; k < 100; ++k) reports.push_back(ApparatusReport(report::IdIdle, 302 + 3 * k));
    // Meanwhile an edit the apparatus never confirms goes out on every
    // one-second tick, STOP waiting behind it.
    ASSERT_TRUE(p.windows.Click(ids::Rates[2]));
    ASSERT_TRUE(p.windows.Click(ids::Stop));
    EXPECT_EQ(CountWhileTaking(reports), 0u);
    // One a tick taking a report: a command for every second but the first.
    EXPECT_GE(p.bus.Writes(id).size(), reports.size() * kPollPeriodMs / kSecondPeriodMs - 1);
}

}  // namespace
