// A thousand unplug and replug cycles on the virtual clock: every handle,
// descriptor, device context and heap block the program takes for a
// connection is given back when the connection goes.
#include <gtest/gtest.h>

#include "tests/reliability/alloc_counter.h"
#include "tests/support/program_harness.h"

namespace {

using harness::ApparatusReport;

TEST(Soak, ThousandUnplugCyclesLeaveNothingBehind) {
    harness::Program p;
    // The bus's own bookkeeping (every plug is a new device record, every
    // open is logged) grows by design and is no part of the program.
    p.bus.enterBus = alloccount::Pause;
    p.bus.leaveBus = alloccount::Resume;
    ASSERT_TRUE(p.Start());
    const int gdiObjects = p.windows.LiveGdiObjects();
    const int dcs = p.windows.LiveDcs();  // the digit panel's memory DCs, kept

    constexpr int kCycles = 1000;
    constexpr int kWarmUp = 10;
    alloccount::Totals warm;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const auto id = p.PlugAndConnect();
        ASSERT_TRUE(p.dialog.connected) << "cycle " << cycle;
        p.Feed(id, ApparatusReport(report::IdIdle, 2));
        p.Feed(id, ApparatusReport(report::IdIdle, 5));
        p.Feed(id, ApparatusReport(report::IdTesting, 40, 7000, report::StatusHighVoltage));
        p.windows.Paint();

        // Three ways to lose it, in turn: between two reads, inside a read,
        // inside the write of a command.
        bool pulled = false;
        auto pull = [&] {
            if (!pulled) p.bus.Unplug(id);
            pulled = true;
        };
        switch (cycle % 3) {
        case 0:
            p.AsBus(pull);
            p.Advance(kPollPeriodMs);
            break;
        case 1:
            p.bus.duringRead = pull;
            p.Feed(id, ApparatusReport(report::IdIdle, 8));
            p.bus.duringRead = nullptr;
            break;
        case 2:
            p.Feed(id, ApparatusReport(report::IdIdle, 8));  // no test runs: START is taken
            p.windows.Click(ids::Start);
            p.bus.duringWrite = pull;
            p.AdvanceToSecondTick();
            p.bus.duringWrite = nullptr;
            p.Advance(kPollPeriodMs);
            break;
        }
        ASSERT_TRUE(pulled) << "cycle " << cycle;
        ASSERT_FALSE(p.dialog.connected) << "cycle " << cycle;
        p.AdvanceToSecondTick();  // searches, finds nothing, releases the device

        ASSERT_EQ(p.Status(0), "Поиск аппарата") << "cycle " << cycle;
        ASSERT_EQ(p.bus.OpenHandleCount(), 0u) << "cycle " << cycle;
        ASSERT_EQ(p.bus.OpenInterfaceSetCount(), 0u) << "cycle " << cycle;
        ASSERT_EQ(p.bus.LivePreparsedCount(), 0u) << "cycle " << cycle;
        ASSERT_EQ(p.windows.LiveDcs(), dcs) << "cycle " << cycle;
        ASSERT_EQ(p.windows.LiveGdiObjects(), gdiObjects) << "cycle " << cycle;
        ASSERT_EQ(p.CheckInvariants(), "") << "cycle " << cycle;
        if (cycle + 1 == kWarmUp) warm = alloccount::Now();
    }
    const alloccount::Totals end = alloccount::Now();
    EXPECT_GT(end.allocations, warm.allocations);  // the count did see the cycles
    EXPECT_EQ(end.liveBlocks, warm.liveBlocks) << "heap blocks kept across "
                                               << kCycles - kWarmUp << " cycles";
    EXPECT_EQ(end.liveBytes, warm.liveBytes) << "heap bytes kept across "
                                             << kCycles - kWarmUp << " cycles";
    EXPECT_EQ(p.windows.ComboItemsUtf8(ids::TestList).size(), 10u);  // 01000..01008, 01040

    p.windows.Close();
    EXPECT_EQ(p.CheckReleased(), "");
}

}  // namespace
