// Our parser against what the platform's parser built for 25 real devices:
// capabilities, record order and fields, report layout and link collections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hid/descriptor/collection.h"
#include "hid/descriptor/descriptor_backend.h"
#include "vector_files.h"

namespace {

using vectors::Fields;

// Every captured vector; a missing or unreadable file fails its case.
const char* const kVectors[] = {
    "045E_02FF_0005_0001", "046A_0011_0006_0001", "046D_0A37_0001_000C", "046D_B010_0001_000C",
    "046D_B010_0001_FF00", "046D_B010_0002_0001", "046D_B010_0002_FF00", "046D_B010_0006_0001",
    "046D_C077_0002_0001", "046D_C283_0004_0001", "046D_C52F_0001_000C", "046D_C52F_0001_FF00",
    "046D_C52F_0002_0001", "046D_C52F_0002_FF00", "046D_C534_0001_000C", "046D_C534_0001_FF00",
    "046D_C534_0002_0001", "046D_C534_0002_FF00", "046D_C534_0006_0001", "046D_C534_0080_0001",
    "047F_C056_0001_000C", "047F_C056_0003_FFA0", "047F_C056_0005_000B", "1532_00A3_0002_0001",
    "17CC_1130_0000_FF01",
};

// ZELT_HID_VECTORS_DIR has to be defined by the build as a string.
std::string VectorPath(const std::string& name, const char* suffix) {
    return std::string(ZELT_HID_VECTORS_DIR) + "/" + name + suffix;
}

// Both halves of one case: dump holds the expected results, real the descriptor bytes that are fed
// to our parser.
struct LoadedVector {
    vectors::PreparsedDump dump;
    vectors::RealDescriptor real;
};

::testing::AssertionResult Load(const std::string& name, LoadedVector& v) {
    // Failures are returned, not asserted, because InterfaceBytes also calls this on other vectors
    // and must be able to pass over one that does not load.
    std::string text, error;
    if (!vectors::ReadFile(VectorPath(name, ".pp_data"), text)) {
        return ::testing::AssertionFailure() << "cannot read " << VectorPath(name, ".pp_data");
    }
    if (!vectors::ParsePreparsedDump(text, v.dump, error)) {
        return ::testing::AssertionFailure() << name << ".pp_data: " << error;
    }
    if (!vectors::ReadFile(VectorPath(name, "_real.rpt_desc"), text)) {
        return ::testing::AssertionFailure() << "cannot read " << VectorPath(name, "_real.rpt_desc");
    }
    if (!vectors::ParseRealDescriptor(text, v.real, error)) {
        return ::testing::AssertionFailure() << name << "_real.rpt_desc: " << error;
    }
    return ::testing::AssertionSuccess();
}

// The bytes the platform parsed for this collection's interface, and the
// 1-based collection to take from them.  A whole-interface record is used
// as it is.  A collection recorded on its own is preceded by the recorded
// collections before it in the same interface, when all of them are among
// the vectors, because global items carry over from one into the next.
::testing::AssertionResult InterfaceBytes(const std::string& name, const LoadedVector& v,
                                          std::vector<std::uint8_t>& bytes, std::size_t& pick) {
    // 0 means the path has no &col part; such a device is handled like a first collection, except
    // when the record covers the whole interface.
    const int col = vectors::CollectionIndex(v.dump.path);
    bytes = v.real.bytes;
    pick = 1;
    if (v.real.wholeInterface) {
        // Without an index nothing tells which of the recorded collections the dump describes, so
        // this fails instead of assuming the first.
        if (col < 1) return ::testing::AssertionFailure() << name << ": whole interface but no &col in path";
        pick = static_cast<std::size_t>(col);
        return ::testing::AssertionSuccess();
    }
    if (col <= 1) return ::testing::AssertionSuccess();
    // One slot for each earlier collection, filled by index, because the order of kVectors need
    // not be the order within the interface.
    std::vector<std::vector<std::uint8_t>> before(static_cast<std::size_t>(col - 1));
    std::size_t found = 0;
    for (const char* other : kVectors) {
        // name is a std::string, so this compares the text and not the pointers.
        if (other == name) continue;
        LoadedVector o;
        // A vector that does not load is skipped here and fails in its own case. Whole-interface
        // records are skipped because their bytes cannot stand for a single collection.
        if (!Load(other, o) || o.real.wholeInterface) continue;
        const int oc = vectors::CollectionIndex(o.dump.path);
        if (oc >= 1 && oc < col && vectors::InterfaceKey(o.dump.path) == vectors::InterfaceKey(v.dump.path)) {
            before[static_cast<std::size_t>(oc - 1)] = o.real.bytes;
            ++found;
        }
    }
    // Collection 3 needs two predecessors, so found must be 2. With a gap, bytes and pick keep the
    // values set at the top: this collection's own bytes, and 1.
    if (found + 1 != static_cast<std::size_t>(col)) return ::testing::AssertionSuccess();  // parse it alone
    std::vector<std::uint8_t> all;
    for (const auto& b : before) all.insert(all.end(), b.begin(), b.end());
    // The collection's own bytes go last, which is what makes pick equal to col below.
    all.insert(all.end(), bytes.begin(), bytes.end());
    bytes = std::move(all);
    pick = static_cast<std::size_t>(col);
    return ::testing::AssertionSuccess();
}

// A missing field is recorded as a failure without stopping the test, and the -1 lets the
// remaining comparisons run. As a condition -1 counts as true, so callers that branch on a missing
// flag take the "set" branch.
std::int64_t F(const Fields& f, const char* key) {
    const auto it = f.find(key);
    EXPECT_NE(it, f.end()) << "dump lacks field " << key;
    return it == f.end() ? -1 : it->second;
}

void CompareCommon(const Fields& d, const hidp::CapsCommon& c) {
    EXPECT_EQ(F(d, "UsagePage"), c.usagePage);
    EXPECT_EQ(F(d, "ReportID"), c.reportId);
    EXPECT_EQ(F(d, "IsAlias"), c.isAlias);
    EXPECT_EQ(F(d, "BitField"), c.bitField);
    EXPECT_EQ(F(d, "LinkCollection"), c.linkCollection);
    EXPECT_EQ(F(d, "LinkUsage"), c.linkUsage);
    EXPECT_EQ(F(d, "LinkUsagePage"), c.linkUsagePage);
    EXPECT_EQ(F(d, "IsRange"), c.isRange);
    EXPECT_EQ(F(d, "IsStringRange"), c.isStringRange);
    EXPECT_EQ(F(d, "IsDesignatorRange"), c.isDesignatorRange);
    EXPECT_EQ(F(d, "IsAbsolute"), c.isAbsolute);
    // The dump names its fields differently for ranges and single values, so its own flag picks
    // the names to look up. Asking for the other set would report missing fields.
    if (F(d, "IsRange")) {
        EXPECT_EQ(F(d, "Range.UsageMin"), c.usageMin);
        EXPECT_EQ(F(d, "Range.UsageMax"), c.usageMax);
        EXPECT_EQ(F(d, "Range.StringMin"), c.stringMin);
        EXPECT_EQ(F(d, "Range.StringMax"), c.stringMax);
        EXPECT_EQ(F(d, "Range.DesignatorMin"), c.designatorMin);
        EXPECT_EQ(F(d, "Range.DesignatorMax"), c.designatorMax);
        EXPECT_EQ(F(d, "Range.DataIndexMin"), c.dataIndexMin);
        EXPECT_EQ(F(d, "Range.DataIndexMax"), c.dataIndexMax);
    } else {
        // For a single value only the min members of c are compared; its max members are not
        // looked at here.
        EXPECT_EQ(F(d, "NotRange.Usage"), c.usageMin);
        EXPECT_EQ(F(d, "NotRange.StringIndex"), c.stringMin);
        EXPECT_EQ(F(d, "NotRange.DesignatorIndex"), c.designatorMin);
        EXPECT_EQ(F(d, "NotRange.DataIndex"), c.dataIndexMin);
    }
}

void CompareValue(const Fields& d, const hidp::ValueCaps& c) {
    CompareCommon(d, c);
    EXPECT_EQ(F(d, "BitSize"), c.bitSize);
    // Ranges are left out of this comparison only; CompareLayout checks the dump's ReportCount
    // against fieldCount for every record.
    if (!F(d, "IsRange")) {
        EXPECT_EQ(F(d, "ReportCount"), c.reportCount);
    }
    EXPECT_EQ(F(d, "NotButton.HasNull"), c.hasNull);
    EXPECT_EQ(F(d, "NotButton.LogicalMin"), c.logicalMin);
    EXPECT_EQ(F(d, "NotButton.LogicalMax"), c.logicalMax);
    EXPECT_EQ(F(d, "NotButton.PhysicalMin"), c.physicalMin);
    EXPECT_EQ(F(d, "NotButton.PhysicalMax"), c.physicalMax);
    EXPECT_EQ(F(d, "Units"), c.units);
    EXPECT_EQ(F(d, "UnitsExp"), c.unitsExp);
}

// Where the record's fields lie in the report, and the array details.
void CompareLayout(const Fields& d, const hiddesc::CapRecord& r) {
    // The dump splits the position into byte and bit, while the record holds one bit offset: byte
    // 2, bit 3 is 19.
    EXPECT_EQ(F(d, "BytePosition") * 8 + F(d, "BitPosition"), r.bitOffset);
    EXPECT_EQ(F(d, "BitSize"), r.bitSize);
    EXPECT_EQ(F(d, "ReportCount"), r.fieldCount);
    EXPECT_EQ(F(d, "IsButtonCap"), r.isButton);
    EXPECT_EQ(F(d, "IsPadding"), r.isConstant);
    EXPECT_EQ(F(d, "IsMultipleItemsForArray"), r.continuesArray);
    // Logical limits of buttons are compared only here; those of values are checked in
    // CompareValue, under their NotButton names.
    if (F(d, "IsButtonCap")) {
        EXPECT_EQ(F(d, "Button.LogicalMin"), r.info.logicalMin);
        EXPECT_EQ(F(d, "Button.LogicalMax"), r.info.logicalMax);
    }
}

class VectorTest : public ::testing::TestWithParam<const char*> {};

// Checks one vector from the outside in: top-level caps, then for each report type the counts, the
// button and value caps and the stored records, and finally the link nodes. EXPECT is used for
// single fields so one run shows every difference, ASSERT where later lines index or rely on what
// was checked.
TEST_P(VectorTest, MatchesPlatformParser) {
    const std::string name = GetParam();
    LoadedVector v;
    ASSERT_TRUE(Load(name, v));
    std::vector<std::uint8_t> bytes;
    std::size_t pick = 0;
    ASSERT_TRUE(InterfaceBytes(name, v, bytes, pick));

    const hiddesc::ParseResult parsed = hiddesc::ParseReportDescriptor(bytes.data(), bytes.size());
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // Must hold before collections is indexed with pick - 1 below.
    ASSERT_GE(parsed.collections.size(), pick);
    // Here the bytes are a single recorded collection parsed alone, so any further collection
    // means it was split wrongly. When predecessors were put in front, pick is above 1 and this
    // does not apply.
    if (!v.real.wholeInterface && pick == 1) {
        EXPECT_EQ(parsed.collections.size(), 1u);
    }
    const hiddesc::Collection& c = *parsed.collections[pick - 1];

    hidp::Caps caps;
    ASSERT_EQ(hiddesc::GetCaps(c, caps), hidp::StatusSuccess);
    EXPECT_EQ(v.dump.usage, caps.usage);
    EXPECT_EQ(v.dump.usagePage, caps.usagePage);
    EXPECT_EQ(v.dump.capsInfo[0].reportByteLength, caps.inputReportByteLength);
    EXPECT_EQ(v.dump.capsInfo[1].reportByteLength, caps.outputReportByteLength);
    EXPECT_EQ(v.dump.capsInfo[2].reportByteLength, caps.featureReportByteLength);
    EXPECT_EQ(v.dump.numberLinkCollectionNodes, caps.numberLinkCollectionNodes);

    // Rows follow the report type index t, the same order as capsInfo: input, output, feature.
    // Columns are button caps, value caps and data indices. Reordering either breaks the loop
    // below.
    const std::uint16_t counts[3][3] = {
        {caps.numberInputButtonCaps, caps.numberInputValueCaps, caps.numberInputDataIndices},
        {caps.numberOutputButtonCaps, caps.numberOutputValueCaps, caps.numberOutputDataIndices},
        {caps.numberFeatureButtonCaps, caps.numberFeatureValueCaps, caps.numberFeatureDataIndices},
    };
    for (std::size_t t = 0; t < 3; ++t) {
        SCOPED_TRACE("report type " + std::to_string(t));
        const auto type = static_cast<hidp::ReportType>(t);
        const auto listed = v.dump.ListedCaps(t);
        // Splitting keeps the dump's order within each kind, so entry i can be compared directly
        // with the i-th cap our parser returns.
        std::vector<const Fields*> dumpButtons, dumpValues;
        std::int64_t indices = 0;
        for (const Fields* d : listed) {
            (F(*d, "IsButtonCap") ? dumpButtons : dumpValues).push_back(d);
            // A range uses one data index per usage, so 3 to 7 adds 5, and a single control adds
            // 1.
            indices += F(*d, "IsRange") ? F(*d, "Range.DataIndexMax") - F(*d, "Range.DataIndexMin") + 1 : 1;
        }
        EXPECT_EQ(std::int64_t(dumpButtons.size()), counts[t][0]);
        EXPECT_EQ(std::int64_t(dumpValues.size()), counts[t][1]);
        EXPECT_EQ(indices, counts[t][2]);

        // The extra element keeps the buffer non-empty when the count is 0. n goes in as the
        // capacity and is read back as the number of caps returned.
        std::vector<hidp::ButtonCaps> buttons(counts[t][0] + 1);
        std::uint16_t n = static_cast<std::uint16_t>(buttons.size());
        // With zeros for the three selection arguments, every button cap of this type is expected
        // back, which is why n is compared with the full dump list.
        hiddesc::GetSpecificButtonCaps(c, type, 0, 0, 0, buttons.data(), n);
        // Fatal, because the loop indexes both lists with the same i.
        ASSERT_EQ(n, dumpButtons.size());
        for (std::size_t i = 0; i < n; ++i) {
            SCOPED_TRACE("button cap " + std::to_string(i));
            CompareCommon(*dumpButtons[i], buttons[i]);
        }
        std::vector<hidp::ValueCaps> values(counts[t][1] + 1);
        // n was overwritten by the button call, so it has to be set to the new capacity first.
        n = static_cast<std::uint16_t>(values.size());
        hiddesc::GetSpecificValueCaps(c, type, 0, 0, 0, values.data(), n);
        ASSERT_EQ(n, dumpValues.size());
        for (std::size_t i = 0; i < n; ++i) {
            SCOPED_TRACE("value cap " + std::to_string(i));
            CompareValue(*dumpValues[i], values[i]);
        }
        // The stored records are compared with the unsplit list. This also checks how buttons and
        // values are interleaved, which the two separate passes above cannot show.
        const auto& records = c.Records(type);
        ASSERT_EQ(records.size(), listed.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE("stored record " + std::to_string(i));
            CompareLayout(*listed[i], records[i]);
        }
    }

    // linkNodes is as long as the highest index in the dump plus one. An index the dump left out
    // is an empty entry here, and F then reports each of its fields as missing.
    ASSERT_EQ(c.nodes.size(), v.dump.linkNodes.size());
    for (std::size_t i = 0; i < c.nodes.size(); ++i) {
        SCOPED_TRACE("link node " + std::to_string(i));
        const Fields& d = v.dump.linkNodes[i];
        const hiddesc::LinkNode& node = c.nodes[i];
        EXPECT_EQ(F(d, "LinkUsage"), node.usage);
        EXPECT_EQ(F(d, "LinkUsagePage"), node.usagePage);
        EXPECT_EQ(F(d, "Parent"), node.parent);
        EXPECT_EQ(F(d, "NumberOfChildren"), node.numberOfChildren);
        EXPECT_EQ(F(d, "NextSibling"), node.nextSibling);
        EXPECT_EQ(F(d, "FirstChild"), node.firstChild);
        EXPECT_EQ(F(d, "CollectionType"), node.collectionType);
        EXPECT_EQ(F(d, "IsAlias"), node.isAlias);
    }
}

// The vector name becomes the test's suffix, so a single device can be chosen with a filter. gtest
// accepts only letters, digits and underscores there and needs the names to be unique, which new
// entries in kVectors must respect.
INSTANTIATE_TEST_SUITE_P(Captured, VectorTest, ::testing::ValuesIn(kVectors),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
