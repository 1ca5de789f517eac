// The parameter panel: showing the held parameters and taking the user's edits.
#include "dialog_fixture.h"

namespace {

using namespace testing_support;

TEST_F(DialogTest, PanelShowsTheApparatusParameters) {
    const auto id = Connect();
    Feed(id, Idle().Setup({0x25, 0xE5}));  // 6 measurements, 2.0 kV/s; 5 min, 90 kV, delay, n(n-1)
    Feed(id, Idle().Setup({0x25, 0xE5}));  // the panel shows a change one tick later
    EXPECT_EQ(Text(40091), "6");
    EXPECT_EQ(Text(40092), "5 мин");
    EXPECT_EQ(Text(40093), " 90 кВ");
    EXPECT_EQ(windows.UpDownPos(40094), 5);
    EXPECT_EQ(windows.UpDownPos(40095), 5);
    EXPECT_EQ(windows.UpDownPos(40096), 2);
    EXPECT_TRUE(windows.Checked(40089));
    EXPECT_TRUE(windows.Checked(40090));
    for (int k = 0; k < 6; ++k) EXPECT_EQ(windows.Checked(ids::Rates[k]), k == 2) << k;

    Feed(id, Idle().Setup({0x7F, 0x3F}));  // values only the apparatus can send
    Feed(id, Idle().Setup({0x7F, 0x3F}));
    EXPECT_EQ(Text(40091), "8");
    EXPECT_EQ(Text(40092), "15 мин");
    EXPECT_EQ(Text(40093), "100 кВ");
    for (int rateId : ids::Rates) EXPECT_FALSE(windows.Checked(rateId));
}

TEST_F(DialogTest, EditsKeepTheApparatusBitsAndRewriteByteB) {
    const auto id = Connect();
    Feed(id, Idle().Setup({0x88, 0x00}));
    Feed(id, Idle().Setup({0x88, 0x00}));  // the panel follows one tick later
    windows.UpDownClick(40094, true);
    windows.UpDownClick(40094, true);
    windows.Click(40104);
    EXPECT_EQ(dialog.PendingParameters().setupA, 0xAA);

    for (int k = 0; k < 5; ++k) windows.UpDownClick(40095, true);
    windows.UpDownClick(40096, true);
    windows.UpDownClick(40096, true);
    windows.Click(40090);
    windows.Click(40089);
    EXPECT_EQ(dialog.PendingParameters().setupB, 0xE5);
    EXPECT_EQ(Text(40092), "5 мин");
    EXPECT_EQ(Text(40093), " 90 кВ");
    EXPECT_EQ(Text(40091), "3");

    windows.UpDownClick(40096, true);
    windows.UpDownClick(40096, true);  // stops at the end of its range
    EXPECT_EQ(dialog.PendingParameters().MaxVoltageIndex(), 3u);
}

TEST_F(DialogTest, EditsAreRefusedWhileATestRuns) {
    const auto id = Connect();
    Feed(id, Testing(5, 4).Setup({0x05, 0x05}).Rec(0, Record(5)));
    const TestParameters before = dialog.PendingParameters();
    windows.Click(40105);
    windows.Click(40089);
    windows.UpDownClick(40095, true);
    EXPECT_EQ(dialog.PendingParameters(), before);
    EXPECT_FALSE(dialog.parametersDirty);
    EXPECT_TRUE(windows.Checked(40106));  // the click snapped back
    EXPECT_FALSE(windows.Checked(40105));
    EXPECT_FALSE(windows.Checked(40089));
    EXPECT_EQ(windows.UpDownPos(40095), 5);
}

TEST_F(DialogTest, AClickThatChangesNothingStillMarksTheParameters) {
    const auto id = Connect();
    Feed(id, Idle());
    windows.Click(40106);  // already checked
    EXPECT_TRUE(dialog.parametersDirty);
    Feed(id, Idle());  // the apparatus holds these values: acknowledged at once
    EXPECT_FALSE(dialog.parametersDirty);
    Play(id, Idle(), 960);
    EXPECT_TRUE(bus.Writes(id).empty());
}

TEST_F(DialogTest, EditsWhileDisconnectedAreReplacedByTheApparatusValues) {
    windows.Click(40103);
    EXPECT_EQ(dialog.PendingParameters().RateIndex(), 3u);
    const auto id = Connect();
    EXPECT_EQ(dialog.PendingParameters().RateIndex(), 3u);  // a reset leaves them alone
    Feed(id, Idle().Setup({0x15, 0x05}));
    EXPECT_EQ(dialog.PendingParameters(), (TestParameters{0x15, 0x05}));
}

}  // namespace
