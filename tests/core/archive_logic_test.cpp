/*
 * Checks the plain functions behind the parameter panel, the archive view and the archive
 * download, without a window or a device. The panel and view tests turn parameter bytes and stored
 * values into control states and texts, and for the panel back into bytes. The download tests
 * build report and record bytes by hand, plan a step with PlanIdleStep and carry it out with
 * ApplyIdleStep on an ArchiveTable. That order matters, because the plan compares the incoming
 * record with what the slot still holds.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "archive/archive_download.h"
#include "archive/archive_view.h"
#include "archive/parameter_panel.h"
#include "protocol/cp1251.h"

namespace {

std::string Utf8(const char* cp1251Text) { return cp1251::ToUtf8(cp1251Text); }

TEST(PanelLogic, ControlStatesAndParametersBothWays) {
    struct Case {
        TestParameters p;
        panel::ControlStates states;
    };
    // The states are delay, formula, rate, voltage position, count position, interval position. In
    // the second case 0x53 splits into rate 5 and count position 3, and 0xF9 into formula bit
    // 0x80, delay bit 0x40, voltage position 3 and interval position 9.
    const Case kCases[] = {
        {{0x05, 0x05}, {false, false, 0, 0, 5, 5}},
        {{0x53, 0xF9}, {true, true, 5, 3, 3, 9}},
        {{0x00, 0x40}, {true, false, 0, 0, 0, 0}},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(panel::StatesOf(c.p), c.states);
        EXPECT_EQ(panel::ParametersFrom(c.states, {}), c.p);
    }
}

TEST(PanelLogic, ApparatusBitsKeptRatesSixAndSevenCheckNothingPositionsMasked) {
    // Rates 6 and 7 exist only in the apparatus's reports: no button shows them.
    EXPECT_EQ(panel::StatesOf({0x60, 0x00}).rate, -1);
    EXPECT_EQ(panel::StatesOf({0x70, 0x00}).rate, -1);
    // No button checked is rate 0; the apparatus's own bits 0x88 of A stay.
    panel::ControlStates s;
    s.countPosition = 2;
    // Nothing of the previous B survives, while A keeps 0x88 and takes count position 2, which
    // gives 0x8A.
    EXPECT_EQ(panel::ParametersFrom(s, {0xFF, 0xFF}), (TestParameters{0x8A, 0x00}));
    // Positions outside a field cannot spill into the next one.
    s = {false, false, 1, 0x7, 0xF, 0x1F};
    // Voltage position 7 is cut to 3, count position 0xF to 7 and interval position 0x1F to 0xF;
    // with rate 1 that makes 0x17 and 0x3F.
    EXPECT_EQ(panel::ParametersFrom(s, {}), (TestParameters{0x17, 0x3F}));
}

TEST(PanelLogic, EditTexts) {
    char text[128];
    // Count positions start at zero, so position 2 reads "3". The 3 in the high half of B picks
    // 100 kV, and the 7 in the low half is shown as minutes unchanged.
    const TestParameters p{0x02, 0x37};
    panel::CountText(p, text, sizeof text);
    EXPECT_STREQ(text, "3");
    panel::IntervalText(p, text, sizeof text);
    EXPECT_EQ(Utf8(text), "7 мин");
    panel::MaxVoltageText(p, text, sizeof text);
    EXPECT_EQ(Utf8(text), "100 кВ");
}

TEST(ViewLogic, FieldTexts) {
    char text[128];
    view::MeasurementText(5103, text, sizeof text);
    EXPECT_EQ(Utf8(text), "51,03 кВ");
    view::MeasurementText(7, text, sizeof text);
    EXPECT_EQ(Utf8(text), " 0,07 кВ");
    // The old text proves that the empty marker writes an empty string instead of leaving the
    // buffer alone.
    std::strcpy(text, "stale");
    view::MeasurementText(report::EmptyMarker, text, sizeof text);
    EXPECT_STREQ(text, "");
    view::KilovoltsText(12345, text, sizeof text);
    EXPECT_EQ(Utf8(text), "123,45 кВ");

    TestStatistics s;
    s.coefficientDefined = true;
    s.coefficient = 4;
    view::CoefficientText(s, text, sizeof text);
    EXPECT_STREQ(text, "  4 %");
    s.coefficientDefined = false;  // 0/0
    view::CoefficientText(s, text, sizeof text);
    EXPECT_STREQ(text, "");

    EXPECT_EQ(Utf8(view::DelayText({0, 0x40})), "да");
    EXPECT_EQ(Utf8(view::DelayText({0, 0x00})), "нет");
    EXPECT_STREQ(view::FormulaText({0, 0x80}), "n( n-1 )");
    EXPECT_STREQ(view::FormulaText({0, 0x00}), "( n-1 )");
    EXPECT_TRUE(view::HasRateCaption({0x50, 0}));
    EXPECT_FALSE(view::HasRateCaption({0x60, 0}));
}

TEST(ViewLogic, TestNumberTextAndParse) {
    char text[128];
    view::TestNumberText(42, text, sizeof text);
    EXPECT_STREQ(text, "00042");
    struct Case {
        const char* text;
        bool parsed;
        std::uint16_t number;
    };
    // At most five digits are read, so "123456" parses as 12345 and is not rejected.
    const Case kCases[] = {{"00042", true, 42}, {"65535", true, 65535}, {"", false, 0},
                           {"abc", false, 0},   {"123456", true, 12345}};
    for (const Case& c : kCases) {
        std::uint16_t n = 0;
        EXPECT_EQ(view::ParseTestNumber(c.text, n), c.parsed) << c.text;
        if (c.parsed) {
            EXPECT_EQ(n, c.number) << c.text;
        }
    }
}

struct Fixture {
    ArchiveTable archive;
    std::uint8_t record[report::RecordSize] = {};

    // The fill comes first, since it would otherwise wipe out the number. Different fills give
    // records that share a number but differ in their other bytes.
    void SetRecord(std::uint16_t number, std::uint8_t fill) {
        std::memset(record, fill, sizeof record);
        report::WriteBigEndian(record, report::RecOffTestNumber, number);
    }
};

TEST(ViewLogic, TheFirstSlotHoldingTheNumberIsShownAndAMissingOneIsNone) {
    Fixture f;
    f.SetRecord(12, 0x11);
    // The higher slot is filled first, so the result depends on the slot order and not on which
    // record was stored earlier.
    download::StoreRecord(f.archive, 900, f.record);
    f.SetRecord(12, 0x22);
    download::StoreRecord(f.archive, 30, f.record);
    const ArchiveRecord* found = view::FindRecord(f.archive, 12);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, &f.archive.slots[30]);
    EXPECT_EQ(view::FindRecord(f.archive, 13), nullptr);
}

TEST(DownloadLogic, IdleSlotsWalkDownAndWrap) {
    struct Case {
        std::uint16_t address;
        std::array<unsigned, 3> slots;
    };
    // The slot is the address divided by 16: 0x0200 is 512, hence slot 32. Only stepping below 0
    // wraps to 2399; an index past the end is returned as it is, and the caller has to skip it.
    const Case kCases[] = {
        {0x0200, {32, 31, 30}},
        {0x0010, {1, 0, 2399}},
        {0x0000, {0, 2399, 2398}},
        {0x9610, {2401, 2400, 2399}},  // past the archive: the first two are skipped
    };
    for (const Case& c : kCases) {
        std::uint8_t r[report::UsedInputLength] = {};
        report::WriteLittleEndian(r, report::OffArchiveAddress, c.address);
        EXPECT_EQ(download::IdleSlots(r), c.slots) << std::hex << c.address;
    }
}

TEST(DownloadLogic, IdleStepsStoreListSelectAndRedraw) {
    struct Case {
        const char* what;
        bool received;           // the slot came in this download already
        std::uint16_t held;      // the number the slot holds (0xFFFF: empty)
        bool sameBytes;          // the record equals what the slot holds
        std::uint16_t number;    // the record's number
        bool listed, autoSelect; // number in the list; first download's test not yet selected
        bool store, list, select, redraw;
    };
    // The report's test is number 7. Selection needs a slot that is fresh in this download, so a
    // received slot that changes to 7 is stored and redrawn but not selected. An empty record
    // never replaces a stored one: in the last case the slot keeps number 5.
    const Case kCases[] = {
        {"fresh record of the report's test", false, 0xFFFF, false, 7, false, true,
         true, true, true, false},
        {"fresh, another test", false, 0xFFFF, false, 8, false, true, true, true, false, false},
        {"fresh, already listed", false, 0xFFFF, false, 7, true, false, true, false, false, false},
        {"empty slot", false, 0xFFFF, false, 0xFFFF, false, true, false, false, false, false},
        {"received, unchanged", true, 7, true, 7, true, true, false, false, false, false},
        {"received, changed", true, 5, false, 7, true, true, true, false, false, true},
        {"received, changed, new number", true, 5, false, 9, false, true, true, true, false, true},
        {"received, emptied", true, 5, false, 0xFFFF, true, true, false, false, false, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        constexpr unsigned slot = 100;
        f.SetRecord(c.held, 0x33);
        if (c.held != report::EmptyMarker) download::StoreRecord(f.archive, slot, f.record);
        if (c.received) download::MarkReceived(f.archive, slot);
        const std::uint32_t countBefore = f.archive.receivedCount;
        f.SetRecord(c.number, c.sameBytes ? 0x33 : 0x44);
        download::ListedNumbers listed;
        if (c.listed) listed.set(c.number);

        const download::IdleStep step =
            download::PlanIdleStep(f.archive, slot, f.record, listed, c.autoSelect, 7);
        EXPECT_EQ(step.fresh, !c.received);
        EXPECT_EQ(step.store, c.store);
        EXPECT_EQ(step.list, c.list);
        EXPECT_EQ(step.select, c.select);
        EXPECT_EQ(step.redrawIfShown, c.redraw);
        EXPECT_EQ(step.previousNumber, c.held);

        download::ApplyIdleStep(f.archive, slot, f.record, step);
        // A fresh slot counts even if its record is empty and nothing is stored; otherwise the
        // progress could not reach 100 percent on a partly filled archive.
        EXPECT_EQ(f.archive.receivedCount, countBefore + (c.received ? 0 : 1));
        EXPECT_EQ(f.archive.received[slot], 1);
        EXPECT_EQ(f.archive.slots[slot].TestNumber(), c.store ? c.number : c.held);
    }
}

TEST(DownloadLogic, RunningRecordSelectionAndProgress) {
    EXPECT_TRUE(download::SelectsRunningRecord(7, false, 0, 7));
    EXPECT_TRUE(download::SelectsRunningRecord(7, true, 6, 7));
    EXPECT_FALSE(download::SelectsRunningRecord(7, true, 7, 7));
    EXPECT_FALSE(download::SelectsRunningRecord(report::EmptyMarker, false, 0, 7));

    ArchiveTable archive;
    download::MarkReceived(archive, 5);
    download::MarkReceived(archive, 5);  // a slot counts once
    EXPECT_EQ(archive.receivedCount, 1u);
    // Slot 5 is marked already, so the loop adds 1199 slots and the total is 1200 of 2400, or 50
    // percent.
    for (unsigned s = 0; s < 1200; ++s) download::MarkReceived(archive, s);
    EXPECT_EQ(download::ProgressPercent(archive), 50);
    download::ResetReceived(archive);
    EXPECT_EQ(archive.receivedCount, 0u);
    EXPECT_EQ(archive.received[5], 0);
    EXPECT_EQ(download::ProgressPercent(archive), 0);
}

}  // namespace
