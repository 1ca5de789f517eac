// What one poll tick costs, and its main parts.  A tick is one WM_TIMER 700
// through the dialog procedure: read and decode the report, the controller,
// the live readout with the digit display and the lamp, the parameter
// acknowledgement and the archive merge with its view.
//
// The apparatus sends a report every 20 ms (50 a second); a full-speed
// USB device could send one every 1 ms, so a tick well under 1 ms keeps up
// with any apparatus.  The target is 5 us on the build machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/headless/headless_window_system.h"
#include "app/trend_chart.h"
#include "bench/null_window_system.h"
#include "hid/descriptor/collection.h"
#include "hid/descriptor/descriptor_backend.h"
#include "hid/hid_device.h"
#include "tests/support/program_harness.h"

namespace {

using harness::ApparatusReport;

constexpr std::size_t kBatch = 1024;  // reports queued per pause of the timer (BM_ReceiveInputReport)

// Which reports the apparatus sends while the ticks are measured.
enum class Traffic {
    Settled,   // the idle archive walk, every slot already received
    Download,  // the idle archive walk, every slot new to this download
    Testing,   // a test runs: ID 8 reports for a listed test
};

std::vector<std::uint8_t> NextReport(Traffic traffic, std::uint64_t n) {
    if (traffic == Traffic::Testing)
        return ApparatusReport(report::IdTesting, 500, std::uint16_t(3000 + n % 4000),
                               report::StatusHighVoltage);
    return ApparatusReport(report::IdIdle, unsigned(2 + 3 * (n % 800)), std::uint16_t(n));
}

// Measures poll ticks of a connected program, each taking the one report
// the apparatus sent since the last tick, as it does at the apparatus's
// rate.  Only the tick is timed (manual time): queueing the report and
// restarting the download (`reset`) are not.
template <typename Reset>
void RunTicks(benchmark::State& state, Traffic traffic, hidvirtual::VirtualHidBus& bus,
              hidvirtual::DeviceId id, CHIDtoZELTDlg& dialog, ws::Window window, Reset reset) {
    using Clock = std::chrono::steady_clock;
    std::uint64_t n = 0;
    for (auto _ : state) {
        // Every slot new again: the download restarts each time the walk
        // comes round.
        if (traffic == Traffic::Download && n % 800 == 0) reset();
        bus.QueueInput(id, NextReport(traffic, n));
        const Clock::time_point start = Clock::now();
        DialogProc(window, ws::msg::Timer, kPollTimer, 0);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        ++n;
    }
    if (!dialog.connected) state.SkipWithError("connection lost while measuring");
    if (bus.QueuedInputCount(id) != 0) state.SkipWithError("a tick left its report unread");
}

// Lets the apparatus send its whole archive walk once, tick by tick.
void DownloadByTicks(hidvirtual::VirtualHidBus& bus, hidvirtual::DeviceId id, ws::Window window) {
    for (std::uint64_t n = 0; n < 800; ++n) {
        bus.QueueInput(id, NextReport(Traffic::Settled, n));
        DialogProc(window, ws::msg::Timer, kPollTimer, 0);
    }
}

// ---- The whole headless program ---------------------------------------------

void PollTickHeadless(benchmark::State& state, Traffic traffic) {
    harness::Program p;
    if (!p.Start()) {
        state.SkipWithError("dialog did not start");
        return;
    }
    const auto id = p.PlugAndConnect();
    if (traffic != Traffic::Download) DownloadByTicks(p.bus, id, p.windows.Dialog());
    RunTicks(state, traffic, p.bus, id, p.dialog, p.windows.Dialog(),
             [&] { p.dialog.ResetArchiveDownload(); });
}

// ---- The program alone, on a window system that does nothing ---------------

void PollTickProgramOnly(benchmark::State& state, Traffic traffic) {
    bench::NullWindowSystem front;
    harness::Program p{front};
    if (!p.Start()) {
        state.SkipWithError("dialog did not start");
        return;
    }
    const auto id = p.bus.Plug(harness::ApparatusConfig());
    p.Tick(kSecondTimer);
    if (!p.dialog.connected) {
        state.SkipWithError("no connection");
        return;
    }
    if (traffic != Traffic::Download) DownloadByTicks(p.bus, id, p.windows.Dialog());
    RunTicks(state, traffic, p.bus, id, p.dialog, p.windows.Dialog(),
             [&] { p.dialog.ResetArchiveDownload(); });
}

void BM_PollTick_Headless_Settled(benchmark::State& s) { PollTickHeadless(s, Traffic::Settled); }
void BM_PollTick_Headless_Download(benchmark::State& s) { PollTickHeadless(s, Traffic::Download); }
void BM_PollTick_Headless_Testing(benchmark::State& s) { PollTickHeadless(s, Traffic::Testing); }
void BM_PollTick_ProgramOnly_Settled(benchmark::State& s) { PollTickProgramOnly(s, Traffic::Settled); }
void BM_PollTick_ProgramOnly_Download(benchmark::State& s) { PollTickProgramOnly(s, Traffic::Download); }
void BM_PollTick_ProgramOnly_Testing(benchmark::State& s) { PollTickProgramOnly(s, Traffic::Testing); }
BENCHMARK(BM_PollTick_Headless_Settled)->UseManualTime();
BENCHMARK(BM_PollTick_Headless_Download)->UseManualTime();
BENCHMARK(BM_PollTick_Headless_Testing)->UseManualTime();
BENCHMARK(BM_PollTick_ProgramOnly_Settled)->UseManualTime();
BENCHMARK(BM_PollTick_ProgramOnly_Download)->UseManualTime();
BENCHMARK(BM_PollTick_ProgramOnly_Testing)->UseManualTime();

// ---- Parts of the tick ---------------------------------------------------------

// Read and decode of one apparatus report by the transport (the virtual
// bus's copy included).
void BM_ReceiveInputReport(benchmark::State& state) {
    hidvirtual::VirtualHidBus bus;
    const auto id = bus.Plug(harness::ApparatusConfig());
    CHidDevice device(bus);
    if (device.FindDevice() != 1 || !device.device.IsOpen()) {
        state.SkipWithError("apparatus not opened");
        return;
    }
    const std::vector<std::uint8_t> r = ApparatusReport(report::IdIdle, 2);
    std::uint64_t n = 0;
    for (auto _ : state) {
        if (n++ % kBatch == 0) {
            state.PauseTiming();
            for (std::size_t k = 0; k < kBatch; ++k) bus.QueueInput(id, r);
            state.ResumeTiming();
        }
        const std::uint8_t* got = nullptr;
        benchmark::DoNotOptimize(device.ReceiveInputReport(got));
        benchmark::DoNotOptimize(got);
    }
}
BENCHMARK(BM_ReceiveInputReport);

// The parser's decode of one report: what the transport asks for each input
// item (the apparatus has one per report ID).
void BM_ParserDecode(benchmark::State& state) {
    const auto config = harness::ApparatusConfig();
    const hiddesc::ParseResult parsed = hiddesc::ParseReportDescriptor(
        config.reportDescriptor.data(), config.reportDescriptor.size());
    if (!parsed.ok) {
        state.SkipWithError("descriptor refused");
        return;
    }
    const hiddesc::Collection& c = *parsed.collections.front();
    const std::vector<std::uint8_t> r = ApparatusReport(report::IdIdle, 2);
    for (auto _ : state) {
        std::uint32_t raw = 0;
        std::int32_t scaled = 0;
        benchmark::DoNotOptimize(hiddesc::GetUsageValue(c, hidp::ReportType::Input, 0xFF00, 0, 1,
                                                        raw, r.data(), std::uint32_t(r.size())));
        benchmark::DoNotOptimize(hiddesc::GetScaledUsageValue(
            c, hidp::ReportType::Input, 0xFF00, 0, 1, scaled, r.data(), std::uint32_t(r.size())));
    }
}
BENCHMARK(BM_ParserDecode);

// The whole descriptor parse, done once per open.
void BM_ParseDescriptor(benchmark::State& state) {
    const auto config = harness::ApparatusConfig();
    for (auto _ : state) {
        const hiddesc::ParseResult parsed = hiddesc::ParseReportDescriptor(
            config.reportDescriptor.data(), config.reportDescriptor.size());
        benchmark::DoNotOptimize(parsed.ok);
    }
}
BENCHMARK(BM_ParseDescriptor);

// The archive view of a full table: the number looked up among 2400 slots
// (found in slot 0, found in the last slot, or not held), the parameters,
// six measurements and the statistics formatted and shown.
void ShowArchiveRecordHeadless(benchmark::State& state, unsigned slot) {
    harness::Program p;
    if (!p.Start()) {
        state.SkipWithError("dialog did not start");
        return;
    }
    const auto id = p.PlugAndConnect();
    p.Download(id);
    const auto items = p.windows.ComboItemsUtf8(ids::TestList);
    if (items.size() != report::ArchiveSlotCount) {
        state.SkipWithError("download incomplete");
        return;
    }
    // Test 1000 + slot is held by that slot; for the last case test 1000 is
    // listed but no slot holds it any longer, so every slot is looked at and
    // slot 0 is shown.
    const unsigned held = slot < report::ArchiveSlotCount ? slot : 0;
    char entry[8];
    std::snprintf(entry, sizeof entry, "%05u", 1000 + held);
    if (!p.windows.SelectListEntry(ids::TestList, std::string(entry))) {
        state.SkipWithError("entry not listed");
        return;
    }
    if (slot >= report::ArchiveSlotCount)
        report::WriteBigEndian(p.dialog.archive.slots[0].bytes.data(), report::RecOffTestNumber,
                               0x7FFF);
    for (auto _ : state) p.dialog.ShowArchiveRecord();
}
void BM_ShowArchiveRecord_FirstSlot(benchmark::State& s) { ShowArchiveRecordHeadless(s, 0); }
void BM_ShowArchiveRecord_LastSlot(benchmark::State& s) { ShowArchiveRecordHeadless(s, 2399); }
void BM_ShowArchiveRecord_NotHeld(benchmark::State& s) { ShowArchiveRecordHeadless(s, 2400); }
BENCHMARK(BM_ShowArchiveRecord_FirstSlot);
BENCHMARK(BM_ShowArchiveRecord_LastSlot);
BENCHMARK(BM_ShowArchiveRecord_NotHeld);

// An object's trend of 1000 tests drawn in the headless window system's
// raster, the size the chart has in the journal window under Wine: the
// layout, the grid, the labels, the lines between the points and the marks.
void BM_TrendChartDraw1000(benchmark::State& state) {
    headless::HeadlessWindowSystem windows;
    const ws::Dc dc = windows.CreateCompatibleDc(ws::Dc::None);
    const ws::Rect rect{0, 0, 1165, 137};
    const ws::GdiObject bitmap = windows.CreateCompatibleBitmap(dc, rect.right, rect.bottom);
    const ws::GdiObject previous = windows.SelectObject(dc, bitmap);
    std::vector<lab::TrendPoint> points;
    for (int i = 0; i < 1000; ++i)
        points.push_back({1767225600 + i * 86400LL, 3000 + (i * 37) % 3000,
                          i % 7 == 0 ? lab::Conformity::DoesNotConform : lab::Conformity::Conforms});
    for (auto _ : state) trend_chart::Draw(windows, dc, rect, points, 4000);
    windows.SelectObject(dc, previous);
    windows.DeleteObject(bitmap);
    windows.DeleteDc(dc);
}
BENCHMARK(BM_TrendChartDraw1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
