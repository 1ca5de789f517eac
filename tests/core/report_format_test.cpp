/*
 * Checks the decoding of raw report bytes without a window or connection: two-byte numbers in
 * either byte order, archive addresses turned into slots and walked backwards, and the bit fields
 * of the two setup bytes.
 */
#include "protocol/report_format.h"

#include <gtest/gtest.h>

namespace {

TEST(ReportFormat, FieldsAreReadWithTheirByteOrder) {
    const std::uint8_t bytes[] = {0x72, 0x14};
    EXPECT_EQ(report::ReadLittleEndian(bytes, 0), 5234);  // live voltage 52.34 kV
    EXPECT_EQ(report::ReadBigEndian(bytes, 0), 0x7214);   // the same bytes as a measurement
    const std::uint8_t number[] = {0x01, 0x02};
    EXPECT_EQ(report::ReadBigEndian(number, 0), 258);
}

TEST(ReportFormat, ArchiveAddressesNameSlotsAndTheWalkWraps) {
    struct Case {
        std::uint16_t address;
        unsigned slots[3];
    };
    // A slot spans 16 addresses, so 15 is still slot 0 and 16 is slot 1. Stepping back from 0
    // gives 2399, yet address 16 * 2400 yields 2400 unwrapped.
    const Case cases[] = {
        {0, {0, 2399, 2398}},        {15, {0, 2399, 2398}},     {16, {1, 0, 2399}},
        {31, {1, 0, 2399}},          {16 * 2399, {2399, 2398, 2397}},
        {16 * 2400, {2400, 2399, 2398}},
    };
    for (const auto& c : cases) {
        unsigned slot = report::SlotOfAddress(c.address);
        for (unsigned expected : c.slots) {
            EXPECT_EQ(slot, expected) << "address " << c.address;
            slot = report::PreviousSlot(slot);
        }
    }
}

TEST(ReportFormat, SetupBitFields) {
    // Bits 3 and 7 of 0xAA are set but must not leak into the count or rate.
    const TestParameters p{0xAA, 0xE5};
    EXPECT_EQ(p.CountBits(), 2u);
    EXPECT_EQ(p.RateIndex(), 2u);
    EXPECT_EQ(p.IntervalMinutes(), 5u);
    EXPECT_EQ(p.MaxVoltageKv(), 90u);
    EXPECT_TRUE(p.Delay());
    EXPECT_TRUE(p.FormulaNN1());
    EXPECT_EQ(TestParameters({0x00, 0x30}).MaxVoltageKv(), 100u);
}

}  // namespace
