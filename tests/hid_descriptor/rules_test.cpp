// Our own small descriptors for the behaviour the captured vectors do not
// show: report operations and their statuses, value arrays, scaling,
// SetUsages on arrays, list lengths, report ID 0, and refused descriptors.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hid/descriptor/collection.h"
#include "exercise.h"
#include "hid/descriptor/descriptor_backend.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using hidp::ReportType;

constexpr std::uint16_t kDesktop = 0x01, kKeyboard = 0x07, kLeds = 0x08, kButtons = 0x09;

// Returns the only collection of a descriptor that is expected to parse. A function with a return
// value cannot use ASSERT, so a failure is recorded here and null is returned; callers have to
// check the pointer before they use it. The collection is shared, so it outlives the local parse
// result.
std::shared_ptr<const hiddesc::Collection> ParseOne(const Bytes& d) {
    const hiddesc::ParseResult r = hiddesc::ParseReportDescriptor(d.data(), d.size());
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.collections.size(), 1u);
    return r.ok && !r.collections.empty() ? r.collections.front() : nullptr;
}

// Values with report IDs.  Input report 1: X, Y (-128..127), Z (0..255 ->
// physical 0..1000), Hat (0..7 with a null state, physical 0..315), 4 bits
// padding.  Input report 2: Rx, a value array of three 16-bit elements.
// Input report 3: Slider with Logical 10..5, Dial 32 bits 0..0x3FFFFFFF over
// the whole signed physical range.  Output reports 4 (Vx) and 5 (Vy); input
// report 5: buttons 1..2.
const Bytes kValues = {
    0x05, 0x01, 0x09, 0x04, 0xA1, 0x01,
    0x85, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x80, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02,
    0x09, 0x32, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x35, 0x00, 0x46, 0xE8, 0x03, 0x95, 0x01, 0x81, 0x02,
    0x09, 0x39, 0x25, 0x07, 0x35, 0x00, 0x46, 0x3B, 0x01, 0x75, 0x04, 0x81, 0x42,
    0x75, 0x04, 0x81, 0x03,
    0x85, 0x02, 0x09, 0x33, 0x15, 0x00, 0x27, 0xFF, 0xFF, 0x00, 0x00, 0x35, 0x00, 0x45, 0x00,
    0x75, 0x10, 0x95, 0x03, 0x81, 0x02,
    0x85, 0x03, 0x09, 0x36, 0x15, 0x0A, 0x25, 0x05, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02,
    0x09, 0x37, 0x17, 0x00, 0x00, 0x00, 0x00, 0x27, 0xFF, 0xFF, 0xFF, 0x3F,
    0x37, 0x00, 0x00, 0x00, 0x80, 0x47, 0xFF, 0xFF, 0xFF, 0x7F, 0x75, 0x20, 0x81, 0x02,
    0x85, 0x04, 0x09, 0x40, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x35, 0x00, 0x45, 0x00, 0x75, 0x08, 0x95, 0x01,
    0x91, 0x02,
    0x85, 0x05, 0x09, 0x41, 0x91, 0x02,
    0x05, 0x09, 0x19, 0x01, 0x29, 0x02, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x02, 0x81, 0x02,
    0x95, 0x06, 0x81, 0x03,
    0xC0,
};

// Buttons without report IDs.  Input: modifiers E0..E7 as 8 bits, a 6-key
// array over usages 0..255 with Logical 0..255.  Output: LEDs 1, 2, 3 as
// bits, 5 bits padding, a 2-field array of buttons 1..4 with Logical 0..8.
const Bytes kButtonsDesc = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,
    0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02,
    0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x19, 0x00, 0x2A, 0xFF, 0x00, 0x81, 0x00,
    0x05, 0x08, 0x09, 0x01, 0x09, 0x02, 0x09, 0x03, 0x95, 0x03, 0x75, 0x01, 0x25, 0x01, 0x91, 0x02,
    0x95, 0x05, 0x91, 0x01,
    0x05, 0x09, 0x19, 0x01, 0x29, 0x04, 0x15, 0x00, 0x25, 0x08, 0x75, 0x08, 0x95, 0x02, 0x91, 0x40,
    0xC0,
};

// The length of a type is that of its longest report, with the ID byte counted. In kValues the
// input reports 1, 2, 3 and 5 take 5, 7, 6 and 2 bytes, so 7 is the answer.
TEST(DescriptorRules, ReportLengthsCountTheIdByteAndPadding) {
    const auto v = ParseOne(kValues);
    const auto b = ParseOne(kButtonsDesc);
    ASSERT_TRUE(v && b);
    EXPECT_EQ(v->caps.inputReportByteLength, 7);   // report 2: 1 + 3 x 2 bytes
    // Reports 4 and 5 each hold one 8-bit value after the ID; they are separate reports and do not
    // add up.
    EXPECT_EQ(v->caps.outputReportByteLength, 2);
    EXPECT_EQ(v->caps.featureReportByteLength, 0);
    // Byte 0, one byte of modifiers and six keys make 8.
    EXPECT_EQ(b->caps.inputReportByteLength, 8);   // no IDs, byte 0 still counted
    // Byte 0, three LED bits filled up to a byte by padding, and two 8-bit array fields make 4.
    EXPECT_EQ(b->caps.outputReportByteLength, 4);
}

// One descriptor and what its input side must look like. The name becomes part of the test name,
// so it has to be unique and made of letters and digits.
struct LayoutCase {
    const char* name;
    Bytes descriptor;
    std::uint16_t inputLength, buttons, values;
    std::uint16_t usagePage, usage, bitSize;  // of the first value cap, when there is one
};

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, Caps) {
    const LayoutCase& p = GetParam();
    const auto c = ParseOne(p.descriptor);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->caps.inputReportByteLength, p.inputLength);
    EXPECT_EQ(c->caps.numberInputButtonCaps, p.buttons);
    EXPECT_EQ(c->caps.numberInputValueCaps, p.values);
    if (p.values > 0) {
        // Four entries are enough for the cases below, which declare two value capabilities at
        // most. A case with more would fail with a status for too little room.
        hidp::ValueCaps caps[4];
        std::uint16_t n = 4;
        ASSERT_EQ(hiddesc::GetSpecificValueCaps(*c, ReportType::Input, 0, 0, 0, caps, n), hidp::StatusSuccess);
        EXPECT_EQ(caps[0].usagePage, p.usagePage);
        EXPECT_EQ(caps[0].usageMin, p.usage);
        EXPECT_EQ(caps[0].bitSize, p.bitSize);
    }
}

// The expected columns show the rule behind each name. A field of 0 bits still counts as a value
// but adds no byte, so the length is 1, the ID byte alone. A usage that carries its own page keeps
// page 0x0C, and a page given after a short usage still applies to it. A field count of 0 leaves
// no capability behind, so the first value is usage 0x31.
INSTANTIATE_TEST_SUITE_P(
    Items, LayoutTest,
    ::testing::Values(
        LayoutCase{"ReportSizeZeroIsAValue",
                   {0x05, 0x01, 0x09, 0x00, 0xA1, 0x01, 0x09, 0x30, 0x75, 0x00, 0x95, 0x01, 0x81, 0x02, 0xC0},
                   1, 0, 1, kDesktop, 0x30, 0},
        LayoutCase{"FourByteUsageCarriesItsPage",
                   {0x05, 0x01, 0x09, 0x00, 0xA1, 0x01, 0x0B, 0x38, 0x02, 0x0C, 0x00, 0x75, 0x08, 0x95, 0x01,
                    0x81, 0x02, 0xC0},
                   2, 0, 1, 0x0C, 0x238, 8},
        LayoutCase{"UsagePageAppliesAtTheMainItem",
                   {0x05, 0x01, 0x09, 0x00, 0xA1, 0x01, 0x09, 0x38, 0x05, 0x0C, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02,
                    0xC0},
                   2, 0, 1, 0x0C, 0x38, 8},
        LayoutCase{"ReportCountZeroGivesNoCap",
                   {0x05, 0x01, 0x09, 0x00, 0xA1, 0x01, 0x09, 0x30, 0x75, 0x08, 0x95, 0x00, 0x81, 0x02, 0x09, 0x31,
                    0x95, 0x01, 0x81, 0x02, 0xC0},
                   2, 0, 1, kDesktop, 0x31, 8},
        // 2 x 32767 bytes of data plus the ID byte: exactly 65535 bytes.
        LayoutCase{"LargestReport",
                   {0x05, 0x01, 0x09, 0x00, 0xA1, 0x01, 0x09, 0x30, 0x75, 0x08, 0x96, 0xFF, 0x7F, 0x81, 0x02,
                    0x09, 0x31, 0x81, 0x02, 0xC0},
                   65535, 0, 2, kDesktop, 0x30, 8}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    Bytes descriptor;
};

class RefusedTest : public ::testing::TestWithParam<RefusedCase> {};

// A refusal is complete: whatever was read before the bad item is dropped, and the message is the
// only result besides the flag.
TEST_P(RefusedTest, ParseFailsWithAMessage) {
    const Bytes& d = GetParam().descriptor;
    const hiddesc::ParseResult r = hiddesc::ParseReportDescriptor(d.data(), d.size());
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(r.collections.empty());
}

// The common start of the cases: it leaves a collection open, so that each case fails for the
// reason in its name and not for want of a collection. It expands to bare list elements and works
// only inside a braced list.
#define APP 0x05, 0x01, 0x09, 0x00, 0xA1, 0x01
// The limits are tried just past their edge where the name speaks of adding up: two blocks of
// 32767 bytes, one more byte and the ID byte make 65536, one more than the largest report accepted
// above.
INSTANTIATE_TEST_SUITE_P(
    Malformed, RefusedTest,
    ::testing::Values(
        RefusedCase{"Empty", {}},
        RefusedCase{"NoCollection", {0x05, 0x01, 0x09, 0x02}},
        RefusedCase{"TruncatedItem", {APP, 0x26, 0xFF}},
        RefusedCase{"TruncatedLongItem", {APP, 0xFE, 0x05, 0x00, 0x01}},
        RefusedCase{"EndWithoutCollection", {0xC0}},
        RefusedCase{"CollectionNotClosed", {APP, 0xA1, 0x00, 0xC0}},
        RefusedCase{"MainItemOutsideCollection", {0x75, 0x08, 0x95, 0x01, 0x81, 0x02}},
        RefusedCase{"ReportOver65535Bytes", {APP, 0x09, 0x30, 0x75, 0x10, 0x96, 0xFF, 0xFF, 0x81, 0x02, 0xC0}},
        RefusedCase{"ReportsAddUpOver65535Bytes",
                    {APP, 0x75, 0x08, 0x96, 0xFF, 0x7F, 0x81, 0x02, 0x81, 0x02, 0x95, 0x01, 0x81, 0x02, 0xC0}},
        RefusedCase{"ReportCountOver65535", {APP, 0x75, 0x00, 0x97, 0x00, 0x00, 0x01, 0x00, 0x81, 0x02, 0xC0}},
        RefusedCase{"PopWithoutPush", {APP, 0xB4, 0xC0}},
        RefusedCase{"ReportIdZero", {APP, 0x85, 0x00, 0xC0}},
        RefusedCase{"ReportIdOver255", {APP, 0x86, 0x00, 0x01, 0xC0}},
        RefusedCase{"UsageMinimumAlone", {APP, 0x19, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0}},
        RefusedCase{"UsageRangeReversed", {APP, 0x19, 0x05, 0x29, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0}},
        RefusedCase{"TooManyDataIndexes",
                    {APP, 0x19, 0x00, 0x2B, 0xFF, 0xFF, 0x00, 0x00, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00, 0xC0}},
        RefusedCase{"UnknownMainItem", {APP, 0x00, 0xC0}},
        RefusedCase{"ReservedItemType", {APP, 0x0C, 0xC0}},
        RefusedCase{"DelimiterLeftOpen", {APP, 0xA9, 0x01, 0x09, 0x30, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0}}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });
#undef APP

// ---- Values ------------------------------------------------------------

struct ValueCase {
    const char* name;
    Bytes report;  // 7 bytes, the input report length of kValues
    // The pair that is looked up. Page 0 is not a wildcard here, unlike in the capability queries.
    std::uint16_t usagePage, usage;
    // StatusIncompatibleReportId means that the usage exists, but in another report than the one
    // byte 0 names. StatusUsageNotFound means that no value field of this report type has it,
    // which includes usages declared as buttons.
    hidp::Status rawStatus;
    std::uint32_t raw;
    // Scaling can fail where the raw read succeeds. A value outside the logical range gives
    // StatusNull if the field has a null state and StatusValueOutOfRange if not; a logical minimum
    // above the maximum gives StatusBadLogPhyValues whatever the report holds.
    hidp::Status scaledStatus;
    std::int32_t scaled;
};

class ValueReadTest : public ::testing::TestWithParam<ValueCase> {};

// Reads the same usage twice, once raw and once scaled, because the two calls may end with
// different statuses.
TEST_P(ValueReadTest, RawAndScaled) {
    const ValueCase& p = GetParam();
    const auto c = ParseOne(kValues);
    ASSERT_TRUE(c);
    // The start values here and for scaled differ from any expected result. The failing cases
    // expect 0, so they also show that a failed call clears its output and does not leave it as it
    // was.
    std::uint32_t raw = 0xDEAD;
    EXPECT_EQ(hiddesc::GetUsageValue(*c, ReportType::Input, p.usagePage, 0, p.usage, raw, p.report.data(),
                                     std::uint32_t(p.report.size())),
              p.rawStatus);
    EXPECT_EQ(raw, p.raw);
    std::int32_t scaled = 12345;
    EXPECT_EQ(hiddesc::GetScaledUsageValue(*c, ReportType::Input, p.usagePage, 0, p.usage, scaled,
                                           p.report.data(), std::uint32_t(p.report.size())),
              p.scaledStatus);
    EXPECT_EQ(scaled, p.scaled);
}

constexpr hidp::Status kOk = hidp::StatusSuccess;
// Scaling maps the logical range linearly onto the physical one: 51 of 0..255 onto 0..1000 gives
// 51 x 1000 / 255 = 200, and hat position 2 of 0..7 onto 0..315 gives 2 x 315 / 7 = 90. In the hat
// byte 0xF2 only the low four bits count. The wrapping cases have a physical span of 2^32 - 1,
// which does not fit a signed 32-bit number, yet both ends must come out exactly. Without a
// physical range the logical value is returned.
INSTANTIATE_TEST_SUITE_P(
    Values, ValueReadTest,
    ::testing::Values(
        ValueCase{"SignedValueSignExtends", {1, 0x80, 0x7F, 0, 0, 0, 0}, kDesktop, 0x30, kOk, 0x80, kOk, -128},
        ValueCase{"SecondUsageOfTheItem", {1, 0x80, 0x7F, 0, 0, 0, 0}, kDesktop, 0x31, kOk, 0x7F, kOk, 127},
        ValueCase{"PhysicalRangeScales", {1, 0, 0, 51, 0, 0, 0}, kDesktop, 0x32, kOk, 51, kOk, 200},
        ValueCase{"PhysicalRangeTop", {1, 0, 0, 255, 0, 0, 0}, kDesktop, 0x32, kOk, 255, kOk, 1000},
        ValueCase{"FourBitFieldNeighboursIgnored", {1, 0, 0, 0, 0xF2, 0, 0}, kDesktop, 0x39, kOk, 2, kOk, 90},
        ValueCase{"NullStateOutOfRange", {1, 0, 0, 0, 0x08, 0, 0}, kDesktop, 0x39, kOk, 8, hidp::StatusNull, 0},
        ValueCase{"ValueArrayGivesFirstElement", {2, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A}, kDesktop, 0x33, kOk,
                  0x1234, kOk, 0x1234},
        ValueCase{"BadLogicalRange", {3, 5, 0, 0, 0, 0, 0}, kDesktop, 0x36, kOk, 5, hidp::StatusBadLogPhyValues, 0},
        ValueCase{"WrappingScaleTop", {3, 0, 0xFF, 0xFF, 0xFF, 0x3F, 0}, kDesktop, 0x37, kOk, 0x3FFFFFFF, kOk,
                  0x7FFFFFFF},
        ValueCase{"WrappingScaleBottom", {3, 0, 0, 0, 0, 0, 0}, kDesktop, 0x37, kOk, 0, kOk, INT32_MIN},
        ValueCase{"OutOfLogicalRange", {3, 0, 0, 0, 0, 0x40, 0}, kDesktop, 0x37, kOk, 0x40000000,
                  hidp::StatusValueOutOfRange, 0},
        ValueCase{"ReportIdZeroAccepted", {0, 0x05, 0, 0, 0, 0, 0}, kDesktop, 0x30, kOk, 5, kOk, 5},
        ValueCase{"UsageInAnotherReport", {2, 0x05, 0, 0, 0, 0, 0}, kDesktop, 0x30,
                  hidp::StatusIncompatibleReportId, 0, hidp::StatusIncompatibleReportId, 0},
        ValueCase{"UsageNowhere", {1, 0, 0, 0, 0, 0, 0}, kDesktop, 0x38, hidp::StatusUsageNotFound, 0,
                  hidp::StatusUsageNotFound, 0},
        ValueCase{"PageZeroIsNoWildcard", {1, 0, 0, 0, 0, 0, 0}, 0, 0x30, hidp::StatusUsageNotFound, 0,
                  hidp::StatusUsageNotFound, 0},
        ValueCase{"ButtonsAreNoValues", {5, 1, 0, 0, 0, 0, 0}, kButtons, 1, hidp::StatusUsageNotFound, 0,
                  hidp::StatusUsageNotFound, 0}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

// Each call has one bad argument, so the status can be traced to it.
TEST(DescriptorRules, ReportTypeAndLengthAreChecked) {
    const auto c = ParseOne(kValues);
    ASSERT_TRUE(c);
    // Filled with 1, the buffer carries report ID 1, where usage 0x30 does exist. It has 8 bytes,
    // so even the longest length tried below is covered.
    const Bytes r(8, 1);
    std::uint32_t v = 0;
    // The length has to be exactly 7. A longer buffer is refused as well as a shorter one.
    for (std::uint32_t len : {0u, 6u, 8u}) {
        EXPECT_EQ(hiddesc::GetUsageValue(*c, ReportType::Input, kDesktop, 0, 0x30, v, r.data(), len),
                  hidp::StatusInvalidReportLength)
            << len;
    }
    // The descriptor has no feature reports, so their length is 0. Passing 0 matches that number
    // and is still refused.
    EXPECT_EQ(hiddesc::GetUsageValue(*c, ReportType::Feature, kDesktop, 0, 0x30, v, r.data(), 0),
              hidp::StatusInvalidReportLength);
    // The report types run from 0 to 2; 3 is the first value outside.
    EXPECT_EQ(hiddesc::GetUsageValue(*c, static_cast<ReportType>(3), kDesktop, 0, 0x30, v, r.data(), 7),
              hidp::StatusInvalidReportType);
    // A null buffer has no status of its own and is refused like a wrong length, even though 7 is
    // correct.
    EXPECT_EQ(hiddesc::GetUsageValue(*c, ReportType::Input, kDesktop, 0, 0x30, v, nullptr, 7),
              hidp::StatusInvalidReportLength);
}

TEST(DescriptorRules, SetUsageValueWritesOnlyItsBitsAndTheReportId) {
    const auto c = ParseOne(kValues);
    ASSERT_TRUE(c);
    // A zeroed output report takes the ID of the first usage set in it; a
    // usage of another report is then refused and changes nothing.
    Bytes out(2, 0);
    // The field is 8 bits wide, so 0x1AB is cut to 0xAB without an error, and byte 0 takes ID 4.
    EXPECT_EQ(hiddesc::SetUsageValue(*c, ReportType::Output, kDesktop, 0, 0x40, 0x1AB, out.data(), 2), kOk);
    EXPECT_EQ(out, (Bytes{4, 0xAB}));
    // Usage 0x41 belongs to report 5, but the buffer has become report 4.
    EXPECT_EQ(hiddesc::SetUsageValue(*c, ReportType::Output, kDesktop, 0, 0x41, 7, out.data(), 2),
              hidp::StatusIncompatibleReportId);
    EXPECT_EQ(out, (Bytes{4, 0xAB}));
    // A negative number is passed as its 32-bit pattern 0xFFFFFF80, whose low byte 0x80 is stored.
    EXPECT_EQ(hiddesc::SetUsageValue(*c, ReportType::Output, kDesktop, 0, 0x40, std::uint32_t(-128), out.data(), 2),
              kOk);
    EXPECT_EQ(out, (Bytes{4, 0x80}));

    // Value array: only the first element; 4-bit field: the other nibble stays.
    Bytes in = {2, 1, 1, 2, 2, 3, 3};
    // Fields are stored low byte first, so 0xBEEF becomes EF BE in bytes 1 and 2. The other two
    // elements in bytes 3 to 6 are untouched.
    EXPECT_EQ(hiddesc::SetUsageValue(*c, ReportType::Input, kDesktop, 0, 0x33, 0xBEEF, in.data(), 7), kOk);
    EXPECT_EQ(in, (Bytes{2, 0xEF, 0xBE, 2, 2, 3, 3}));
    in = {1, 0, 0, 0, 0xF0, 0, 0};
    // Only the low four bits of 0xF5 are stored. The F in the upper half of the byte was there
    // before the call.
    EXPECT_EQ(hiddesc::SetUsageValue(*c, ReportType::Input, kDesktop, 0, 0x39, 0xF5, in.data(), 7), kOk);
    EXPECT_EQ(in, (Bytes{1, 0, 0, 0, 0xF5, 0, 0}));
}

// ---- Capability queries -------------------------------------------------

TEST(DescriptorRules, SpecificCapsFilterAndStatuses) {
    const auto b = ParseOne(kButtonsDesc);
    const auto v = ParseOne(kValues);
    ASSERT_TRUE(b && v);
    hidp::ButtonCaps buttons[4];
    std::uint16_t n = 4;
    ASSERT_EQ(hiddesc::GetSpecificButtonCaps(*b, ReportType::Input, 0, 0, 0, buttons, n), kOk);
    // The two records are the modifier range and the key array; padding gives none.
    ASSERT_EQ(n, 2);
    EXPECT_TRUE(buttons[0].isRange);
    EXPECT_EQ(buttons[0].usageMin, 0xE0);
    EXPECT_EQ(buttons[0].usageMax, 0xE7);
    EXPECT_EQ(buttons[1].usageMax, 0xFF);
    // The eight modifiers take data indexes 0 to 7, so the array starts at 8.
    EXPECT_EQ(buttons[1].dataIndexMin, 8);

    n = 0;  // no room: the number needed comes back
    EXPECT_EQ(hiddesc::GetSpecificButtonCaps(*b, ReportType::Input, 0, 0, 0, buttons, n), hidp::StatusBufferTooSmall);
    EXPECT_EQ(n, 2);
    n = 4;  // a usage inside a range matches it
    EXPECT_EQ(hiddesc::GetSpecificButtonCaps(*b, ReportType::Input, kKeyboard, 0, 0xE3, buttons, n), kOk);
    EXPECT_EQ(n, 2);  // the modifiers and the 0..255 array
    n = 4;
    // The page 0x0C does not occur in this descriptor. The count is set to 0 on this status, so a
    // caller that loops over it does nothing.
    EXPECT_EQ(hiddesc::GetSpecificButtonCaps(*b, ReportType::Input, 0x0C, 0, 0, buttons, n), hidp::StatusUsageNotFound);
    EXPECT_EQ(n, 0);
    n = 4;
    EXPECT_EQ(hiddesc::GetSpecificButtonCaps(*b, ReportType::Feature, 0, 0, 0, buttons, n), hidp::StatusUsageNotFound);
    n = 4;
    EXPECT_EQ(hiddesc::GetSpecificButtonCaps(*b, static_cast<ReportType>(3), 0, 0, 0, buttons, n),
              hidp::StatusInvalidReportType);

    // Values come in stored order: within one main item, last usage first.
    hidp::ValueCaps values[8];
    n = 8;
    ASSERT_EQ(hiddesc::GetSpecificValueCaps(*v, ReportType::Input, 0, 0, 0, values, n), kOk);
    // Seven value items: two in the first main item of report 1, two more in that report, one in
    // report 2 and two in report 3. The buttons of report 5 and the padding are not among them.
    ASSERT_EQ(n, 7);
    // Usages 0x30 and 0x31 share one main item and come out reversed. The others have an item to
    // themselves and keep the order of the descriptor.
    const std::uint16_t order[] = {0x31, 0x30, 0x32, 0x39, 0x33, 0x36, 0x37};
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(values[i].usageMin, order[i]) << i;
    EXPECT_EQ(values[4].reportCount, 3);  // the value array
    EXPECT_EQ(values[0].logicalMin, -128);
    n = 8;
    // The descriptor has a single collection, which is number 0, so a filter for collection 1
    // matches nothing.
    EXPECT_EQ(hiddesc::GetSpecificValueCaps(*v, ReportType::Input, 0, 1, 0, values, n), hidp::StatusUsageNotFound);
}

// ---- Buttons --------------------------------------------------------------

std::vector<std::uint16_t> Usages(const hiddesc::Collection& c, ReportType type, std::uint16_t page,
                                  const Bytes& report, hidp::Status& status, std::uint32_t capacity = 16) {
    // The list has at least one element, so that data() gives a real pointer even when the
    // capacity passed on is 0.
    std::vector<std::uint16_t> list(capacity ? capacity : 1, 0);
    std::uint32_t length = capacity;
    status = hiddesc::GetUsages(c, type, page, 0, list.data(), length, report.data(), std::uint32_t(report.size()));
    // When the list is too short, length comes back as the number needed and may exceed the
    // capacity. The smaller of the two is what was really filled in.
    list.resize(std::min(length, capacity));
    return list;
}

TEST(DescriptorRules, GetUsages) {
    const auto c = ParseOne(kButtonsDesc);
    ASSERT_TRUE(c);
    hidp::Status s = 0;
    // Modifiers E0 and E2; the keyboard array (Logical 0..255 over usages
    // 0..255) holds 4 and 5 with an empty field between.
    const Bytes report = {0, 0x05, 0x04, 0x00, 0x05, 0, 0, 0};
    // The modifier byte 0x05 has bits 0 and 2 set, which are E0 and E2. The array fields hold 4, 0
    // and 5, and the 0 between them is skipped without ending the list.
    EXPECT_EQ(Usages(*c, ReportType::Input, kKeyboard, report, s), (std::vector<std::uint16_t>{0xE0, 0xE2, 4, 5}));
    EXPECT_EQ(s, kOk);

    std::uint16_t two[2] = {};
    std::uint32_t length = 2;
    // Four usages are pressed and two fit. The call fills the list, reports 4 as the number needed
    // and leaves it to the caller to ask again.
    EXPECT_EQ(hiddesc::GetUsages(*c, ReportType::Input, kKeyboard, 0, two, length, report.data(), 8),
              hidp::StatusBufferTooSmall);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(two[0], 0xE0);
    EXPECT_EQ(two[1], 0xE2);

    // No button pressed is a success with an empty list, unlike a page that is not in the report
    // type at all.
    EXPECT_TRUE(Usages(*c, ReportType::Input, kKeyboard, Bytes(8, 0), s).empty());
    EXPECT_EQ(s, kOk);
    Usages(*c, ReportType::Input, kKeyboard, Bytes{1, 0, 0, 0, 0, 0, 0, 0}, s);
    EXPECT_EQ(s, hidp::StatusIncompatibleReportId);  // no IDs here, so byte 0 must be 0
    // The button page does occur in this descriptor, but only on the output side.
    Usages(*c, ReportType::Input, kButtons, Bytes(8, 0), s);
    EXPECT_EQ(s, hidp::StatusUsageNotFound);
}

TEST(DescriptorRules, SetUsages) {
    const auto c = ParseOne(kButtonsDesc);
    ASSERT_TRUE(c);
    hidp::Status s = 0;
    Bytes out(4, 0);
    std::uint16_t leds[] = {1, 3};
    std::uint32_t length = 2;
    // LEDs 1 and 3 are bits 0 and 2, which gives 0x05. Bit 1 and the padding stay 0.
    EXPECT_EQ(hiddesc::SetUsages(*c, ReportType::Output, kLeds, 0, leds, length, out.data(), 4), kOk);
    EXPECT_EQ(out, (Bytes{0, 0x05, 0, 0}));
    // Listed as Usage(1) Usage(2) Usage(3), stored last first.
    EXPECT_EQ(Usages(*c, ReportType::Output, kLeds, out, s), (std::vector<std::uint16_t>{3, 1}));

    // Array with a spare logical value: 0 is empty, 1 the first usage.  The
    // third usage finds no free field; the two before it stay written.
    std::uint16_t pressed[] = {2, 4, 1};
    length = 3;
    // The array has two fields. Usages 2 and 4 take them as logical values 2 and 4, and usage 1
    // finds no room.
    EXPECT_EQ(hiddesc::SetUsages(*c, ReportType::Output, kButtons, 0, pressed, length, out.data(), 4),
              hidp::StatusBufferTooSmall);
    // On an error the length says how many usages were set before the one that failed, so a caller
    // can tell where the list stopped.
    EXPECT_EQ(length, 2u);
    // Byte 1 still holds the LEDs from the call before, so setting usages of one page leaves the
    // other fields of the report alone.
    EXPECT_EQ(out, (Bytes{0, 0x05, 2, 4}));
    EXPECT_EQ(Usages(*c, ReportType::Output, kButtons, out, s), (std::vector<std::uint16_t>{2, 4}));

    // An unknown usage stops the list where it stands.
    out.assign(4, 0);
    std::uint16_t mixed[] = {1, 7, 2};
    length = 3;
    EXPECT_EQ(hiddesc::SetUsages(*c, ReportType::Output, kLeds, 0, mixed, length, out.data(), 4),
              hidp::StatusUsageNotFound);
    // Usage 1 was set, 7 is unknown, and 2 was not tried any more, although it exists.
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(out, (Bytes{0, 0x01, 0, 0}));

    // Keyboard array without a spare value: the field holds the usage.
    Bytes in(8, 0);
    std::uint16_t keys[] = {0xE1, 0x04, 0};
    length = 3;
    // One call fills both kinds of field. E1 lies in the modifier range and in the 0..255 array
    // range, and goes to the modifier bit, giving 0x02. Usage 4 takes the first array field. Usage
    // 0 is accepted too, but its field value is 0, which looks the same as an empty field.
    EXPECT_EQ(hiddesc::SetUsages(*c, ReportType::Input, kKeyboard, 0, keys, length, in.data(), 8), kOk);
    EXPECT_EQ(in, (Bytes{0, 0x02, 0x04, 0, 0, 0, 0, 0}));
}

// A bit field counts once per usage and an array once per field, since an array can report no more
// usages at a time than it has fields. Page 0 adds up the pages of the report type.
TEST(DescriptorRules, MaxUsageListLength) {
    const auto c = ParseOne(kButtonsDesc);
    ASSERT_TRUE(c);
    struct {
        ReportType type;
        std::uint16_t page;
        std::uint32_t expected;
    } const cases[] = {
        {ReportType::Input, kKeyboard, 14}, {ReportType::Input, 0, 14},   {ReportType::Output, kLeds, 3},
        {ReportType::Output, kButtons, 2},  {ReportType::Output, 0, 5},   {ReportType::Feature, 0, 0},
        {static_cast<ReportType>(3), 0, 0},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(hiddesc::MaxUsageListLength(*c, k.type, k.page), k.expected)
            << static_cast<int>(k.type) << "/" << k.page;
    }
}

// ---- Hostile input ---------------------------------------------------------

// Every truncation and a set of byte changes of our descriptors: each is
// refused with a message or parses into records that lie inside their
// reports, and every operation stays inside its buffers (run under a
// sanitizer to see that part).
TEST(DescriptorRules, DamagedDescriptorsStayDefined) {
    for (const Bytes* d : {&kValues, &kButtonsDesc}) {
        // The upper bound is included, so the last round runs the undamaged descriptor.
        for (std::size_t len = 0; len <= d->size(); ++len) {
            // The shortened bytes are copied into a vector of their own. A parser that reads past
            // the end then leaves the allocation, where a sanitizer can see it; inside the full
            // descriptor it would go unnoticed.
            const Bytes cut(d->begin(), d->begin() + std::ptrdiff_t(len));
            EXPECT_TRUE(exercise::Descriptor(cut.data(), cut.size())) << "truncated to " << len;
        }
        for (std::size_t i = 0; i < d->size(); ++i) {
            // In the first byte of a short item the lowest two bits give the data size and the
            // upper four the tag. So 0x01 and 0x03 shift the start of everything that follows,
            // 0x10 and 0x80 turn the item into another one, and 0xFF changes the lot. On data
            // bytes the same masks alter sizes, counts and limits.
            for (std::uint8_t mask : {0x01, 0x03, 0x10, 0x80, 0xFF}) {
                // Every change starts from an intact copy, so a failure message with its index and
                // mask names the one byte that caused it.
                Bytes changed = *d;
                changed[i] ^= mask;
                EXPECT_TRUE(exercise::Descriptor(changed.data(), changed.size())) << i << "^" << int(mask);
            }
        }
    }
}

}  // namespace
