// The shell's routing and the connection controller's timelines.
#include "dialog_fixture.h"

#include "archive/parameter_panel.h"

namespace {

using namespace testing_support;
using Bytes = std::vector<std::uint8_t>;

const Bytes kStart = {2, 0x80, 0, 0};
const Bytes kStop = {2, 0x04, 0, 0};

TEST_F(DialogTest, BeforeTheFirstTickTheWindowShowsTheTemplateState) {
    EXPECT_EQ(Status(0), "Установка высоковольтная");
    EXPECT_EQ(Status(1), "Аппарат:");
    EXPECT_EQ(Status(2), "");
    EXPECT_EQ(Status(3), "Время:");
    EXPECT_EQ(Status(4), "");
    EXPECT_EQ(windows.StatusStyles().at(1), ws::StatusPopOut);
    EXPECT_EQ(Text(ids::Countdown), "10:00");
    EXPECT_EQ(windows.UpDownRange(ids::MaxVoltageUpDown), std::make_pair(0, 3));
    EXPECT_EQ(windows.UpDownRange(ids::CountUpDown), std::make_pair(0, 5));
    EXPECT_EQ(windows.UpDownRange(ids::IntervalUpDown), std::make_pair(0, 9));
    EXPECT_EQ(windows.UpDownPos(ids::CountUpDown), 5);  // 6 clamped by the control
    EXPECT_EQ(windows.UpDownPos(ids::IntervalUpDown), 5);
    EXPECT_EQ(windows.ProgressRange(ids::Progress), std::make_pair(0, 100));
    EXPECT_EQ(windows.ProgressPos(ids::Progress), 0);
    EXPECT_TRUE(TimerRunning(kSecondTimer));
    EXPECT_FALSE(TimerRunning(kPollTimer));
    EXPECT_NE(windows.BigIcon(windows.Dialog()), ws::Icon::None);
    EXPECT_EQ(bus.Opens().size(), 0u);  // no connection attempt yet
}

TEST_F(DialogTest, CommandsAreRoutedByControlId) {
    struct Case {
        int id;
        unsigned notification;
        ws::MessageResult result;
    };
    const Case cases[] = {
        {1, 0, ws::False},           // Enter
        {2, 0, ws::False},           // Escape
        {ids::CountEdit, 0x0300, ws::False},  // an edit's change notification
        {ids::TestList, 7, ws::True},         // the list dropping down: nothing happens
        {ids::Rate0, 5, ws::True},        // a rate button, whatever its notification
        {ids::FormulaCheck, 0, ws::True},
    };
    for (const auto& c : cases) {
        const auto r = dialog.HandleMessage(ws::msg::Command, ws::WParam(c.id) | ws::WParam(c.notification) << 16, 0);
        EXPECT_EQ(r, c.result) << c.id;
    }
    EXPECT_TRUE(dialog.parametersDirty);  // from the rate button and the check box
    EXPECT_FALSE(windows.Ended());
    EXPECT_EQ(dialog.HandleMessage(ws::msg::Paint, 0, 0), ws::False);
    EXPECT_EQ(dialog.HandleMessage(0x0200, 0, 0), ws::False);  // a mouse move
    dialog.HandleMessage(ws::msg::Timer, 702, 0);
    EXPECT_EQ(Status(0), "Установка высоковольтная");
}

TEST_F(DialogTest, WithoutAnApparatusItSearchesEverySecond) {
    windows.SetLocalTime({2026, 12, 22, 9, 5, 6, 0});
    Advance(1000);
    EXPECT_EQ(Status(0), "Поиск аппарата");
    EXPECT_EQ(Status(2), "");
    EXPECT_EQ(Status(4), " 9:05:07  ");
    Advance(1000);
    EXPECT_EQ(Status(4), " 9:05:08  ");
    EXPECT_FALSE(dialog.connected);
    EXPECT_FALSE(TimerRunning(kPollTimer));
}

TEST_F(DialogTest, ClockAtMidnight) {
    windows.SetLocalTime({2026, 12, 22, 23, 59, 59, 0});
    Advance(1000);
    EXPECT_EQ(Status(4), " 0:00:00  ");
}

TEST_F(DialogTest, EnumerationErrorShowsTheOtherCountText) {
    bus.Plug(ApparatusConfig());
    bus.FailEnumerationAt(0, 13);
    Advance(1000);
    EXPECT_EQ(Status(0), "Подключено несколько аппаратов");
    EXPECT_EQ(Status(2), "");
    bus.ClearEnumerationFault();
    Advance(1000);
    EXPECT_TRUE(dialog.connected);
}

TEST_F(DialogTest, ConnectReadUnplugAndReconnect) {
    const auto id = Connect();
    EXPECT_EQ(Status(0), "Испытательная техника");
    EXPECT_EQ(Status(2), "ЗЕЛТ-12К");
    EXPECT_TRUE(TimerRunning(kPollTimer));

    Feed(id, Idle(7, 0).Voltage(5234).Current(514).Countdown(0xE5, 0xC7).Status(0x02));
    EXPECT_EQ(Text(ids::Countdown), " 5:07");
    EXPECT_EQ(Text(ids::LiveVoltage), " 52,34 кВ");
    EXPECT_EQ(Text(ids::LiveCurrent), " 0,514 мА");
    EXPECT_EQ(windows.Lamp(), "red");

    bus.Unplug(id);
    Advance(kPollPeriodMs);  // the read fails: reset
    EXPECT_FALSE(dialog.connected);
    EXPECT_EQ(windows.Lamp(), "grey");
    EXPECT_EQ(Status(0), "Испытательная техника");  // texts stay until the next attempt
    Advance(kPollPeriodMs);  // the next poll tick stops the poll timer
    EXPECT_FALSE(TimerRunning(kPollTimer));
    Advance(kToNextSecondTick - kPollPeriodMs);
    EXPECT_EQ(Status(0), "Поиск аппарата");
    EXPECT_EQ(Status(2), "");
    EXPECT_EQ(Text(ids::LiveVoltage), " 52,34 кВ");  // the last values stay on view

    bus.Plug(ApparatusConfig());
    Advance(1000);
    EXPECT_TRUE(dialog.connected);
    EXPECT_EQ(Status(2), "ЗЕЛТ-12К");
}

TEST_F(DialogTest, AnApparatusThatFallsSilentIsSearchedAgain) {
    const auto id = Connect();
    Feed(id, Idle());
    Advance(2000);  // reads time out, the window goes on
    EXPECT_TRUE(dialog.connected);
    Advance(1200);  // about three seconds without a report
    EXPECT_FALSE(dialog.connected);
}

TEST_F(DialogTest, ParametersAreSentEverySecondUntilReportedBack) {
    const auto id = Connect();  // t = 1000
    Feed(id, Idle().Setup({0x88, 0x00}));
    Feed(id, Idle().Setup({0x88, 0x00}));  // the panel follows one tick later
    EXPECT_EQ(dialog.PendingParameters(), (TestParameters{0x88, 0x00}));
    EXPECT_EQ(Text(ids::CountEdit), "1");

    windows.UpDownClick(ids::CountUpDown, true);
    windows.UpDownClick(ids::CountUpDown, true);
    windows.Click(ids::Rate2);  // 2.0 kV/s
    EXPECT_EQ(dialog.PendingParameters(), (TestParameters{0xAA, 0x00}));
    EXPECT_TRUE(dialog.parametersDirty);
    EXPECT_EQ(Text(ids::CountEdit), "3");

    Play(id, Idle().Setup({0x88, 0x00}), 980);  // up to t = 2000
    EXPECT_EQ(Commands(id), (std::vector<Bytes>{{1, 4, 0xAA, 0x00}}));
    EXPECT_EQ(dialog.PendingParameters(), (TestParameters{0xAA, 0x00}));  // the user's values stay
    EXPECT_EQ(Text(ids::CountEdit), "3");

    Play(id, Idle().Setup({0x88, 0x00}), 1000);
    EXPECT_EQ(Commands(id).size(), 2u);
    Play(id, Idle().Setup({0xAA, 0x00}), 1000);
    EXPECT_FALSE(dialog.parametersDirty);
    EXPECT_EQ(Commands(id).size(), 2u);

    Feed(id, Idle().Setup({0x99, 0x11}));  // the apparatus's own change is followed again
    EXPECT_EQ(dialog.PendingParameters(), (TestParameters{0x99, 0x11}));
    const auto& written = bus.Writes(id).front();
    EXPECT_EQ(written.size(), apparatus::OutputReportLength);
    EXPECT_TRUE(std::all_of(written.begin() + 4, written.end(), [](auto b) { return b == 0; }));
}

TEST_F(DialogTest, StopGoesOutFirstAndDisarmsAnEarlierStart) {
    struct Case {
        std::vector<int> clicks;
        std::vector<Bytes> sent;  // one command per tick
    };
    const Case cases[] = {
        {{ids::Stop, ids::Start, ids::Start}, {kStop, kStart}},  // START armed once
        {{ids::Start, ids::Stop}, {kStop}},  // a START before STOP never follows it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clicks.front());
        const auto id = Connect();
        Feed(id, Idle());
        for (int button : c.clicks) windows.Click(button);
        Play(id, Idle(), kToNextSecondTick);
        Play(id, Idle(), 1000);
        Play(id, Idle(), 1000);
        EXPECT_EQ(Commands(id), c.sent);
        bus.Unplug(id);
        Advance(40);
    }
}

TEST_F(DialogTest, StopIsNotHeldBackByParametersTheApparatusIgnoresDuringItsTest) {
    const auto id = Connect();
    Feed(id, Idle());
    windows.Click(ids::Rate4);  // parameters pending, never reported back meanwhile
    const auto testing = Testing(5, 5).Status(report::StatusHighVoltage);
    Play(id, testing, kToNextSecondTick);  // a test started at the apparatus's front panel
    ASSERT_EQ(Commands(id).size(), 1u);
    windows.Click(ids::Stop);
    Play(id, testing, 1000);
    EXPECT_EQ(Commands(id).back(), kStop);
    Play(id, Idle(), 1000);  // the parameters follow
    EXPECT_EQ(Commands(id).back()[0], report::IdSetParameters);
}

TEST_F(DialogTest, AStopWhoseWriteFailsIsSentAgainAndAFailedStartIsDropped) {
    const auto id = Connect();
    Feed(id, Idle());
    bus.Faults(id).failWrite = true;
    windows.Click(ids::Start);
    Play(id, Idle(), kToNextSecondTick);  // START's write fails: dropped
    windows.Click(ids::Stop);
    Play(id, Idle(), 2000);  // two failed STOPs
    EXPECT_EQ(dialog.stopPending, 1);
    bus.Faults(id).failWrite = false;
    Play(id, Idle(), 3000);
    EXPECT_EQ(Commands(id), (std::vector<Bytes>{kStop}));
}

TEST_F(DialogTest, AWriteLessItsReportIdByteCountsAsDone) {
    const auto id = Connect();
    Feed(id, Idle());
    bus.Faults(id).shortWriteBy = 1;  // as Wine's HID stack reports a good write
    windows.Click(ids::Stop);
    Play(id, Idle(), 3000);
    EXPECT_EQ(Commands(id), (std::vector<Bytes>{kStop}));
}

TEST_F(DialogTest, StartWaitsForUnconfirmedParameters) {
    const auto id = Connect();
    Feed(id, Idle());
    windows.Click(ids::Rate4);
    windows.Click(ids::Start);
    Play(id, Idle(), kToNextSecondTick + kSecondPeriodMs);  // two ticks: both send the parameters
    ASSERT_EQ(Commands(id).size(), 2u);
    EXPECT_EQ(Commands(id)[1][0], 1);
    Play(id, Idle().Setup(dialog.PendingParameters()), 1000);
    EXPECT_EQ(Commands(id).back(), kStart);
}

TEST_F(DialogTest, StartWithTheLidOpenIsRefused) {
    const auto id = Connect();
    Feed(id, Idle().Status(0x01));
    windows.Click(ids::Start);
    EXPECT_EQ(Status(0), "Открыта крышка");
    Play(id, Idle().Status(0x01), 2000);
    EXPECT_TRUE(Commands(id).empty());

    Feed(id, Idle().Status(0x00));
    windows.Click(ids::Start);
    EXPECT_EQ(Status(0), "Испытательная техника");
    Play(id, Idle(), 1000);
    EXPECT_EQ(Commands(id), (std::vector<Bytes>{kStart}));
}

TEST_F(DialogTest, AReportWithAnotherIdIsNotInterpretedButIsCurrent) {
    // A device that also declares an input report 9, so the transport hands it up.
    auto config = ApparatusConfig();
    const std::uint8_t report9[] = {0x85, 0x09, 0x09, 0x01, 0x81, 0x02};
    config.reportDescriptor.insert(config.reportDescriptor.end() - 1, std::begin(report9), std::end(report9));
    const auto id = bus.Plug(config);
    Advance(1000);
    ASSERT_TRUE(dialog.connected);
    Feed(id, Idle(3, 0).Voltage(1000).Rec(0, Record(3)));
    auto other = Idle(4, 0).Voltage(2000).Status(0x01);
    other.bytes[0] = 9;
    Feed(id, other);
    EXPECT_EQ(Text(ids::LiveVoltage), " 10,00 кВ");
    EXPECT_EQ(windows.ComboItemsUtf8(ids::TestList), (std::vector<std::string>{"00003"}));
    windows.Click(ids::Start);
    EXPECT_EQ(Status(0), "Открыта крышка");  // the lid bit of report 9
}

TEST_F(DialogTest, ARepaintBeforeTheFirstReportShowsThePlaceholder) {
    Connect();
    windows.Paint();
    EXPECT_EQ(Text(ids::Countdown), " 2:02");
    EXPECT_EQ(Text(ids::LiveVoltage), "  5,14 кВ");
    EXPECT_EQ(Text(ids::LiveCurrent), " 0,514 мА");
}

TEST_F(DialogTest, StartArmsOnlyAgainstTheApparatusOwnIdleReport) {
    Advance(1000);
    windows.Click(ids::Start);  // searching: the placeholder's lid bit is clear
    EXPECT_EQ(dialog.startPending, 0);
    EXPECT_EQ(Status(0), "Поиск аппарата");

    const auto id = bus.Plug(ApparatusConfig());
    Advance(1000);
    ASSERT_TRUE(dialog.connected);
    windows.Click(ids::Start);  // connected, no report yet
    EXPECT_EQ(dialog.startPending, 0);
    Play(id, Testing(5, 5), 2000);
    windows.Click(ids::Start);  // a test runs
    EXPECT_EQ(dialog.startPending, 0);
    EXPECT_EQ(Status(0), "Идёт испытание");
    Play(id, Testing(5, 5), 1000);
    EXPECT_TRUE(Commands(id).empty());

    Play(id, Idle(), 1000);
    windows.Click(ids::Start);
    EXPECT_EQ(dialog.startPending, 1);
    EXPECT_EQ(Status(0), "Испытательная техника");
    Play(id, Idle(), 1000);
    EXPECT_EQ(Commands(id), (std::vector<Bytes>{kStart}));
}

// A parameter change, a test started from the apparatus's own panel in the
// same second (so the change is ignored), START pressed during that test:
// when the test ends and the change is at last taken, no START may follow.
// The same for a START armed just before such a test, and for one that the
// unconfirmed parameters hold back past its deadline.
TEST_F(DialogTest, NoStartGoesOutForATestNobodyStartedThen) {
    const auto id = Connect();
    Feed(id, Idle());
    const TestParameters before = dialog.PendingParameters();
    // A tick takes every queued report, so a long stretch is queued a second
    // at a time, lest the apparatus seem to fall silent.
    auto playSeconds = [&](const InputReport& r, unsigned seconds) {
        for (unsigned k = 0; k < seconds; ++k) Play(id, r, 1000);
    };

    windows.Click(ids::Rate4);
    const auto frontPanelTest = Testing(5, 5).Setup(before).Status(report::StatusHighVoltage);
    Play(id, frontPanelTest, 980);  // the change goes out and is ignored
    windows.Click(ids::Start);
    EXPECT_EQ(Status(0), "Идёт испытание");
    playSeconds(frontPanelTest, 3);
    playSeconds(Idle().Setup(before), 2);  // the test has ended, the change not yet taken
    playSeconds(Idle().Setup(dialog.PendingParameters()), 5);
    EXPECT_FALSE(dialog.parametersDirty);
    for (const auto& command : Commands(id)) EXPECT_NE(command, kStart);

    windows.Click(ids::Rate2);
    windows.Click(ids::Start);  // armed behind the change
    EXPECT_EQ(dialog.startPending, 1);
    Play(id, frontPanelTest, 40);  // a front-panel test begins before the next tick
    EXPECT_EQ(dialog.startPending, 0);
    EXPECT_EQ(Status(0), "ПУСК отменён: идёт испытание");
    playSeconds(Idle().Setup(before), 2);
    playSeconds(Idle().Setup(dialog.PendingParameters()), 5);
    for (const auto& command : Commands(id)) EXPECT_NE(command, kStart);

    windows.Click(ids::Rate5);
    ASSERT_NE(dialog.PendingParameters(), before);
    windows.Click(ids::Start);  // the apparatus does not take the change in time
    playSeconds(Idle().Setup(before), 3);
    Play(id, Idle().Setup(before), controller::kStartDeadlineMs - 3000 + 40);
    EXPECT_EQ(dialog.startPending, 0);
    EXPECT_EQ(Status(0), "ПУСК отменён: параметры не приняты");
    playSeconds(Idle().Setup(dialog.PendingParameters()), 5);
    for (const auto& command : Commands(id)) EXPECT_NE(command, kStart);

    windows.Click(ids::Start);  // pressed again, in its own moment, it goes out
    Play(id, Idle().Setup(dialog.PendingParameters()), 1000);
    EXPECT_EQ(Commands(id).back(), kStart);
}

TEST_F(DialogTest, AStartArmedWhenTheLidOpensOrTheLinkIsLostIsDroppedAndSaid) {
    const auto id = Connect();
    Feed(id, Idle());
    windows.Click(ids::Start);
    Feed(id, Idle().Status(report::StatusLidOpen));  // opened to refill the cell
    EXPECT_EQ(dialog.startPending, 0);
    EXPECT_EQ(Status(0), "ПУСК отменён: открыта крышка");
    Play(id, Idle(), 2000);
    EXPECT_TRUE(Commands(id).empty());

    windows.Click(ids::Start);
    bus.Unplug(id);
    Advance(20);
    EXPECT_EQ(Status(0), "ПУСК отменён: связь потеряна");
}

TEST_F(DialogTest, AResetDisarmsStartButAPendingStopSurvives) {
    const auto first = Connect();
    Feed(first, Idle());
    windows.Click(ids::Start);
    bus.Unplug(first);
    Advance(kPollPeriodMs);  // the failed read resets
    EXPECT_EQ(dialog.startPending, 0);
    windows.Click(ids::Stop);
    const auto second = bus.Plug(ApparatusConfig());
    Play(second, Idle(), kToNextSecondTick);  // the connecting tick
    Play(second, Idle(), 3000);
    EXPECT_EQ(Commands(second), (std::vector<Bytes>{kStop}));
}

TEST_F(DialogTest, ClosingStopsTimersReleasesTheDeviceAndEndsWithZero) {
    const auto id = Connect();
    Feed(id, Idle());
    const int gdiBefore = windows.LiveGdiObjects();
    EXPECT_GT(gdiBefore, 0);
    windows.Close();
    EXPECT_TRUE(windows.Ended());
    EXPECT_EQ(windows.ExitCode(), 0u);
    EXPECT_TRUE(windows.RunningTimers().empty());
    EXPECT_EQ(bus.OpenHandleCount(), 0u);
    EXPECT_EQ(bus.LivePreparsedCount(), 0u);
    EXPECT_EQ(windows.LiveGdiObjects(), 0);
    EXPECT_EQ(windows.LiveDcs(), 0);
}

TEST_F(DialogTest, ClosingWithoutAnApparatusClosesNothing) {
    Advance(1000);
    windows.Close();
    EXPECT_TRUE(windows.Ended());
    EXPECT_EQ(windows.ExitCode(), 0u);
    EXPECT_TRUE(bus.Opens().empty());
}

}  // namespace

namespace {

// Several reports queued since the last tick: the tick merges every one, in
// order, and shows the newest; at most kMaxReportsPerTick a tick; a read that
// fails halfway resets the connection as a single failed read does.
class QueuedReportsTest : public DialogTest {
protected:
    void Queue(unsigned slot, std::uint16_t voltage, std::uint8_t status = 0) {
        bus.QueueInput(id, harness::ApparatusReport(report::IdIdle, slot, voltage, status));
    }
    hidvirtual::DeviceId id = 0;
};

TEST_F(QueuedReportsTest, OneTickMergesEveryQueuedReportAndShowsTheNewest) {
    // A device that also declares an input report 9, so the transport hands it up.
    auto config = ApparatusConfig();
    const std::uint8_t report9[] = {0x85, 0x09, 0x09, 0x01, 0x81, 0x02};
    config.reportDescriptor.insert(config.reportDescriptor.end() - 1, std::begin(report9),
                                   std::end(report9));
    id = bus.Plug(config);
    Advance(1000);
    ASSERT_TRUE(dialog.connected);
    Queue(2, 1111, report::StatusHighVoltage);
    Queue(5, 2222, report::StatusHighVoltage);
    Queue(8, 3333);
    Advance(kPollPeriodMs);
    EXPECT_EQ(bus.QueuedInputCount(id), 0u);
    EXPECT_EQ(dialog.archive.receivedCount, 9u);  // three slots from each report
    for (unsigned slot = 0; slot <= 8; ++slot) EXPECT_EQ(dialog.archive.received[slot], 1) << slot;
    EXPECT_EQ(Text(ids::LiveVoltage), " 33,33 кВ");
    EXPECT_EQ(windows.Lamp(), "grey");  // the newest has the high voltage off
    EXPECT_EQ(CheckInvariants(), "");

    // A report of another ID after the newest apparatus report does not
    // take over the readout.
    Queue(11, 4444, report::StatusHighVoltage);
    auto other = Idle(4, 0).Voltage(2000);
    other.bytes[0] = 9;
    bus.QueueInput(id, other.bytes);
    Advance(kPollPeriodMs);
    EXPECT_EQ(Text(ids::LiveVoltage), " 44,44 кВ");
    EXPECT_EQ(windows.Lamp(), "red");
}

// The panel shows the parameters as they stood before the acknowledgement of
// the tick's newest report, as when one report is taken a tick.
TEST_F(QueuedReportsTest, ThePanelShowsTheParametersFromBeforeTheNewestReport) {
    id = Connect();
    const TestParameters first{0x88, 0x00}, second{0x8C, 0x00};
    auto countText = [](TestParameters p) {
        char text[16];
        panel::CountText(p, text, sizeof text);
        return std::string(text);
    };
    ASSERT_NE(countText(first), countText(second));
    bus.QueueInput(id, Idle().Setup(first).bytes);
    bus.QueueInput(id, Idle().Setup(second).bytes);
    Advance(kPollPeriodMs);
    EXPECT_EQ(dialog.PendingParameters(), second);
    EXPECT_EQ(Text(ids::CountEdit), countText(first));
    Feed(id, Idle().Setup(second));
    EXPECT_EQ(Text(ids::CountEdit), countText(second));
}

TEST_F(QueuedReportsTest, ATickTakesAtMostItsBound) {
    id = Connect();
    const unsigned queued = kMaxReportsPerTick + 10;
    for (unsigned k = 0; k < queued; ++k) Queue(2 + 3 * k, std::uint16_t(1000 + k));
    Advance(kPollPeriodMs);
    EXPECT_EQ(bus.QueuedInputCount(id), 10u);
    EXPECT_EQ(dialog.archive.receivedCount, 3 * kMaxReportsPerTick);
    EXPECT_EQ(Text(ids::LiveVoltage), " 10,63 кВ");  // report 63, the tick's last
    Advance(kPollPeriodMs);
    EXPECT_EQ(bus.QueuedInputCount(id), 0u);
    EXPECT_EQ(dialog.archive.receivedCount, 3 * queued);
}

TEST_F(QueuedReportsTest, AReadFailingHalfwayResetsTheConnection) {
    id = Connect();
    Feed(id, Idle(7, 0).Voltage(1000));
    Queue(2, 2222, report::StatusHighVoltage);
    Queue(5, 3333, report::StatusHighVoltage);
    Queue(8, 4444, report::StatusHighVoltage);
    int reads = 0;
    bus.duringRead = [&] {
        if (++reads == 3) bus.Faults(id).failRead = true;
    };
    Advance(kPollPeriodMs);
    bus.duringRead = nullptr;
    EXPECT_EQ(reads, 3);  // nothing read after the failure
    EXPECT_FALSE(dialog.connected);
    EXPECT_EQ(dialog.highVoltageOn, 0);
    EXPECT_EQ(windows.Lamp(), "grey");
    EXPECT_EQ(dialog.currentReport, dialog.emptyReport.placeholder);
    EXPECT_EQ(dialog.archive.receivedCount, 0u);  // the download starts afresh
    EXPECT_EQ(bus.QueuedInputCount(id), 1u);
    EXPECT_EQ(Text(ids::LiveVoltage), " 10,00 кВ");  // not the merged reports' readout
}

}  // namespace
