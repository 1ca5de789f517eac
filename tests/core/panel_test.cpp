// The parameter panel: showing the held parameters and taking the user's edits.
#include "dialog_fixture.h"

namespace {

using namespace testing_support;

// Drives the parameter panel through the dialog fixture: fed status frames carry two setup bytes,
// and the tests compare them with the panel's controls and with the dialog's pending parameters. A
// control shows a fed value only after a second frame, while the pending parameters already hold
// it after the first. A user's edit goes the other way, changing the pending bytes and marking
// them dirty until the apparatus reports the same values.
TEST_F(DialogTest, PanelShowsTheApparatusParameters) {
    const auto id = Connect();
    Feed(id, Idle().Setup({0x25, 0xE5}));  // 6 measurements, 2.0 kV/s; 5 min, 90 kV, delay, n(n-1)
    Feed(id, Idle().Setup({0x25, 0xE5}));  // the panel shows a change one tick later
    EXPECT_EQ(Text(ids::CountEdit), "6");
    EXPECT_EQ(Text(ids::IntervalEdit), "5 мин");
    EXPECT_EQ(Text(ids::MaxVoltageEdit), " 90 кВ");
    // The up-down holds the raw field and the edit shows one more: the low three bits of 0x25 are
    // 5, shown as 6.
    EXPECT_EQ(windows.UpDownPos(ids::CountUpDown), 5);
    EXPECT_EQ(windows.UpDownPos(ids::IntervalUpDown), 5);
    EXPECT_EQ(windows.UpDownPos(ids::MaxVoltageUpDown), 2);
    EXPECT_TRUE(windows.Checked(ids::FormulaCheck));
    EXPECT_TRUE(windows.Checked(ids::DelayCheck));
    for (int k = 0; k < 6; ++k) EXPECT_EQ(windows.Checked(ids::Rates[k]), k == 2) << k;

    Feed(id, Idle().Setup({0x7F, 0x3F}));  // values only the apparatus can send
    Feed(id, Idle().Setup({0x7F, 0x3F}));
    EXPECT_EQ(Text(ids::CountEdit), "8");
    EXPECT_EQ(Text(ids::IntervalEdit), "15 мин");
    EXPECT_EQ(Text(ids::MaxVoltageEdit), "100 кВ");
    // The rate field of 0x7F is 7, past the six buttons 0 to 5, so none may stay checked from the
    // frame before.
    for (int rateId : ids::Rates) EXPECT_FALSE(windows.Checked(rateId));
}

TEST_F(DialogTest, EditsKeepTheApparatusBitsAndRewriteByteB) {
    const auto id = Connect();
    Feed(id, Idle().Setup({0x88, 0x00}));
    Feed(id, Idle().Setup({0x88, 0x00}));  // the panel follows one tick later
    windows.UpDownClick(ids::CountUpDown, true);
    windows.UpDownClick(ids::CountUpDown, true);
    windows.Click(ids::Rate2);
    // Bits 7 and 3 of 0x88 belong to no control and must survive: 0x88 | 0x20 (rate 2) | 0x02
    // (count position 2) = 0xAA.
    EXPECT_EQ(dialog.PendingParameters().setupA, 0xAA);

    for (int k = 0; k < 5; ++k) windows.UpDownClick(ids::IntervalUpDown, true);
    windows.UpDownClick(ids::MaxVoltageUpDown, true);
    windows.UpDownClick(ids::MaxVoltageUpDown, true);
    windows.Click(ids::DelayCheck);
    windows.Click(ids::FormulaCheck);
    // Byte B is built from zero: interval 5, voltage index 2 as 0x20, and the two check boxes as
    // 0xC0, giving 0xE5.
    EXPECT_EQ(dialog.PendingParameters().setupB, 0xE5);
    EXPECT_EQ(Text(ids::IntervalEdit), "5 мин");
    EXPECT_EQ(Text(ids::MaxVoltageEdit), " 90 кВ");
    EXPECT_EQ(Text(ids::CountEdit), "3");

    windows.UpDownClick(ids::MaxVoltageUpDown, true);
    windows.UpDownClick(ids::MaxVoltageUpDown, true);  // stops at the end of its range
    // The index was already 2, so the first click reaches 3 and the second must neither wrap nor
    // spill into the check box bits.
    EXPECT_EQ(dialog.PendingParameters().MaxVoltageIndex(), 3u);
}

TEST_F(DialogTest, EditsAreRefusedWhileATestRuns) {
    const auto id = Connect();
    Feed(id, Testing(5, 4).Setup({0x05, 0x05}).Rec(0, Record(5)));
    const TestParameters before = dialog.PendingParameters();
    windows.Click(ids::Rate1);
    windows.Click(ids::FormulaCheck);
    windows.UpDownClick(ids::IntervalUpDown, true);
    EXPECT_EQ(dialog.PendingParameters(), before);
    EXPECT_FALSE(dialog.parametersDirty);
    EXPECT_TRUE(windows.Checked(ids::Rate0));  // the click snapped back
    EXPECT_FALSE(windows.Checked(ids::Rate1));
    EXPECT_FALSE(windows.Checked(ids::FormulaCheck));
    EXPECT_EQ(windows.UpDownPos(ids::IntervalUpDown), 5);
}

TEST_F(DialogTest, AClickThatChangesNothingStillMarksTheParameters) {
    const auto id = Connect();
    Feed(id, Idle());
    windows.Click(ids::Rate0);  // already checked
    EXPECT_TRUE(dialog.parametersDirty);
    Feed(id, Idle());  // the apparatus holds these values: acknowledged at once
    EXPECT_FALSE(dialog.parametersDirty);
    Play(id, Idle(), kToNextSecondTick - kPollPeriodMs);
    // The acknowledgement cleared the mark before the next second tick, so no write goes out for a
    // click that changed nothing.
    EXPECT_TRUE(bus.Writes(id).empty());
}

TEST_F(DialogTest, EditsWhileDisconnectedAreReplacedByTheApparatusValues) {
    windows.Click(ids::Rate3);
    EXPECT_EQ(dialog.PendingParameters().RateIndex(), 3u);
    const auto id = Connect();
    EXPECT_EQ(dialog.PendingParameters().RateIndex(), 3u);  // a reset leaves them alone
    Feed(id, Idle().Setup({0x15, 0x05}));
    // The first status after connecting wins over the offline edit: rate 3 gives way to the 1 in
    // 0x15.
    EXPECT_EQ(dialog.PendingParameters(), (TestParameters{0x15, 0x05}));
}

}  // namespace
