// The report item tables and their decoding and encoding, over a bus whose
// report parser is scripted: the capability records, the usages a lookup
// hands back and the value statuses are exactly those a case needs.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

#include "hid/hid_device.h"
#include "hid/virtual/virtual_hid_bus.h"
#include "hid_test_support.h"

namespace {

using hidp::ReportType;
using hidp::Status;
using hidtest::InputReport;

// Both bounds are inclusive, so ButtonRange(7, 1, 8) covers eight usages. Fields not assigned here
// keep the defaults of ButtonCaps.
hidp::ButtonCaps ButtonRange(std::uint8_t reportId, std::uint16_t first, std::uint16_t last,
                             std::uint16_t page = 0x09) {
    hidp::ButtonCaps c;
    c.usagePage = page;
    c.reportId = reportId;
    c.isRange = true;
    c.usageMin = first;
    c.usageMax = last;
    return c;
}

// Built as a range of one and then unmarked, so usageMin and usageMax both hold the usage:
// Button(8, 0x30, 0x0C) yields an item whose firstUsage and lastUsage are both 0x30.
hidp::ButtonCaps Button(std::uint8_t reportId, std::uint16_t usage, std::uint16_t page = 0x09) {
    hidp::ButtonCaps c = ButtonRange(reportId, usage, usage, page);
    c.isRange = false;
    return c;
}

// The bounds are inclusive and stored unchecked; a case may pass a reversed pair such as 5, 3 on
// purpose.
hidp::ValueCaps ValueRange(std::uint8_t reportId, std::uint16_t first, std::uint16_t last,
                           std::uint16_t page = 0xFF00) {
    hidp::ValueCaps c;
    c.usagePage = page;
    c.reportId = reportId;
    c.isRange = true;
    c.usageMin = first;
    c.usageMax = last;
    return c;
}

hidp::ValueCaps Value(std::uint8_t reportId, std::uint16_t usage, std::uint16_t page = 0xFF00) {
    hidp::ValueCaps c = ValueRange(reportId, usage, usage, page);
    c.isRange = false;
    return c;
}

// The virtual bus with the report parser replaced by a script.
class ScriptedBus : public hidvirtual::VirtualHidBus {
public:
    // Stands for the parsed descriptor. The parser overrides below ignore it; FreePreparsedData
    // compares against it, so releasing any other value fails and leaves livePreparsed unchanged.
    static constexpr hidp::Preparsed kToken = static_cast<hidp::Preparsed>(0x7777);

    // Indexed by the numeric value of ReportType: 0 is input, 1 is output. Fill these before the
    // device is found, because the item tables are built from them at that moment.
    std::array<std::vector<hidp::ButtonCaps>, 3> buttons;
    std::array<std::vector<hidp::ValueCaps>, 3> values;
    // Becomes the usageCapacity of the button items, so it fixes how many usages one lookup can
    // store.
    std::uint32_t maxUsageList = 8;
    std::vector<std::uint16_t> usagesDown;        // what a button lookup hands back
    std::set<std::uint16_t> unreadableValues;     // GetUsageValue fails for these
    // Returned by the scaled lookup, which stores its value whatever the status.
    Status scaledStatus = hidp::StatusSuccess;
    Status setUsagesStatus = hidp::StatusSuccess;
    // Kept in call order and accumulated over several sends; nothing clears it between them.
    std::vector<std::uint16_t> valuesSet;         // usages given to SetUsageValue
    int setUsagesCalls = 0;
    // Successful GetPreparsedData calls minus successful frees; 0 means that each one handed out
    // was released.
    int livePreparsed = 0;

    // Hides the base method of the same name, hence the qualified call. The descriptor in the
    // configuration does not shape the item tables here, since the capability calls answer from
    // the script.
    hidvirtual::DeviceId Plug() { return VirtualHidBus::Plug(hidtest::Apparatus()); }

    // Reading the attributes serves as the check of the handle: if it fails, neither the output
    // nor the count is touched.
    bool GetPreparsedData(hidp::DeviceHandle handle, hidp::Preparsed& preparsed) override {
        hidp::Attributes a;
        if (!GetAttributes(handle, a)) return false;
        preparsed = kToken;
        ++livePreparsed;
        return true;
    }
    bool FreePreparsedData(hidp::Preparsed preparsed) override {
        if (preparsed != kToken) return false;
        --livePreparsed;
        return true;
    }
    // The lengths equal the defaults of Apparatus(). The counts are capability records, not
    // usages: ValueRange(7, 0, 0xFFFF) adds 1 to its count, although it names 65536 usages.
    Status GetCaps(hidp::Preparsed, hidp::Caps& caps) override {
        caps = hidp::Caps{};
        caps.inputReportByteLength = 62;
        caps.outputReportByteLength = 65;
        caps.numberInputButtonCaps = Count(buttons, ReportType::Input);
        caps.numberInputValueCaps = Count(values, ReportType::Input);
        caps.numberOutputButtonCaps = Count(buttons, ReportType::Output);
        caps.numberOutputValueCaps = Count(values, ReportType::Output);
        caps.numberFeatureButtonCaps = Count(buttons, ReportType::Feature);
        caps.numberFeatureValueCaps = Count(values, ReportType::Feature);
        return hidp::StatusSuccess;
    }
    // The page, collection and usage filters are ignored, so a caller gets the records of the
    // report type unfiltered.
    Status GetSpecificButtonCaps(ReportType type, std::uint16_t, std::uint16_t, std::uint16_t,
                                 hidp::ButtonCaps* caps, std::uint16_t& length,
                                 hidp::Preparsed) override {
        return Deliver(buttons[Index(type)], caps, length);
    }
    Status GetSpecificValueCaps(ReportType type, std::uint16_t, std::uint16_t, std::uint16_t,
                                hidp::ValueCaps* caps, std::uint16_t& length,
                                hidp::Preparsed) override {
        return Deliver(values[Index(type)], caps, length);
    }
    std::uint32_t MaxUsageListLength(ReportType, std::uint16_t, hidp::Preparsed) override {
        return maxUsageList;
    }
    // Stores as many usages as fit, but sets length to the full count. With usagesDown {3, 12, 5}
    // and length 2, the list gets 3 and 12, length becomes 3 and the status is
    // StatusBufferTooSmall. A caller must therefore not take the returned length as the number of
    // entries stored.
    Status GetUsages(ReportType, std::uint16_t, std::uint16_t, std::uint16_t* list,
                     std::uint32_t& length, hidp::Preparsed, const std::uint8_t*,
                     std::uint32_t) override {
        const std::uint32_t n = static_cast<std::uint32_t>(usagesDown.size());
        for (std::uint32_t i = 0; i < n && i < length; ++i) list[i] = usagesDown[i];
        // Has to be decided before length is overwritten, or the comparison would always hold.
        const bool fits = n <= length;
        length = n;
        return fits ? hidp::StatusSuccess : hidp::StatusBufferTooSmall;
    }
    // An unreadable usage leaves value unassigned. Otherwise the result depends on the first data
    // byte: InputReport(7, 1) and usage 0x12 give 0x13, which lets a test tell which report a
    // stored value came from.
    Status GetUsageValue(ReportType, std::uint16_t, std::uint16_t, std::uint16_t usage,
                         std::uint32_t& value, hidp::Preparsed, const std::uint8_t* report,
                         std::uint32_t) override {
        if (unreadableValues.count(usage) != 0) return hidp::StatusUsageNotFound;
        value = report[1] + usage;  // distinct per report and usage
        return hidp::StatusSuccess;
    }
    // The negated sum of the raw lookup, so the two cannot be confused: first data byte 2 and
    // usage 0x10 give -18. The value is written even when scaledStatus is a failure.
    Status GetScaledUsageValue(ReportType, std::uint16_t, std::uint16_t, std::uint16_t usage,
                               std::int32_t& value, hidp::Preparsed, const std::uint8_t* report,
                               std::uint32_t) override {
        value = -(report[1] + usage);
        return scaledStatus;
    }
    // Counts the call and leaves the report bytes alone, so what reaches the bus is what the
    // sender put into its buffer.
    Status SetUsages(ReportType, std::uint16_t, std::uint16_t, std::uint16_t*, std::uint32_t&,
                     hidp::Preparsed, std::uint8_t*, std::uint32_t) override {
        ++setUsagesCalls;
        return setUsagesStatus;
    }
    Status SetUsageValue(ReportType, std::uint16_t, std::uint16_t, std::uint16_t usage,
                         std::uint32_t, hidp::Preparsed, std::uint8_t*, std::uint32_t) override {
        valuesSet.push_back(usage);
        return hidp::StatusSuccess;
    }

private:
    static std::size_t Index(ReportType t) { return static_cast<std::size_t>(t); }
    template <typename T>
    static std::uint16_t Count(const std::array<std::vector<T>, 3>& caps, ReportType t) {
        return static_cast<std::uint16_t>(caps[Index(t)].size());
    }
    // Shared by both capability lookups, with the same length convention as GetUsages.
    template <typename T>
    static Status Deliver(const std::vector<T>& records, T* caps, std::uint16_t& length) {
        const std::uint16_t n = static_cast<std::uint16_t>(records.size());
        for (std::uint16_t i = 0; i < n && i < length; ++i) caps[i] = records[i];
        const bool fits = n <= length;
        length = n;
        // An empty list needs its own answer: 0 records fit any length, so the line below would
        // report success.
        if (n == 0) return hidp::StatusUsageNotFound;
        return fits ? hidp::StatusSuccess : hidp::StatusBufferTooSmall;
    }
};

// The bus is declared before the device built on it, so the device is destroyed first, while the
// bus still exists.
class ScriptedTables : public ::testing::Test {
protected:
    // Call it after the script is filled. It returns void because the ASSERT macros leave the
    // enclosing function with a plain return.
    void Connect() {
        id = bus.Plug();
        ASSERT_EQ(hid.FindDevice(), 1u);
        ASSERT_TRUE(hid.device.IsOpen());
    }
    // Queues one report and receives once, so the status belongs to a known report, though flags
    // left by earlier reports can influence it.
    ReceiveStatus Receive(std::vector<std::uint8_t> report) {
        bus.QueueInput(id, std::move(report));
        return hid.ReceiveInputReport(lastReport);
    }
    ScriptedBus bus;
    CHidDevice hid{bus};
    hidvirtual::DeviceId id = 0;
    const std::uint8_t* lastReport = nullptr;
};

// A button record becomes one item whatever its range, a value record one item per usage, with the
// buttons in front: 2 + 3 + 1 = 6 items. Kind 1 marks a button item, kind 0 a value item.
TEST_F(ScriptedTables, ButtonItemsThenOneValueItemPerUsage) {
    bus.buttons[0] = {ButtonRange(7, 1, 8), Button(8, 0x30, 0x0C)};
    bus.values[0] = {ValueRange(7, 0x10, 0x12), Value(8, 0x20)};
    bus.maxUsageList = 5;
    Connect();

    const HidReportTables& input = hid.device.input;
    ASSERT_EQ(input.itemCount, 6u);
    struct Expected {
        std::uint8_t kind;
        std::uint16_t page;
        std::uint32_t reportId;
        std::uint32_t first, last;  // buttons
        std::uint16_t usage;        // values
    };
    const Expected expected[] = {{1, 0x09, 7, 1, 8, 0},       {1, 0x0C, 8, 0x30, 0x30, 0},
                                 {0, 0xFF00, 7, 0, 0, 0x10}, {0, 0xFF00, 7, 0, 0, 0x11},
                                 {0, 0xFF00, 7, 0, 0, 0x12}, {0, 0xFF00, 8, 0, 0, 0x20}};
    for (std::uint32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const HidDataItem& item = input.items[i];
        const Expected& e = expected[i];
        EXPECT_EQ(item.kind, e.kind);
        EXPECT_EQ(item.usagePage, e.page);
        EXPECT_EQ(item.reportId, e.reportId);
        EXPECT_EQ(item.itemStatus, hidp::StatusSuccess);
        EXPECT_FALSE(item.hasData);
        if (e.kind == 1) {
            EXPECT_EQ(item.firstUsage, e.first);
            EXPECT_EQ(item.lastUsage, e.last);
            // Asserted rather than expected, because the loop below reads that many entries of
            // usageList.
            ASSERT_EQ(item.usageCapacity, 5u);
            for (std::uint32_t k = 0; k < 5; ++k) EXPECT_EQ(item.usageList[k], 0);
        } else {
            EXPECT_EQ(item.usage, e.usage);
            EXPECT_EQ(item.rawValue, 0u);
            EXPECT_EQ(item.scaledValue, 0);
        }
    }
    // Report types without capability records: empty tables, no failure.
    EXPECT_EQ(hid.device.output.itemCount, 0u);
    EXPECT_EQ(hid.device.feature.itemCount, 0u);
    // The report buffer exists even when the table has no items.
    EXPECT_NE(hid.device.output.buffer, nullptr);
    // No output item carries report ID 2, so the send fails and nothing is written to the bus.
    const std::uint8_t start[2] = {2, 0x80};
    EXPECT_FALSE(hid.SendOutputReport(start, 2));
    EXPECT_TRUE(bus.Writes(id).empty());
}

TEST_F(ScriptedTables, WideAndReversedValueRangesNeitherWrapNorOverrun) {
    // 65536 usages would wrap a 16-bit count to 0; a reversed range names none.
    bus.values[0] = {ValueRange(7, 0, 0xFFFF), ValueRange(7, 5, 3), Value(7, 0x42)};
    Connect();
    const HidReportTables& input = hid.device.input;
    // 65536 usages from the full range, none from the reversed one and 1 from the single value.
    // The single value therefore directly follows usage 0xFFFF, at index 65536.
    ASSERT_EQ(input.itemCount, 65537u);
    EXPECT_EQ(input.items[0].usage, 0);
    EXPECT_EQ(input.items[65535].usage, 0xFFFF);
    EXPECT_EQ(input.items[65536].usage, 0x42);
    // Closed explicitly so that the released data and handle can be counted while the bus is still
    // there.
    CloseDeviceRecord(bus, hid.device);
    EXPECT_EQ(bus.livePreparsed, 0);
    EXPECT_EQ(bus.OpenHandleCount(), 0u);
}

// Usages outside the item's range 1 to 8 are dropped, the others move to the front in order, and a
// 0 ends the list if there is room. For {3, 12, 5} with capacity 4, 12 goes, 5 moves to slot 1 and
// the 0 overwrites slot 2. With capacity 3, {9, 0, 1, 8} arrives as 9, 0, 1: the 1 moves to slot
// 0, the 0 goes to slot 1 and slot 2 keeps its 1.
TEST_F(ScriptedTables, ButtonLookupKeepsOnlyTheItemsRange) {
    struct Case {
        std::uint32_t capacity;
        std::vector<std::uint16_t> handedBack;
        std::vector<std::uint16_t> expectedList;
        Status expectedStatus;
    };
    const std::vector<Case> cases = {
        {4, {3, 12, 5}, {3, 5, 0, 0}, hidp::StatusSuccess},
        {3, {3, 12, 5}, {3, 5, 0}, hidp::StatusSuccess},
        {2, {3, 5}, {3, 5}, hidp::StatusSuccess},             // full: no room for the 0
        {2, {3, 12, 5}, {3, 0}, hidp::StatusBufferTooSmall},  // only two handed back
        // Three of four handed back; what lies after the 0 is left as it was.
        {3, {9, 0, 1, 8}, {1, 0, 1}, hidp::StatusBufferTooSmall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        // A new bus and device per case, since the list capacity is fixed when the device is
        // found.
        ScriptedBus scripted;
        scripted.buttons[0] = {ButtonRange(7, 1, 8)};
        scripted.maxUsageList = c.capacity;
        scripted.usagesDown = c.handedBack;
        CHidDevice device(scripted);
        const hidvirtual::DeviceId dev = scripted.Plug();
        ASSERT_EQ(device.FindDevice(), 1u);
        scripted.QueueInput(dev, InputReport(7));
        const std::uint8_t* report = nullptr;
        // Received is expected in the StatusBufferTooSmall cases as well: a failed button lookup
        // shows in itemStatus, not in the result of the receive.
        ASSERT_EQ(device.ReceiveInputReport(report), ReceiveStatus::Received);
        const HidDataItem& item = device.device.input.items[0];
        // Compares the full capacity, including the entries behind the terminating 0.
        EXPECT_EQ(std::vector<std::uint16_t>(item.usageList.get(),
                                             item.usageList.get() + item.usageCapacity),
                  c.expectedList);
        EXPECT_EQ(item.itemStatus, c.expectedStatus);
    }
}

TEST_F(ScriptedTables, UnreadableValueFailsTheReceiveAndSparesLaterItems) {
    bus.values[0] = {Value(7, 0x10), Value(7, 0x11), Value(7, 0x12)};
    Connect();
    ASSERT_EQ(Receive(InputReport(7, 1)), ReceiveStatus::Received);
    // Used across the later receives, so this relies on the table staying in place while reports
    // are decoded.
    const HidDataItem* items = hid.device.input.items.get();
    EXPECT_EQ(items[2].rawValue, 1u + 0x12);

    bus.unreadableValues = {0x11};
    // Decoding runs in item order and stops at usage 0x11. Item 0 already holds the new 2 + 0x10 =
    // 18, while item 2 still has 19 from the first report instead of 20.
    EXPECT_EQ(Receive(InputReport(7, 2)), ReceiveStatus::NotReceived);
    EXPECT_EQ(items[0].rawValue, 2u + 0x10);
    EXPECT_EQ(items[0].scaledValue, -(2 + 0x10));
    EXPECT_EQ(items[1].itemStatus, hidp::StatusUsageNotFound);
    EXPECT_EQ(items[2].rawValue, 1u + 0x12);  // from the earlier report

    // A failing scaled value is only recorded.
    bus.unreadableValues.clear();
    bus.scaledStatus = hidp::StatusValueOutOfRange;
    EXPECT_EQ(Receive(InputReport(7, 3)), ReceiveStatus::Received);
    EXPECT_EQ(items[2].rawValue, 3u + 0x12);
    EXPECT_EQ(items[2].itemStatus, hidp::StatusValueOutOfRange);
}

// Decoding sets hasData on the items of the report's ID, and a receive succeeds by using up one
// set flag, whichever report set it. With two items for ID 7, one report sets two flags and uses
// one, so the next report counts as received even with the unknown ID 9. Flags do not count: two
// reports with ID 7 still leave just one over, so the second 9 fails.
TEST_F(ScriptedTables, HasDataDecidesWhatCountsAsReceived) {
    struct Case {
        const char* name;
        std::vector<hidp::ValueCaps> values;
        std::vector<std::pair<std::uint8_t, ReceiveStatus>> steps;
    };
    using R = ReceiveStatus;
    const std::vector<Case> cases = {
        {"no item for the ID", {Value(7, 1)}, {{9, R::NotReceived}, {7, R::Received}}},
        {"two items for one ID: the second flag carries over",
         {Value(7, 1), Value(7, 2)},
         {{7, R::Received}, {9, R::Received}, {9, R::NotReceived}}},
        {"flags pile up over reports",
         {Value(7, 1), Value(7, 2)},
         {{7, R::Received}, {7, R::Received}, {9, R::Received}, {9, R::NotReceived}}},
        {"one item per ID",
         {Value(7, 1), Value(8, 1)},
         {{7, R::Received}, {9, R::NotReceived}, {8, R::Received}, {8, R::Received}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Flags outlive a receive, so each case needs its own device; the steps within a case
        // share one deliberately.
        ScriptedBus scripted;
        scripted.values[0] = c.values;
        CHidDevice device(scripted);
        const hidvirtual::DeviceId dev = scripted.Plug();
        ASSERT_EQ(device.FindDevice(), 1u);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            scripted.QueueInput(dev, InputReport(c.steps[i].first));
            const std::uint8_t* report = nullptr;
            EXPECT_EQ(device.ReceiveInputReport(report), c.steps[i].second);
            if (c.steps[i].second == R::Received) {
                // The caller gets a pointer into the device's own input buffer, not a copy. The
                // assertion guards the read of report[0] below, which shows the latest report even
                // if an older one set the flag.
                ASSERT_EQ(report, device.device.input.buffer.get());
                EXPECT_EQ(report[0], c.steps[i].first);
            } else {
                EXPECT_EQ(report, nullptr);
            }
        }
    }
}

// Report 1 has a button item and a value item, hence two writes of the same bytes. The report is
// encoded anew for each write, covering both items: two SetUsages calls and usage 0x40 set twice.
TEST_F(ScriptedTables, EachOutputItemOfTheIdWritesTheReportOnce) {
    bus.buttons[1] = {ButtonRange(1, 1, 8)};
    bus.values[1] = {Value(1, 0x40), Value(2, 0x41)};
    Connect();
    const std::uint8_t command[4] = {1, 4, 0x21, 0x43};
    EXPECT_TRUE(hid.SendOutputReport(command, 4));
    ASSERT_EQ(bus.Writes(id).size(), 2u);
    // The four command bytes are padded with zeros to the output report length of 65.
    std::vector<std::uint8_t> expected(65, 0);
    std::copy(command, command + 4, expected.begin());
    EXPECT_EQ(bus.Writes(id)[0], expected);
    EXPECT_EQ(bus.Writes(id)[1], expected);
    // Each encoding sets every item of report 1 and none of report 2.
    EXPECT_EQ(bus.setUsagesCalls, 2);
    EXPECT_EQ(bus.valuesSet, (std::vector<std::uint16_t>{0x40, 0x40}));

    // A failing encoding stops at the failing item, is recorded, and the
    // report is written anyway.
    bus.setUsagesStatus = hidp::StatusUsageNotFound;
    // The button item comes first and fails, so the value item is not reached: setUsagesCalls
    // rises from 2 to 4, while valuesSet stays at 2 entries.
    EXPECT_TRUE(hid.SendOutputReport(command, 4));
    EXPECT_EQ(bus.Writes(id).size(), 4u);
    EXPECT_EQ(bus.Writes(id)[3], expected);
    EXPECT_EQ(bus.setUsagesCalls, 4);
    EXPECT_EQ(bus.valuesSet.size(), 2u);
    EXPECT_EQ(hid.device.output.items[0].itemStatus, hidp::StatusUsageNotFound);

    // Report 2 has a single item, so this adds one write, the fifth. The failing SetUsages status
    // is still in force but does not matter, as the button item belongs to report 1.
    const std::uint8_t start[2] = {2, 0x80};
    EXPECT_TRUE(hid.SendOutputReport(start, 2));
    EXPECT_EQ(bus.Writes(id).size(), 5u);
    EXPECT_EQ(bus.valuesSet.back(), 0x41);
}

}  // namespace
