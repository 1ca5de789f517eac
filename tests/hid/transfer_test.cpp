// Reading input reports and writing output reports of the apparatus over the
// virtual bus, with report descriptors parsed by our descriptor parser.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hid/hid_device.h"
#include "hid/virtual/virtual_hid_bus.h"
#include "protocol/poll_timing.h"
#include "hid_test_support.h"

namespace {

using hidtest::Apparatus;
using hidtest::InputReport;
using hidvirtual::DeviceId;
using hidvirtual::VirtualHidBus;

// The tests plug a made-up apparatus into an in-memory bus, open it through CHidDevice, and then
// drive its read and write paths with queued reports and injected faults. Connect comes first in
// the tests that use the fixture, because it sets the id by which they later queue input, set
// faults, inspect writes or unplug. Reads are judged by the returned status and by where the
// shared report pointer ends up, writes by the returned flag and by what the bus recorded. The bus
// is declared before hid, since members are built in that order and hid is constructed from it.
class Connected : public ::testing::Test {
protected:
    void Connect(std::uint16_t inputLength = 62, std::uint16_t outputLength = 65) {
        id = bus.Plug(Apparatus(inputLength, outputLength));
        ASSERT_EQ(hid.FindDevice(), 1u);
        ASSERT_TRUE(hid.device.IsOpen());
    }
    ReceiveStatus Receive() { return hid.ReceiveInputReport(report); }

    VirtualHidBus bus;
    CHidDevice hid{bus};
    DeviceId id = 0;
    // Stays null until a read succeeds, and keeps its value between calls, so a test can tell
    // whether a read moved it.
    const std::uint8_t* report = nullptr;
};

TEST_F(Connected, ReceivedReportIsInTheInputBuffer) {
    Connect();
    std::vector<std::uint8_t> sent = InputReport(8, 0x5A);
    // Index 61 is the last byte of a 62-byte report. With 0x5A in the first data byte, both ends
    // are marked and a shortened transfer would show.
    sent[61] = 0xA5;
    bus.QueueInput(id, sent);
    ASSERT_EQ(Receive(), ReceiveStatus::Received);
    // The caller gets the device's own buffer, not a copy of the report.
    EXPECT_EQ(report, hid.device.input.buffer.get());
    EXPECT_EQ(std::vector<std::uint8_t>(report, report + 62), sent);
    // Report 8's value array gives its first element.
    const HidReportTables& input = hid.device.input;
    // Reports 7 and 8 have their items in one table, so the item is looked up by report ID, not by
    // a fixed index.
    const HidDataItem* item8 = nullptr;
    for (std::uint32_t i = 0; i < input.itemCount; ++i)
        if (input.items[i].reportId == 8) item8 = &input.items[i];
    ASSERT_NE(item8, nullptr);
    EXPECT_EQ(item8->rawValue, 0x5Au);
}

TEST_F(Connected, ReportWithoutInputItemsIsNotReceived) {
    Connect();
    // The descriptor declares input reports 7 and 8 only, so report 9 arrives with no item to
    // decode.
    bus.QueueInput(id, InputReport(9));
    const std::uint8_t* before = report;
    EXPECT_EQ(Receive(), ReceiveStatus::NotReceived);
    EXPECT_EQ(report, before);
}

TEST_F(Connected, LostDeviceFailsTheRead) {
    Connect();
    bus.QueueInput(id, InputReport(7));
    // The fault wins over the queued report but does not consume it: the same report is what the
    // next read receives once the fault is cleared.
    bus.Faults(id).failRead = true;
    EXPECT_EQ(Receive(), ReceiveStatus::NotReceived);
    bus.Faults(id).failRead = false;
    EXPECT_EQ(Receive(), ReceiveStatus::Received);
    bus.Unplug(id);
    EXPECT_EQ(Receive(), ReceiveStatus::NotReceived);
}

TEST_F(Connected, SilenceIsWaitingUntilTheLimitThenNotReceived) {
    Connect();
    // Counting from 1 gives one read fewer than the limit. With a limit of 3, reads one and two
    // would be Waiting and the third NotReceived.
    for (std::uint32_t i = 1; i < kSilentReadLimit; ++i) ASSERT_EQ(Receive(), ReceiveStatus::Waiting) << i;
    EXPECT_EQ(Receive(), ReceiveStatus::NotReceived);
}

TEST_F(Connected, EveryReportAndEveryOpenRestartTheSilenceCount) {
    Connect();
    // A report just before the limit: the count starts afresh.
    for (std::uint32_t i = 1; i < kSilentReadLimit; ++i) ASSERT_EQ(Receive(), ReceiveStatus::Waiting);
    bus.QueueInput(id, InputReport(7));
    ASSERT_EQ(Receive(), ReceiveStatus::Received);
    // Without a restart, the first of these reads would already be the one that reaches the limit.
    for (std::uint32_t i = 1; i < kSilentReadLimit; ++i) ASSERT_EQ(Receive(), ReceiveStatus::Waiting) << i;

    // A report without items also shows the device is alive.
    bus.QueueInput(id, InputReport(9));
    // The status is the same as for a silence that reached the limit, so only the waits that
    // follow show that the count restarted.
    ASSERT_EQ(Receive(), ReceiveStatus::NotReceived);
    for (std::uint32_t i = 1; i < kSilentReadLimit; ++i) ASSERT_EQ(Receive(), ReceiveStatus::Waiting) << i;

    // A new open, too.
    ASSERT_EQ(hid.FindDevice(), 1u);
    for (std::uint32_t i = 1; i < kSilentReadLimit; ++i) ASSERT_EQ(Receive(), ReceiveStatus::Waiting) << i;
    EXPECT_EQ(Receive(), ReceiveStatus::NotReceived);
}

TEST(ClosedRecord, ReceiveAndSendTouchNothing) {
    VirtualHidBus bus;
    CHidDevice hid(bus);
    const std::uint8_t* report = nullptr;
    EXPECT_EQ(hid.ReceiveInputReport(report), ReceiveStatus::NotReceived);
    EXPECT_EQ(report, nullptr);
    const std::uint8_t command[4] = {1, 4, 0x12, 0x34};
    EXPECT_FALSE(hid.SendOutputReport(command, 4));
}

TEST_F(Connected, CommandGoesOutAsOneFullReportPaddedWithZeros) {
    Connect(62, 65);
    struct Case {
        std::vector<std::uint8_t> command;
    };
    for (const Case& c : {Case{{1, 4, 0x12, 0x34}}, Case{{2, 0x80}}, Case{{2, 0x04}}}) {
        // The bus keeps the writes of earlier cases, so each case checks for one more than before.
        const std::size_t before = bus.Writes(id).size();
        EXPECT_TRUE(hid.SendOutputReport(c.command.data(),
                                         static_cast<std::uint32_t>(c.command.size())));
        ASSERT_EQ(bus.Writes(id).size(), before + 1);
        // The expected report is the command followed by zeros up to 65 bytes: {2, 0x80} goes out
        // as these two bytes and 63 zeros.
        std::vector<std::uint8_t> expected(65, 0);
        std::copy(c.command.begin(), c.command.end(), expected.begin());
        EXPECT_EQ(bus.Writes(id).back(), expected);
    }
}

TEST_F(Connected, CommandOnTheShortestOutputReport) {
    // With a report length of 4 the four-byte command fills the report exactly and leaves nothing
    // to pad.
    Connect(62, 4);
    const std::uint8_t command[4] = {1, 4, 0xAB, 0xCD};
    EXPECT_TRUE(hid.SendOutputReport(command, 4));
    ASSERT_EQ(bus.Writes(id).size(), 1u);
    EXPECT_EQ(bus.Writes(id)[0], (std::vector<std::uint8_t>{1, 4, 0xAB, 0xCD}));
    // One byte more than the report holds: refused, nothing written.
    const std::uint8_t longer[5] = {1, 4, 0xAB, 0xCD, 0xEF};
    EXPECT_FALSE(hid.SendOutputReport(longer, 5));
    EXPECT_EQ(bus.Writes(id).size(), 1u);
}

TEST_F(Connected, RefusedAndFailedWrites) {
    Connect(62, 65);
    // The descriptor declares output reports 1 and 2, so ID 3 belongs to none.
    const std::uint8_t unknownId[2] = {3, 0x80};
    EXPECT_FALSE(hid.SendOutputReport(unknownId, 2));
    EXPECT_EQ(bus.Writes(id).size(), 0u);
    EXPECT_FALSE(hid.SendOutputReport(unknownId, 0));
    EXPECT_EQ(bus.Writes(id).size(), 0u);

    // What the platform reports as written: the whole report, or the report
    // less its ID byte as Wine's HID stack counts it, is done; less is not.
    const std::uint8_t start[2] = {2, 0x80};
    // For the 65-byte report the reported counts are 65, 64, 63 and 0; the first two pass as done.
    for (const auto& [shortBy, done] : {std::pair{0u, true}, {1u, true}, {2u, false}, {65u, false}}) {
        bus.Faults(id).shortWriteBy = shortBy;
        EXPECT_EQ(hid.SendOutputReport(start, 2), done) << shortBy;
    }
    // All four attempts reached the bus, including the two reported as failed: the shortfall is in
    // the reported count, not in whether a write took place.
    EXPECT_EQ(bus.Writes(id).size(), 4u);
    bus.Faults(id).shortWriteBy = 0;
    bus.Faults(id).failWrite = true;
    EXPECT_FALSE(hid.SendOutputReport(start, 2));
    bus.Faults(id).failWrite = false;
    EXPECT_TRUE(hid.SendOutputReport(start, 2));
    bus.Unplug(id);
    EXPECT_FALSE(hid.SendOutputReport(start, 2));
}

}  // namespace
