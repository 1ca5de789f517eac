// The report-parser half of the platform seam: the preparsed-handle table,
// and the shape of descriptor our virtual apparatus declares.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hid/descriptor/descriptor_backend.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using hidp::ReportType;

// Only the report-parser half is under test; the rest of the seam fails.
class ParserOnlyBackend : public DescriptorBackend {
public:
    using DescriptorBackend::MakePreparsed;
    // These overrides answer with a refusal and leave their output arguments alone, except that
    // EnumInterface sets its error. The tests call the parser functions directly and need no
    // device.
    hidp::InterfaceSet OpenInterfaceSet() override { return hidp::InterfaceSet::None; }
    bool EnumInterface(hidp::InterfaceSet, std::uint32_t, hidp::InterfaceRef&, std::uint32_t& error) override {
        // This is the error of a list that has ended, so the backend looks like a system without
        // devices and not like one that is failing.
        error = hidp::ErrorNoMoreItems;
        return false;
    }
    bool GetInterfaceDetailSize(hidp::InterfaceSet, const hidp::InterfaceRef&, std::uint32_t&) override {
        return false;
    }
    bool GetInterfaceDetail(hidp::InterfaceSet, const hidp::InterfaceRef&, void*, std::uint32_t,
                            std::uint32_t&) override {
        return false;
    }
    void CloseInterfaceSet(hidp::InterfaceSet) override {}
    hidp::DeviceHandle Open(const char*, bool, bool, bool) override { return hidp::DeviceHandle::Invalid; }
    bool Close(hidp::DeviceHandle) override { return false; }
    bool GetPreparsedData(hidp::DeviceHandle, hidp::Preparsed&) override { return false; }
    bool GetAttributes(hidp::DeviceHandle, hidp::Attributes&) override { return false; }
    bool GetManufacturerString(hidp::DeviceHandle, void*, std::uint32_t) override { return false; }
    bool GetProductString(hidp::DeviceHandle, void*, std::uint32_t) override { return false; }
    bool GetSerialNumberString(hidp::DeviceHandle, void*, std::uint32_t) override { return false; }
    hidp::ReadResult Read(hidp::DeviceHandle, std::uint8_t*, std::uint32_t, std::uint32_t&,
                          std::uint32_t) override {
        return hidp::ReadResult::Failed;
    }
    bool Write(hidp::DeviceHandle, const std::uint8_t*, std::uint32_t, std::uint32_t&) override { return false; }
};

// A vendor-defined device: input reports 7 and 8 and output reports 1 and
// 2, each 63 bytes of data declared as 8-bit values of usages 1..63.
const Bytes kApparatus = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
    0x85, 0x07, 0x19, 0x01, 0x29, 0x3F, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x3F, 0x81, 0x02,
    0x85, 0x08, 0x19, 0x01, 0x29, 0x3F, 0x81, 0x02,
    0x85, 0x01, 0x19, 0x01, 0x29, 0x3F, 0x91, 0x02,
    0x85, 0x02, 0x19, 0x01, 0x29, 0x3F, 0x91, 0x02,
    0xC0,
};
constexpr std::uint16_t kVendorPage = 0xFF00;

// Parses the apparatus descriptor once and follows it through the whole parser half: the totals,
// the capability records, reading every data byte of the input reports, and writing single values
// into output reports.
TEST(DescriptorBackend, ApparatusShape) {
    ParserOnlyBackend backend;
    const hidp::Preparsed pp = backend.MakePreparsed(kApparatus.data(), kApparatus.size());
    ASSERT_NE(pp, hidp::Preparsed::None);

    hidp::Caps caps;
    ASSERT_EQ(backend.GetCaps(pp, caps), hidp::StatusSuccess);
    EXPECT_EQ(caps.usagePage, kVendorPage);
    EXPECT_EQ(caps.usage, 1);
    // One ID byte and 63 data bytes make 64.
    EXPECT_EQ(caps.inputReportByteLength, 64);
    EXPECT_EQ(caps.outputReportByteLength, 64);
    // A report type without any fields has length 0; the ID byte is not counted on its own.
    EXPECT_EQ(caps.featureReportByteLength, 0);
    EXPECT_EQ(caps.numberLinkCollectionNodes, 1);
    EXPECT_EQ(caps.numberInputButtonCaps, 0);
    // A usage range declared by one item makes one capability record, not 63, so the two input
    // reports give two.
    EXPECT_EQ(caps.numberInputValueCaps, 2);
    // Data indexes are counted per usage and run on across reports: 2 reports of 63 usages make
    // 126.
    EXPECT_EQ(caps.numberInputDataIndices, 126);
    EXPECT_EQ(caps.numberOutputButtonCaps, 0);
    EXPECT_EQ(caps.numberOutputValueCaps, 2);
    EXPECT_EQ(caps.numberOutputDataIndices, 126);

    hidp::ValueCaps values[2];
    // The count goes in as the room in the array and comes back as the number of records filled
    // in.
    std::uint16_t n = 2;
    // Zero for the page, the collection and the usage means no filter, so both records are
    // returned.
    ASSERT_EQ(backend.GetSpecificValueCaps(ReportType::Input, 0, 0, 0, values, n, pp), hidp::StatusSuccess);
    ASSERT_EQ(n, 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(values[i].reportId, 7 + i);
        EXPECT_EQ(values[i].usagePage, kVendorPage);
        EXPECT_TRUE(values[i].isRange);
        EXPECT_EQ(values[i].usageMin, 1);
        EXPECT_EQ(values[i].usageMax, 63);
        EXPECT_EQ(values[i].reportCount, 1);  // as the platform gives it for a range
        EXPECT_EQ(values[i].bitSize, 8);
        EXPECT_EQ(values[i].logicalMin, 0);
        EXPECT_EQ(values[i].logicalMax, 255);
        // For i = 0 the indexes are 0 to 62 and for i = 1 they are 63 to 125, so the second report
        // continues where the first one ends.
        EXPECT_EQ(values[i].dataIndexMin, 63 * i);
        EXPECT_EQ(values[i].dataIndexMax, 63 * i + 62);
    }
    hidp::ButtonCaps buttons[1];
    n = 1;
    // A query that matches nothing is a status of its own, not a success with a count of 0.
    EXPECT_EQ(backend.GetSpecificButtonCaps(ReportType::Input, 0, 0, 0, buttons, n, pp), hidp::StatusUsageNotFound);

    // Every data byte of either input report reads back through its usage.
    for (std::uint8_t id : {7, 8}) {
        Bytes report(64);
        report[0] = id;
        // The factor 37 is odd, so no two of the 63 data bytes are equal modulo 256 and a read
        // from the wrong byte cannot pass by chance. For report 7, byte 1 is 44 and byte 7 is 266
        // - 256 = 10.
        for (std::size_t i = 1; i < 64; ++i) report[i] = static_cast<std::uint8_t>(i * 37 + id);
        for (std::uint16_t usage = 1; usage <= 63; ++usage) {
            std::uint32_t raw = 0;
            std::int32_t scaled = 0;
            ASSERT_EQ(backend.GetUsageValue(ReportType::Input, kVendorPage, 0, usage, raw, pp, report.data(), 64),
                      hidp::StatusSuccess);
            // Byte 0 is the ID and the usages start at 1, so usage n sits at index n.
            EXPECT_EQ(raw, report[usage]) << int(id) << "/" << usage;
            EXPECT_EQ(backend.GetScaledUsageValue(ReportType::Input, kVendorPage, 0, usage, scaled, pp,
                                                  report.data(), 64),
                      hidp::StatusSuccess);
            // The scaled value equals the raw one here. Bytes of 128 and more stay positive
            // because the logical range is 0 to 255.
            EXPECT_EQ(scaled, report[usage]);
        }
        std::uint32_t raw = 0;
        // Usage 64 is the first one past the declared range.
        EXPECT_EQ(backend.GetUsageValue(ReportType::Input, kVendorPage, 0, 64, raw, pp, report.data(), 64),
                  hidp::StatusUsageNotFound);
        // The buffer has 64 bytes, so a length of 65 has to be refused from the number alone,
        // before anything is read at that index.
        EXPECT_EQ(backend.GetUsageValue(ReportType::Input, kVendorPage, 0, 1, raw, pp, report.data(), 65),
                  hidp::StatusInvalidReportLength);
    }

    // Output: a zeroed report takes the ID; values land on their bytes.
    Bytes out(64, 0);
    // Usage 1 exists in output reports 1 and 2. With the ID byte still 0 the first match decides,
    // and the call writes ID 1 into byte 0.
    ASSERT_EQ(backend.SetUsageValue(ReportType::Output, kVendorPage, 0, 1, 0x04, pp, out.data(), 64),
              hidp::StatusSuccess);
    // Byte 0 now holds 1, which keeps this call in report 1. Of 0x1FF only the low 8 bits fit the
    // field, so byte 63 becomes 0xFF and nothing spills over.
    ASSERT_EQ(backend.SetUsageValue(ReportType::Output, kVendorPage, 0, 63, 0x1FF, pp, out.data(), 64),
              hidp::StatusSuccess);
    Bytes expected(64, 0);
    expected[0] = 1;
    expected[1] = 0x04;
    expected[63] = 0xFF;
    EXPECT_EQ(out, expected);
    out.assign(64, 0);
    // Setting the ID beforehand selects the other report: the same usages now resolve to report 2
    // and the ID is kept.
    out[0] = 2;
    ASSERT_EQ(backend.SetUsageValue(ReportType::Output, kVendorPage, 0, 2, 0x80, pp, out.data(), 64),
              hidp::StatusSuccess);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[2], 0x80);
    EXPECT_TRUE(backend.FreePreparsedData(pp));
}

// The preparsed handle is a key into a table of the backend. The test checks that refused
// descriptors add no entry, that freeing one entry leaves the others usable, and that each
// operation looks the handle up before it touches a caller's buffer.
TEST(DescriptorBackend, StaleOrForeignHandlesAreRefused) {
    ParserOnlyBackend backend;
    const Bytes broken = {0x05, 0x01, 0xA1, 0x01};  // collection never closed
    EXPECT_EQ(backend.MakePreparsed(broken.data(), broken.size()), hidp::Preparsed::None);
    EXPECT_EQ(backend.MakePreparsed(nullptr, 0), hidp::Preparsed::None);
    EXPECT_EQ(backend.LivePreparsedCount(), 0u);

    const hidp::Preparsed a = backend.MakePreparsed(kApparatus.data(), kApparatus.size());
    const hidp::Preparsed b = backend.MakePreparsed(kApparatus.data(), kApparatus.size());
    ASSERT_NE(a, hidp::Preparsed::None);
    ASSERT_NE(b, hidp::Preparsed::None);
    // Parsing the same bytes twice gives two separate entries, so each handle has to be freed by
    // itself.
    EXPECT_NE(a, b);
    EXPECT_EQ(backend.LivePreparsedCount(), 2u);
    EXPECT_TRUE(backend.FreePreparsedData(a));
    // The second free of a finds no entry and must not lower the live count, which is 1 afterwards
    // because of b.
    EXPECT_FALSE(backend.FreePreparsedData(a));
    EXPECT_FALSE(backend.FreePreparsedData(hidp::Preparsed::None));
    EXPECT_EQ(backend.LivePreparsedCount(), 1u);

    hidp::Caps caps;
    EXPECT_EQ(backend.GetCaps(b, caps), hidp::StatusSuccess);
    const hidp::Preparsed foreign = static_cast<hidp::Preparsed>(0x12345);
    // Three ways to be wrong: a handle that was valid and has been freed, the null handle, and a
    // number that was never handed out.
    for (hidp::Preparsed bad : {a, hidp::Preparsed::None, foreign}) {
        // The fill value 7 is also a valid input report ID, so the handle is the reason for the
        // refusal. The comparison after the calls shows that no byte was changed.
        Bytes report(64, 7);
        hidp::ButtonCaps bc[1];
        hidp::ValueCaps vc[1];
        std::uint16_t n = 1;
        std::uint16_t usages[4] = {1, 2, 3, 4};
        std::uint32_t length = 4;
        std::uint32_t raw = 0;
        std::int32_t scaled = 0;
        EXPECT_EQ(backend.GetCaps(bad, caps), hidp::StatusInvalidPreparsedData);
        EXPECT_EQ(backend.GetSpecificButtonCaps(ReportType::Input, 0, 0, 0, bc, n, bad),
                  hidp::StatusInvalidPreparsedData);
        EXPECT_EQ(backend.GetSpecificValueCaps(ReportType::Input, 0, 0, 0, vc, n, bad),
                  hidp::StatusInvalidPreparsedData);
        // This function returns a count and no status, so 0 is its only way to refuse.
        EXPECT_EQ(backend.MaxUsageListLength(ReportType::Input, 0, bad), 0u);
        EXPECT_EQ(backend.GetUsages(ReportType::Input, kVendorPage, 0, usages, length, bad, report.data(), 64),
                  hidp::StatusInvalidPreparsedData);
        EXPECT_EQ(backend.GetUsageValue(ReportType::Input, kVendorPage, 0, 1, raw, bad, report.data(), 64),
                  hidp::StatusInvalidPreparsedData);
        EXPECT_EQ(backend.GetScaledUsageValue(ReportType::Input, kVendorPage, 0, 1, scaled, bad, report.data(), 64),
                  hidp::StatusInvalidPreparsedData);
        EXPECT_EQ(backend.SetUsages(ReportType::Output, kVendorPage, 0, usages, length, bad, report.data(), 64),
                  hidp::StatusInvalidPreparsedData);
        EXPECT_EQ(backend.SetUsageValue(ReportType::Output, kVendorPage, 0, 1, 0, bad, report.data(), 64),
                  hidp::StatusInvalidPreparsedData);
        EXPECT_EQ(report, Bytes(64, 7));
    }
    EXPECT_TRUE(backend.FreePreparsedData(b));
    EXPECT_EQ(backend.LivePreparsedCount(), 0u);
}

}  // namespace
