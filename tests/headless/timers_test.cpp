// Timers on the virtual clock, the local time that follows it, and the modal
// loop.
#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "app/control_map.h"
#include "dialog_fixture.h"

namespace {

using headless::HeadlessWindowSystem;
using headless_test::DialogTest;

// Checks timers, the clock and the modal loop through the timer messages that reach the dialog.
// The fixture's reply logs each tick with the clock and then calls onTick, through which a test
// can kill or restart timers or end the process while AdvanceTime is still running. Tests on the
// fixture move virtual time by hand, whereas the loop tests build their own window system and let
// RunModalDialog drive it. Those must point CurrentRecorder at their local recorder before the run
// and clear it afterwards, since the recorder dies with the test.
class Timers : public DialogTest {
protected:
    // (timer ID, clock) of every WM_TIMER, in delivery order.
    std::vector<std::pair<ws::TimerId, std::uint64_t>> Ticks() const {
        std::vector<std::pair<ws::TimerId, std::uint64_t>> ticks;
        for (const auto& [id, at] : tickLog) ticks.emplace_back(id, at);
        return ticks;
    }
    void SetUp() override {
        DialogTest::SetUp();
        recorder.reply = [this](const headless_test::Message& m) {
            if (m.message == ws::msg::Timer) {
                // During delivery Now() is the moment the tick fell due, not the end of the
                // advance. Logging comes before onTick, so a handler that looks at tickLog.size()
                // counts the current tick as well.
                tickLog.emplace_back(m.wParam, windows.Now());
                if (onTick) onTick(m.wParam);
            }
            return ws::True;
        };
    }
    std::vector<std::pair<ws::TimerId, std::uint64_t>> tickLog;
    std::function<void(ws::TimerId)> onTick;
};

TEST_F(Timers, DeliverEveryElapsedPeriodInTimeOrderWithTiesInCreationOrder) {
    const ws::Window dialog = windows.Dialog();
    ASSERT_TRUE(windows.SetTimer(dialog, 701, 100));
    ASSERT_TRUE(windows.SetTimer(dialog, 700, 40));
    // AdvanceTime returns the number of ticks it delivered.
    EXPECT_EQ(windows.AdvanceTime(99), 2);  // 700 at 40 and 80
    // From 99 the clock moves to 220 and passes 701 at 100 and 200 and 700 at 120, 160 and 200,
    // which makes five.
    EXPECT_EQ(windows.AdvanceTime(121), 5);
    EXPECT_EQ(windows.Now(), 220u);
    using Tick = std::pair<ws::TimerId, std::uint64_t>;
    // At 200 both fall due: 701 was created first.
    EXPECT_EQ(Ticks(), (std::vector<Tick>{{700, 40}, {700, 80}, {701, 100}, {700, 120},
                                          {700, 160}, {701, 200}, {700, 200}}));
}

TEST_F(Timers, HandlersMayKillAndRestartTimersWhileTimeAdvances) {
    const ws::Window dialog = windows.Dialog();
    windows.SetTimer(dialog, 1, 10);
    windows.SetTimer(dialog, 2, 25);
    onTick = [&](ws::TimerId id) {
        if (id == 2) windows.KillTimer(dialog, 1);   // 2 stops 1 at 25
        // Setting a timer that exists replaces its period and counts from the current tick: 25 +
        // 100 = 125. The next one would fall at 225, beyond the 200 advanced.
        if (id == 2) windows.SetTimer(dialog, 2, 100);  // and restarts itself
    };
    windows.AdvanceTime(200);
    using Tick = std::pair<ws::TimerId, std::uint64_t>;
    EXPECT_EQ(Ticks(), (std::vector<Tick>{{1, 10}, {1, 20}, {2, 25}, {2, 125}}));
    // Timer 1 was killed during the advance, so there is nothing left to kill.
    EXPECT_FALSE(windows.KillTimer(dialog, 1));
    EXPECT_FALSE(windows.SetTimer(ws::Window(0x12345), 3, 10));
}

TEST_F(Timers, EndProcessInsideATickStopsTheClock) {
    windows.SetTimer(windows.Dialog(), 5, 10);
    onTick = [&](ws::TimerId) {
        if (tickLog.size() == 3) windows.EndProcess(0);
    };
    EXPECT_EQ(windows.AdvanceTime(1000), 3);
    // The clock stays at the third tick, 3 x 10, and does not run on to 1000.
    EXPECT_EQ(windows.Now(), 30u);
    EXPECT_EQ(windows.AdvanceTime(1000), 0);
}

TEST_F(Timers, LocalTimeMovesWithTheVirtualClockAcrossMidnight) {
    windows.SetLocalTime({2024, 2, 28, 23, 59, 59, 500});
    // 1.5 seconds after 23:59:59.500 is 00:00:01.000, and 2024 is a leap year, so the date becomes
    // 29 February.
    windows.AdvanceTime(1500);
    const ws::LocalTime t = windows.GetLocalTime();
    EXPECT_EQ((std::array{t.year, t.month, t.day, t.hour, t.minute, t.second, t.milliseconds}),
              (std::array{2024, 2, 29, 0, 0, 1, 0}));
}

TEST(ModalLoop, RunsTimersUntilEndProcessAndReturnsTheExitCode) {
    HeadlessWindowSystem windows;
    headless_test::Recorder recorder;
    int ticks = 0;
    recorder.reply = [&](const headless_test::Message& m) {
        // The timer needs the dialog's handle, which exists only once the loop has created the
        // dialog, hence the start from the init message.
        if (m.message == ws::msg::InitDialog) windows.SetTimer(windows.Dialog(), 701, 1000);
        // ticks is incremented only for timer messages, because && skips the right side otherwise.
        if (m.message == ws::msg::Timer && ++ticks == 3) windows.EndProcess(7);
        return ws::True;
    };
    headless_test::CurrentRecorder() = &recorder;
    const auto result = windows.RunModalDialog(HeadlessWindowSystem::Instance(), 100,
                                               ws::Window::None, headless_test::RecordingProcedure);
    headless_test::CurrentRecorder() = nullptr;
    EXPECT_EQ(result, 7);
    // Three periods of 1000 ms have passed on the virtual clock, without any real waiting.
    EXPECT_EQ(windows.Now(), 3000u);
    // The first repaint of the shown dialog comes before the first tick.
    ASSERT_GE(recorder.messages.size(), 3u);
    EXPECT_EQ(recorder.messages[2].message, ws::msg::Paint);
}

TEST(ModalLoop, ReportsAStallWhenNothingCouldEverHappen) {
    HeadlessWindowSystem windows;
    headless_test::Recorder recorder;
    headless_test::CurrentRecorder() = &recorder;
    int hookTurns = 0;
    // A posted task counts as something to do; the stall comes after it.
    windows.PostTask([&] { windows.SetWindowText(windows.Control(ids::Countdown), "posted"); });
    windows.SetLoopHook([&] { ++hookTurns; });
    const auto result = windows.RunModalDialog(HeadlessWindowSystem::Instance(), 100,
                                               ws::Window::None, headless_test::RecordingProcedure);
    headless_test::CurrentRecorder() = nullptr;
    // With no timer and no task left virtual time has nothing to move towards, so the loop returns
    // this code instead of running for ever.
    EXPECT_EQ(result, headless::kModalLoopStalled);
    EXPECT_EQ(windows.TextUtf8(ids::Countdown), "posted");
    EXPECT_GE(hookTurns, 1);
}

TEST(RealTime, TicksFollowTheSteadyClockAndPostedTasksRunOnTheLoop) {
    headless::Options options;
    options.realTime = true;
    HeadlessWindowSystem windows(options);
    headless_test::Recorder recorder;
    int ticks = 0;
    recorder.reply = [&](const headless_test::Message& m) {
        if (m.message == ws::msg::InitDialog) windows.SetTimer(windows.Dialog(), 1, 20);
        // The thread is joined inside the handler, on the loop's own thread. PostTask must
        // therefore return without waiting for its task to run, or both threads would block each
        // other.
        if (m.message == ws::msg::Timer && ++ticks == 5) {
            // Another thread's task ends the loop.
            std::thread([&] { windows.PostTask([&] { windows.EndProcess(4); }); }).join();
        }
        return ws::True;
    };
    headless_test::CurrentRecorder() = &recorder;
    const auto result = windows.RunModalDialog(HeadlessWindowSystem::Instance(), 100,
                                               ws::Window::None, headless_test::RecordingProcedure);
    headless_test::CurrentRecorder() = nullptr;
    EXPECT_EQ(result, 4);
    EXPECT_GE(windows.Now(), 100u);  // five periods of 20 ms really passed
    // With real time in use the call returns at once and delivers nothing.
    EXPECT_EQ(windows.AdvanceTime(1000), 0);  // the virtual clock is not used
}

// A tick that blocks for longer than its period is always due again; the
// loop hook and posted tasks still get a turn after every tick.
TEST(RealTime, ATickAsLongAsItsPeriodDoesNotStarveTheLoopHook) {
    headless::Options options;
    options.realTime = true;
    HeadlessWindowSystem windows(options);
    headless_test::Recorder recorder;
    int ticks = 0, ticksSinceHook = 0, mostTicksBetweenHooks = 0;
    recorder.reply = [&](const headless_test::Message& m) {
        if (m.message == ws::msg::InitDialog) windows.SetTimer(windows.Dialog(), 1, 20);
        if (m.message == ws::msg::Timer) {
            // 25 ms of work against a 20 ms period means that the next tick is already due when
            // this one returns.
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            mostTicksBetweenHooks = std::max(mostTicksBetweenHooks, ++ticksSinceHook);
            // The exit code 9 tells this emergency end apart from the 4 of the posted task.
            if (++ticks == 40) windows.EndProcess(9);  // the bound, should the hook never run
        }
        return ws::True;
    };
    int hookTurnsAfterATick = 0;
    windows.SetLoopHook([&] {
        // Turns before the first tick are left out, so the count below starts with real
        // competition from the timer.
        if (ticks == 0) return;
        ticksSinceHook = 0;
        // A command arrives after the third tick and ends the run.
        if (++hookTurnsAfterATick == 3) windows.PostTask([&] { windows.EndProcess(4); });
    });
    headless_test::CurrentRecorder() = &recorder;
    const auto result = windows.RunModalDialog(HeadlessWindowSystem::Instance(), 100,
                                               ws::Window::None, headless_test::RecordingProcedure);
    headless_test::CurrentRecorder() = nullptr;
    EXPECT_EQ(result, 4) << "after " << ticks << " ticks";
    // A value of 1 means that the hook ran between any two ticks; two ticks in a row would have
    // given 2.
    EXPECT_EQ(mostTicksBetweenHooks, 1);
}

}  // namespace
