// The apparatus's report descriptor as the program's report parser sees it.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "hid/descriptor/descriptor_backend.h"
#include "link/apparatus_identity.h"
#include "sim/test_physics.h"

namespace {

// Parses the apparatus's report descriptor with the program's own parser and checks what the
// program would learn from it. The single collection must give the report lengths of the identity
// header, no buttons, no feature reports, and one value record for each of the output reports 1
// and 2 and the input reports 7 and 8. The input records found this way then drive the last loop,
// which takes each of their usages from a filled report.
TEST(ApparatusDescriptor, EveryValueItemCanBeTakenAndEachReportHasOne) {
    const auto parsed = hiddesc::ParseReportDescriptor(apparatus::ReportDescriptor.data(),
                                                       apparatus::ReportDescriptor.size());
    ASSERT_TRUE(parsed.ok) << parsed.error;
    ASSERT_EQ(parsed.collections.size(), 1u);
    const hiddesc::Collection& c = *parsed.collections[0];
    hidp::Caps caps;
    ASSERT_EQ(hiddesc::GetCaps(c, caps), hidp::StatusSuccess);
    EXPECT_EQ(caps.inputReportByteLength, apparatus::InputReportLength);
    EXPECT_EQ(caps.outputReportByteLength, apparatus::OutputReportLength);
    EXPECT_EQ(caps.featureReportByteLength, 0);
    EXPECT_EQ(caps.numberInputButtonCaps, 0);
    EXPECT_EQ(caps.numberOutputButtonCaps, 0);

    // One value record per report: the program writes a command once per
    // output item of its report ID.
    auto reportIds = [&](hidp::ReportType type, std::uint16_t count) {
        std::vector<hidp::ValueCaps> v(count);
        std::uint16_t n = count;
        EXPECT_EQ(hiddesc::GetSpecificValueCaps(c, type, 0, 0, 0, v.data(), n), hidp::StatusSuccess);
        // A multiset, because a second record with the same report ID would vanish in a plain set.
        std::multiset<int> ids;
        for (const auto& cap : v) {
            EXPECT_FALSE(cap.isRange);
            ids.insert(cap.reportId);
        }
        return std::make_pair(ids, v);
    };
    EXPECT_EQ(reportIds(hidp::ReportType::Output, caps.numberOutputValueCaps).first,
              (std::multiset<int>{1, 2}));
    const auto [inputIds, inputCaps] = reportIds(hidp::ReportType::Input, caps.numberInputValueCaps);
    EXPECT_EQ(inputIds, (std::multiset<int>{7, 8}));

    // Reports 7 and 8 with arbitrary bytes, 0xFF included: every value item
    // of the report can be taken.
    sim::Rng rng(5);
    for (const hidp::ValueCaps& cap : inputCaps) {
        std::vector<std::uint8_t> r(64);
        // Byte 0 carries the report ID, so the random bytes start at 1.
        r[0] = cap.reportId;
        // Setting the top bit keeps each byte in 0x80 to 0xFF: 0x12 becomes 0x92.
        for (std::size_t i = 1; i < r.size(); ++i) r[i] = std::uint8_t(rng.Next() | 0x80);
        // The counter is wider than the 16-bit usage, so the inclusive loop would end even at
        // 0xFFFF.
        for (unsigned usage = cap.usageMin; usage <= cap.usageMax; ++usage) {
            std::uint32_t v = 0;
            ASSERT_EQ(hiddesc::GetUsageValue(c, hidp::ReportType::Input, cap.usagePage, 0,
                                             std::uint16_t(usage), v, r.data(), std::uint32_t(r.size())),
                      hidp::StatusSuccess)
                << "report " << int(cap.reportId) << " usage " << usage;
        }
    }
}

}  // namespace
