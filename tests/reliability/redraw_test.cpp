// A poll tick draws the digit panel only when its characters change and the
// lamp only when the high voltage does; a repaint draws both.  Counted on the
// window DCs the program asks for, the only way a drawing reaches the screen.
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
    std::map<Window, int> windowDcs;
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

}  // namespace
