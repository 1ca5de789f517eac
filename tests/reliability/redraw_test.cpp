// A poll tick draws the digit panel only when its characters change and the
// lamp only when the high voltage does; a repaint draws both.  Counted on the
// window DCs the program asks for, the only way a drawing reaches the screen.
// Likewise it writes a text, a check, an up-down position or the progress
// bar only when the value changes.
#include <gtest/gtest.h>

#include <map>

#include "tests/reliability/pausing_window_system.h"
#include "tests/support/program_harness.h"

namespace {

using harness::ApparatusReport;

class CountingWindowSystem : public harness::PausingWindowSystem {
public:
    Dc GetDc(Window window) override {
        ++windowDcs[window];
        return PausingWindowSystem::GetDc(window);
    }
    Icon LoadIconResource(Instance instance, int id) override {
        ++iconLoads;
        return PausingWindowSystem::LoadIconResource(instance, id);
    }
    void SetWindowText(Window window, const char* text) override {
        ++writes[window];
        PausingWindowSystem::SetWindowText(window, text);
    }
    void SetCheck(Window button, bool checked) override {
        ++writes[button];
        PausingWindowSystem::SetCheck(button, checked);
    }
    void UpDownSetPos(Window upDown, int position) override {
        ++writes[upDown];
        PausingWindowSystem::UpDownSetPos(upDown, position);
    }
    void ProgressSetPos(Window progress, int position) override {
        ++writes[progress];
        PausingWindowSystem::ProgressSetPos(progress, position);
    }
    int Writes() const {
        int n = 0;
        for (const auto& [window, count] : writes) n += count;
        return n;
    }
    std::map<Window, int> windowDcs;
    std::map<Window, int> writes;
    int iconLoads = 0;
};

class Redraw : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(p.Start());
        id = p.PlugAndConnect();
        ASSERT_TRUE(p.dialog.connected);
    }
    void Feed(std::uint16_t voltage, std::uint8_t status = 0) {
        p.Feed(id, ApparatusReport(report::IdIdle, 2, voltage, status));
    }
    int Digits() { return front.windowDcs[p.dialog.displayWindow]; }
    int WritesTo(int controlId) { return front.writes[p.windows.Control(controlId)]; }
    int Lamp() { return front.windowDcs[p.dialog.indicatorWindow]; }

    CountingWindowSystem front;
    harness::Program p{front};
    hidvirtual::DeviceId id = 0;
};

TEST_F(Redraw, OnlyWhatChangedIsDrawn) {
    Feed(5234);
    const int digits = Digits(), lamp = Lamp(), icons = front.iconLoads;
    for (int k = 0; k < 10; ++k) Feed(5234);
    EXPECT_EQ(Digits(), digits);
    EXPECT_EQ(Lamp(), lamp);

    Feed(5235);  // the last place changes
    EXPECT_EQ(Digits(), digits + 1);
    EXPECT_EQ(Lamp(), lamp);
    EXPECT_EQ(p.windows.TextUtf8(ids::LiveVoltage), " 52,35 кВ");

    Feed(5235, report::StatusHighVoltage);
    EXPECT_EQ(Digits(), digits + 1);
    EXPECT_EQ(Lamp(), lamp + 1);
    EXPECT_EQ(p.windows.Lamp(), "red");
    Feed(5235, report::StatusHighVoltage);
    EXPECT_EQ(Lamp(), lamp + 1);

    p.windows.Paint();  // both again, from what the program holds
    EXPECT_EQ(Digits(), digits + 2);
    EXPECT_EQ(Lamp(), lamp + 2);
    EXPECT_EQ(p.windows.Lamp(), "red");

    p.AsBus([&] { p.bus.Unplug(id); });
    p.Advance(kPollPeriodMs);  // the reset draws the lamp off
    EXPECT_FALSE(p.dialog.connected);
    EXPECT_EQ(p.windows.Lamp(), "grey");
    EXPECT_EQ(front.iconLoads, icons);  // the icons were loaded once, before
}

TEST_F(Redraw, ControlsAreWrittenOnlyWhenTheirValueChanges) {
    Feed(5234);
    int writes = front.Writes();
    for (int k = 0; k < 10; ++k) Feed(5234);  // the settled walk: nothing new to show
    EXPECT_EQ(front.Writes(), writes);

    const int voltage = WritesTo(ids::LiveVoltage);
    Feed(5235);  // only the voltage's text changes
    EXPECT_EQ(front.Writes(), writes + 1);
    EXPECT_EQ(WritesTo(ids::LiveVoltage), voltage + 1);
    EXPECT_EQ(p.windows.TextUtf8(ids::LiveVoltage), " 52,35 кВ");

    // A running test: the archive view shows the running record, written
    // once while it stays the same.
    auto testing = [&](std::uint16_t voltage) {
        harness::InputReport r = harness::Testing(1000, 2);
        r.Voltage(voltage).Current(1234).Countdown(1, 30).Rec(0, harness::Record(1000));
        p.Feed(id, r.bytes);
    };
    testing(5235);
    writes = front.Writes();
    const int measurement = WritesTo(ids::Measurement0);
    for (int k = 0; k < 10; ++k) testing(5235);
    EXPECT_EQ(front.Writes(), writes);
    testing(5300);
    EXPECT_EQ(front.Writes(), writes + 1);
    EXPECT_EQ(WritesTo(ids::Measurement0), measurement);

    // A click the program refuses during the test changed the control
    // itself: the panel is written again, so the click snaps back.
    p.windows.Click(ids::Rate1);
    EXPECT_TRUE(p.windows.Checked(ids::Rate0));
    EXPECT_FALSE(p.windows.Checked(ids::Rate1));
    writes = front.Writes();
    testing(5300);
    EXPECT_EQ(front.Writes(), writes);
}

}  // namespace
