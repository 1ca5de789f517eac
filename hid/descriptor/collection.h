// The parsed form of one top-level collection: what the platform keeps as
// "preparsed data".  Built by ParseReportDescriptor, read by the HidP_* style
// operations and, for checks of the report layout, by tests.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "hid/hidp_types.h"

namespace hiddesc {

// One capability record together with the position of its fields in a
// report buffer whose byte 0 is the report ID.
struct CapRecord {
    bool isButton = false;
    // The public fields.  The value-only members (hasNull, bitSize, units,
    // logical and physical ranges) are kept for button records too: arrays
    // need their logical range to map field values to usages.
    hidp::ValueCaps info;

    std::uint32_t bitOffset = 0;   // first bit of the first field, counting the ID byte
    std::uint16_t bitSize = 0;     // Report Size
    std::uint16_t fieldCount = 0;  // fields this record covers (its Report Count)
    bool isArray = false;
    bool isConstant = false;
    bool continuesArray = false;   // more records of the same array item follow
    // Arrays: index of this record's first usage in the usage list of its
    // main item (descriptor order), and the size of that list.
    std::uint32_t arrayFirstIndex = 0;
    std::uint32_t arrayUsageTotal = 0;

    std::uint32_t UsageCount() const {
        return std::uint32_t(info.usageMax) - info.usageMin + 1;
    }
    bool HasUsage(std::uint16_t usage) const {
        return usage >= info.usageMin && usage <= info.usageMax;
    }
};

// One link collection node, as HidP_GetLinkCollectionNodes describes it.
struct LinkNode {
    std::uint16_t usage = 0;
    std::uint16_t usagePage = 0;
    std::uint16_t parent = 0;
    std::uint16_t numberOfChildren = 0;
    std::uint16_t nextSibling = 0;
    std::uint16_t firstChild = 0;
    std::uint8_t collectionType = 0;
    bool isAlias = false;
};

class Collection {
public:
    hidp::Caps caps;
    // Per report type (Input, Output, Feature): the records the platform
    // lists, in its stored order.
    std::array<std::vector<CapRecord>, 3> records;
    std::vector<LinkNode> nodes;  // node 0 is the top-level collection itself

    const std::vector<CapRecord>& Records(hidp::ReportType type) const {
        return records[static_cast<std::size_t>(type)];
    }
    std::uint16_t ReportByteLength(hidp::ReportType type) const {
        switch (type) {
        case hidp::ReportType::Input: return caps.inputReportByteLength;
        case hidp::ReportType::Output: return caps.outputReportByteLength;
        case hidp::ReportType::Feature: return caps.featureReportByteLength;
        }
        return 0;
    }
};

}  // namespace hiddesc
