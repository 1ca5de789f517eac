// The archive download and the archive view.
#include "dialog_fixture.h"

namespace {

using namespace testing_support;
using Items = std::vector<std::string>;

// Each report carries three records for descending slots. The low four bits of the address do not
// matter, so 0x000F still means slot 0, and 16 * 2400 is the first address past the archive.
TEST_F(DialogTest, IdleReportsWalkDownwardWithWrapAroundAndSkipSlotsOutOfRange) {
    struct Case {
        std::uint16_t address;
        std::vector<int> slots;  // -1: the record is skipped
    };
    const Case cases[] = {
        {0x0000, {0, 2399, 2398}},  {0x000F, {0, 2399, 2398}},  {16 * 2399, {2399, 2398, 2397}},
        {16 * 2400, {-1, 2399, 2398}}, {16 * 2401, {-1, -1, 2399}}, {16 * 2402, {-1, -1, -1}},
        {0xFFFF, {-1, -1, -1}},
    };
    std::uint16_t number = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto id = Connect();
        // Address replaces the one that Idle derived from its slot argument, which makes addresses
        // between slots and past the end possible.
        auto r = Idle(1, 0).Address(c.address);
        for (int k = 0; k < 3; ++k) r.Rec(k, Record(std::uint16_t(number + k)));
        Feed(id, r);
        int taken = 0;
        for (int k = 0; k < 3; ++k) {
            if (c.slots[k] < 0) continue;
            ++taken;
            EXPECT_EQ(dialog.archive.slots[c.slots[k]].TestNumber(), number + k);
            EXPECT_EQ(dialog.archive.received[c.slots[k]], 1);
        }
        // Skipped records do not count. The exact match also shows that the count begins at zero
        // again for every connection.
        EXPECT_EQ(dialog.archive.receivedCount, std::uint32_t(taken));
        // Fresh numbers for each case keep a value left in a slot by an earlier case from
        // satisfying the check; the first two cases write the same three slots.
        number = std::uint16_t(number + 3);
        bus.Unplug(id);
        // Two poll ticks: the failed read resets the connection on the first, and the poll timer
        // stops on the second.
        Advance(40);
    }
}

// The reports name test 1, which none of the records holds, so nothing is selected automatically
// and the test picks the entries itself.
TEST_F(DialogTest, ASlotCountsOnceButAChangedRecordIsTakenAndShown) {
    const auto id = Connect();
    const auto first = Idle(1, 5).Rec(0, Record(50)).Rec(1, kEmptyRecord).Rec(2, Record(30));
    Feed(id, first);
    Feed(id, first);
    // Slots 5, 4 and 3 count once each, the empty slot 4 included, although the report came twice.
    EXPECT_EQ(dialog.archive.receivedCount, 3u);
    EXPECT_EQ(windows.ComboItemsUtf8(ids::TestList), (Items{"00050", "00030"}));
    EXPECT_EQ(dialog.archive.slots[4].TestNumber(), 0xFFFF);  // the empty slot is left as it was

    // The test shown gets its final measurement through the walk.
    windows.SelectListEntry(ids::TestList, std::string("00030"));
    ASSERT_EQ(Text(ids::Measurement0), "");
    const auto final30 = Record(30, {0x05, 0x05}, {4000, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
    Feed(id, Idle(1, 5).Rec(0, Record(50)).Rec(1, kEmptyRecord).Rec(2, final30));
    EXPECT_EQ(Text(ids::Measurement0), "40,00 кВ");
    EXPECT_EQ(dialog.archive.slots[3].bytes, final30);

    // A slot overwritten by a new test: listed; the view of the old one empties.
    windows.SelectListEntry(ids::TestList, std::string("00050"));
    // Makes sure the view is filled, so that the empty field below can only come from the
    // overwriting.
    ASSERT_EQ(Text(ids::ArchivedCount), "6");
    Feed(id, Idle(1, 5).Rec(0, Record(51)).Rec(1, kEmptyRecord).Rec(2, final30));
    EXPECT_EQ(dialog.archive.slots[5].TestNumber(), 51);
    // New numbers go to the end of the list, and 50 stays listed although no slot holds it any
    // more.
    EXPECT_EQ(windows.ComboItemsUtf8(ids::TestList), (Items{"00050", "00030", "00051"}));
    EXPECT_EQ(Text(ids::TestList), "00050");
    EXPECT_EQ(Text(ids::ArchivedCount), "");
    EXPECT_EQ(dialog.archive.receivedCount, 3u);
}

TEST_F(DialogTest, ProgressFollowsTheReceivedCount) {
    const auto id = Connect();
    unsigned slot = 2399;
    // Each report covers three slots, so the next one starts three lower. After 800 reports the
    // last has covered slots 2, 1 and 0; the unsigned slot then wraps, but it is not used again.
    auto feedSlots = [&](unsigned reports) {
        for (unsigned k = 0; k < reports; ++k, slot -= 3) Feed(id, Idle(1, slot));
    };
    feedSlots(7);
    EXPECT_EQ(dialog.archive.receivedCount, 21u);
    // One percent is 24 slots and the position is rounded down, so 21 slots still show 0.
    EXPECT_EQ(windows.ProgressPos(ids::Progress), 0);
    Feed(id, Idle(1, slot).Address(std::uint16_t(16 * 2400 + 16)));  // index 2401: takes one slot
    EXPECT_EQ(dialog.archive.receivedCount, 21u);  // slot 2399 taken already
    feedSlots(1);
    EXPECT_EQ(windows.ProgressPos(ids::Progress), 1);  // 24 slots
    feedSlots(392);
    EXPECT_EQ(dialog.archive.receivedCount, 1200u);
    EXPECT_EQ(windows.ProgressPos(ids::Progress), 50);
    feedSlots(400);
    EXPECT_EQ(dialog.archive.receivedCount, 2400u);
    EXPECT_EQ(windows.ProgressPos(ids::Progress), 100);
}

TEST_F(DialogTest, TheCurrentTestIsSelectedOncePerConnectionAndListedOnce) {
    const auto id = Connect();
    Feed(id, Idle(12, 3).Rec(0, Record(12, {0x05, 0x05}, {5000, 5100, 5200, 0xFFFF, 0xFFFF, 0xFFFF}))
                 .Rec(1, Record(11)).Rec(2, Record(10)));
    EXPECT_EQ(windows.ComboSelection(ids::TestList), 0);
    EXPECT_EQ(Text(ids::Mean), "51,00 кВ");
    windows.SelectListEntry(ids::TestList, std::string("00010"));
    // The number now arrives in a second slot. The automatic selection has already been made on
    // this connection, so the user's choice of test 10 stays.
    Feed(id, Idle(12, 2399).Rec(0, Record(12)));  // same number again: no second selection
    EXPECT_EQ(Text(ids::TestList), "00010");

    bus.Unplug(id);
    Advance(1000);
    // The reports below go to id + 1, which relies on the bus numbering devices in the order they
    // are plugged in.
    Connect();
    ASSERT_TRUE(dialog.connected);
    // The download starts afresh; numbers already listed are not listed again,
    // and the current test is selected again.
    Feed(id + 1, Idle(12, 3).Rec(0, Record(12)).Rec(1, Record(11)).Rec(2, Record(13)));
    EXPECT_EQ(windows.ComboItemsUtf8(ids::TestList), (Items{"00012", "00011", "00010", "00013"}));
    EXPECT_EQ(Text(ids::TestList), "00012");
    // Slots 3, 2 and 1 count again after the reconnection, although the list kept its entries.
    EXPECT_EQ(dialog.archive.receivedCount, 3u);
}

TEST_F(DialogTest, RunningTestReports) {
    const auto id = Connect();
    Feed(id, Idle(20, 10).Rec(0, Record(20)).Rec(1, Record(19)).Rec(2, Record(18)));
    ASSERT_EQ(Text(ids::TestList), "00020");
    const std::uint32_t count = dialog.archive.receivedCount;

    // A new test: listed, selected, the slot counted, the manufacturer shown again.
    windows.Click(ids::Start);
    // The open lid makes the next click put another text into the first status part; without it
    // the check for the manufacturer's name would pass even if nothing rewrote it.
    Feed(id, Idle(20, 10).Status(0x01));
    windows.Click(ids::Start);
    ASSERT_EQ(Status(0), "Открыта крышка");
    Feed(id, Testing(21, 11).Rec(0, Record(21, {0x05, 0x05}, {4000, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF})));
    EXPECT_EQ(windows.ComboItemsUtf8(ids::TestList), (Items{"00020", "00019", "00018", "00021"}));
    EXPECT_EQ(Text(ids::TestList), "00021");
    EXPECT_EQ(Status(0), "Испытательная техника");
    // A running report brings one record, so the count rises by one and not by three.
    EXPECT_EQ(dialog.archive.receivedCount, count + 1);
    EXPECT_EQ(Text(ids::Measurement0), "40,00 кВ");
    EXPECT_EQ(Text(ids::Mean), "");

    // Later reports of the same test refresh the measurements only.
    Feed(id, Testing(21, 11).Rec(0, Record(21, {0x05, 0x05}, {4000, 4100, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF})));
    EXPECT_EQ(Text(ids::Measurement1), "41,00 кВ");
    // The mean stays empty with a single measurement and appears with the second: (4000 + 4100) /
    // 2 is 4050.
    EXPECT_EQ(Text(ids::Mean), "40,50 кВ");
    EXPECT_EQ(dialog.archive.receivedCount, count + 1);

    // A listed number that is not shown is selected without counting.
    windows.SelectListEntry(ids::TestList, std::string("00019"));
    // Slot 11 is counted already and 21 is listed, so only the selection moves.
    Feed(id, Testing(21, 11).Rec(0, Record(21)));
    EXPECT_EQ(Text(ids::TestList), "00021");
    EXPECT_EQ(dialog.archive.receivedCount, count + 1);
    EXPECT_EQ(windows.ComboItemsUtf8(ids::TestList).size(), 4u);

    // A slot index out of range is ignored; the progress bar does not move.
    const int progress = windows.ProgressPos(ids::Progress);
    // Slot 2400 is the first index past the archive, and test 22 must be neither listed nor
    // selected.
    Feed(id, Testing(22, 2400).Rec(0, Record(22)));
    EXPECT_EQ(windows.ComboItemsUtf8(ids::TestList).size(), 4u);
    EXPECT_EQ(windows.ProgressPos(ids::Progress), progress);
}

TEST_F(DialogTest, TheViewShowsTheChosenTest) {
    const auto id = Connect();
    Feed(id, Idle(9, 2)
                 .Rec(0, Record(9, {0x35, 0x97}, {5000, 0xFFFF, 5200, 0xFFFF, 0xFFFF, 0xFFFF}))
                 .Rec(1, Record(8, {0x60, 0x30}, {0, 65534, 5, 0xFFFF, 0xFFFF, 0xFFFF}))
                 .Rec(2, Record(9, {0x00, 0x00}, {1, 1, 1, 1, 1, 1})));  // same number in slot 0
    // Slot 2 was selected and drawn before slot 0 arrived with the same number. A fresh slot
    // causes no redraw, so the view keeps slot 2 until the number is chosen again.
    EXPECT_EQ(Text(ids::ArchivedCount), "6");
    EXPECT_EQ(Text(ids::ArchivedInterval), "7 мин");
    EXPECT_EQ(Text(ids::ArchivedDelay), "нет");
    EXPECT_EQ(Text(ids::ArchivedRate), "3,0 кВ/сек");
    EXPECT_EQ(Text(ids::ArchivedMaxVoltage), " 80 кВ");
    EXPECT_EQ(Text(ids::ArchivedFormula), "n( n-1 )");
    const Items measurements9 = {"50,00 кВ", "", "52,00 кВ", "", "", ""};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(Text(ids::Measurement0 + k), measurements9[k]) << k;
    EXPECT_EQ(Text(ids::Mean), "51,00 кВ");
    // The deviations from 5100 are -100 and +100, so their squares sum to 20000. Divided by n( n-1
    // ) = 2 that is 10000, whose root is 100, or 1,00 kV. The error is 1.96 percent of the mean,
    // shown rounded down as 1.
    EXPECT_EQ(Text(ids::Error), " 1,00 кВ");
    EXPECT_EQ(Text(ids::Coefficient), "  1 %");

    windows.SelectListEntry(ids::TestList, std::string("00008"));
    EXPECT_EQ(Text(ids::ArchivedRate), "");  // rate index 6 has no button
    EXPECT_EQ(Text(ids::ArchivedMaxVoltage), "100 кВ");
    EXPECT_EQ(Text(ids::ArchivedFormula), "( n-1 )");
    EXPECT_EQ(Text(ids::Measurement0), " 0,00 кВ");
    // 65534 is the largest real measurement, because 65535 is the empty marker; zero is a value
    // too and is shown.
    EXPECT_EQ(Text(ids::Measurement1), "655,34 кВ");
    EXPECT_EQ(Text(ids::Measurement2), " 0,05 кВ");

    // Two slots with the same number: the lower slot is shown.
    windows.SelectListEntry(ids::TestList, std::string("00009"));
    EXPECT_EQ(Text(ids::ArchivedCount), "1");
    EXPECT_EQ(Text(ids::Measurement0), " 0,01 кВ");
}

TEST_F(DialogTest, TheViewOfAllZeroMeasurementsLeavesTheCoefficientEmpty) {
    const auto id = Connect();
    Feed(id, Idle(4, 0).Rec(0, Record(4, {0x05, 0x05}, {0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF})));
    EXPECT_EQ(Text(ids::Mean), " 0,00 кВ");
    EXPECT_EQ(Text(ids::Error), " 0,00 кВ");
    // The error divided by the mean is 0/0 here, so there is no percentage to show.
    EXPECT_EQ(Text(ids::Coefficient), "");
}

TEST_F(DialogTest, ANumberNoSlotHoldsShowsEveryFieldEmpty) {
    const auto id = Connect();
    Feed(id, Idle(1, 0)
                 .Rec(0, Record(1, {0x05, 0x45}))
                 .Rec(1, Record(77, {0x15, 0x37}, {5000, 5100, 5200, 5300, 5400, 5500})));  // slots 0, 2399
    windows.SelectListEntry(ids::TestList, std::string("00077"));
    // Proves the fields were filled before the slot is overwritten. With the ( n-1 ) formula the
    // error is about 187 on a mean of 5250, 3.56 percent, rounded down to 3.
    ASSERT_EQ(Text(ids::Coefficient), "  3 %");
    Feed(id, Testing(2, 2399).Rec(0, Record(2)));  // slot 2399 now holds test 2
    // The running report moved the selection to test 2, so 77 is chosen again; its entry outlives
    // its record.
    windows.SelectListEntry(ids::TestList, std::string("00077"));
    for (int control : {ids::ArchivedCount, ids::ArchivedInterval, ids::ArchivedDelay, ids::ArchivedRate, ids::ArchivedMaxVoltage, ids::ArchivedFormula, ids::Measurement0, ids::Measurement1, ids::Measurement2, ids::Measurement3, ids::Measurement4,
                        ids::Measurement5, ids::Mean, ids::Error, ids::Coefficient})
        EXPECT_EQ(Text(control), "") << control;
    EXPECT_EQ(Text(ids::TestList), "00077");
}

TEST_F(DialogTest, TheEmptyMarkerOfARunningTestIsNeverListed) {
    const auto id = Connect();
    Feed(id, Idle(20, 10).Rec(0, Record(20)));
    const std::uint32_t count = dialog.archive.receivedCount;
    const auto record = Record(0xFFFF, {0x05, 0x05}, {4000, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
    Feed(id, Testing(21, 11).Rec(0, record));
    EXPECT_EQ(windows.ComboItemsUtf8(ids::TestList), (Items{"00020"}));
    EXPECT_EQ(Text(ids::TestList), "00020");
    EXPECT_EQ(dialog.archive.slots[11].bytes, record);  // still stored
    // The reverse of the idle walk, where an empty record is counted but not stored.
    EXPECT_EQ(dialog.archive.receivedCount, count);
}

}  // namespace
