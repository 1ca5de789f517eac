// Our own USB HID report-descriptor parser, giving what the Windows HID
// parser gives for the same descriptor: capability records in Windows' order
// and classification, report lengths, data indexes, link collections, and
// get/set of usages and values in a report buffer with Windows' status codes.
//
// DescriptorBackend implements the report-parser half of the HID platform
// seam on it.  Backends whose devices are described by report descriptors
// (the virtual bus, the loopback link) derive from it and implement the
// enumeration, device and transfer operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hid/hid_platform.h"

namespace hiddesc {

class Collection;  // one parsed top-level collection ("preparsed data")

struct ParseResult {
    // One entry per top-level collection, in descriptor order.  Global items
    // carry over from one collection into the next, as Windows does.
    std::vector<std::shared_ptr<const Collection>> collections;
    bool ok = false;
    std::string error;  // why the descriptor was refused, when !ok
};

// Parses a whole report descriptor.  Never reads outside [data, data+size);
// a malformed descriptor gives ok = false and a message, never a crash.
ParseResult ParseReportDescriptor(const std::uint8_t* data, std::size_t size);

// The HidP_* operations over one collection.  Same meaning, arguments and
// status codes as the platform's functions.
hidp::Status GetCaps(const Collection& c, hidp::Caps& caps);
hidp::Status GetSpecificButtonCaps(const Collection& c, hidp::ReportType type,
                                   std::uint16_t usagePage, std::uint16_t linkCollection,
                                   std::uint16_t usage, hidp::ButtonCaps* caps,
                                   std::uint16_t& length);
hidp::Status GetSpecificValueCaps(const Collection& c, hidp::ReportType type,
                                  std::uint16_t usagePage, std::uint16_t linkCollection,
                                  std::uint16_t usage, hidp::ValueCaps* caps,
                                  std::uint16_t& length);
std::uint32_t MaxUsageListLength(const Collection& c, hidp::ReportType type,
                                 std::uint16_t usagePage);
hidp::Status GetUsages(const Collection& c, hidp::ReportType type, std::uint16_t usagePage,
                       std::uint16_t linkCollection, std::uint16_t* usageList,
                       std::uint32_t& usageLength, const std::uint8_t* report,
                       std::uint32_t reportLength);
hidp::Status GetUsageValue(const Collection& c, hidp::ReportType type, std::uint16_t usagePage,
                           std::uint16_t linkCollection, std::uint16_t usage,
                           std::uint32_t& value, const std::uint8_t* report,
                           std::uint32_t reportLength);
hidp::Status GetScaledUsageValue(const Collection& c, hidp::ReportType type,
                                 std::uint16_t usagePage, std::uint16_t linkCollection,
                                 std::uint16_t usage, std::int32_t& value,
                                 const std::uint8_t* report, std::uint32_t reportLength);
hidp::Status SetUsages(const Collection& c, hidp::ReportType type, std::uint16_t usagePage,
                       std::uint16_t linkCollection, std::uint16_t* usageList,
                       std::uint32_t& usageLength, std::uint8_t* report,
                       std::uint32_t reportLength);
hidp::Status SetUsageValue(const Collection& c, hidp::ReportType type, std::uint16_t usagePage,
                           std::uint16_t linkCollection, std::uint16_t usage,
                           std::uint32_t value, std::uint8_t* report, std::uint32_t reportLength);

}  // namespace hiddesc

// The report-parser half of the seam over hiddesc.  A Preparsed handle is a
// key into this backend's own table, so a stale or foreign handle is refused
// with StatusInvalidPreparsedData instead of being dereferenced.
class DescriptorBackend : public hidp::HidPlatform {
public:
    bool FreePreparsedData(hidp::Preparsed preparsed) override;
    hidp::Status GetCaps(hidp::Preparsed preparsed, hidp::Caps& caps) override;
    hidp::Status GetSpecificButtonCaps(hidp::ReportType type, std::uint16_t usagePage,
                                       std::uint16_t linkCollection, std::uint16_t usage,
                                       hidp::ButtonCaps* caps, std::uint16_t& length,
                                       hidp::Preparsed preparsed) override;
    hidp::Status GetSpecificValueCaps(hidp::ReportType type, std::uint16_t usagePage,
                                      std::uint16_t linkCollection, std::uint16_t usage,
                                      hidp::ValueCaps* caps, std::uint16_t& length,
                                      hidp::Preparsed preparsed) override;
    std::uint32_t MaxUsageListLength(hidp::ReportType type, std::uint16_t usagePage,
                                     hidp::Preparsed preparsed) override;
    hidp::Status GetUsages(hidp::ReportType type, std::uint16_t usagePage,
                           std::uint16_t linkCollection, std::uint16_t* usageList,
                           std::uint32_t& usageLength, hidp::Preparsed preparsed,
                           const std::uint8_t* report, std::uint32_t reportLength) override;
    hidp::Status GetUsageValue(hidp::ReportType type, std::uint16_t usagePage,
                               std::uint16_t linkCollection, std::uint16_t usage,
                               std::uint32_t& value, hidp::Preparsed preparsed,
                               const std::uint8_t* report, std::uint32_t reportLength) override;
    hidp::Status GetScaledUsageValue(hidp::ReportType type, std::uint16_t usagePage,
                                     std::uint16_t linkCollection, std::uint16_t usage,
                                     std::int32_t& value, hidp::Preparsed preparsed,
                                     const std::uint8_t* report,
                                     std::uint32_t reportLength) override;
    hidp::Status SetUsages(hidp::ReportType type, std::uint16_t usagePage,
                           std::uint16_t linkCollection, std::uint16_t* usageList,
                           std::uint32_t& usageLength, hidp::Preparsed preparsed,
                           std::uint8_t* report, std::uint32_t reportLength) override;
    hidp::Status SetUsageValue(hidp::ReportType type, std::uint16_t usagePage,
                               std::uint16_t linkCollection, std::uint16_t usage,
                               std::uint32_t value, hidp::Preparsed preparsed,
                               std::uint8_t* report, std::uint32_t reportLength) override;

    // Number of preparsed descriptors handed out and not yet freed.
    std::size_t LivePreparsedCount() const { return live.size(); }

protected:
    // A descriptor's first top-level collection, parsed once and shared by
    // every handle on it (a parsed collection is never changed).  Null: the
    // descriptor was refused.
    using ParsedCollection = std::shared_ptr<const hiddesc::Collection>;

    // Parses `descriptor` (or takes it from the descriptors parsed last).
    ParsedCollection Parse(const std::uint8_t* descriptor, std::size_t size);
    // Hands out `collection` as a new Preparsed handle; None for null.
    hidp::Preparsed HandOut(ParsedCollection collection);
    // Parse, then HandOut.
    hidp::Preparsed MakePreparsed(const std::uint8_t* descriptor, std::size_t size) {
        return HandOut(Parse(descriptor, size));
    }
    // Forgets every handle handed out (they are refused from then on), as a
    // new backend would; keeps the parsed descriptors.
    void ForgetPreparsed() {
        live.clear();
        lastFound = {};
    }

private:
    const hiddesc::Collection* Find(hidp::Preparsed preparsed) const;

    std::map<std::uintptr_t, ParsedCollection> live;
    std::uintptr_t nextKey = 1;
    // The handle found last: a report is decoded by a run of calls on the
    // same one.  Cleared when that handle is freed.
    struct LastFound {
        std::uintptr_t key = 0;
        const hiddesc::Collection* collection = nullptr;
    };
    mutable LastFound lastFound;

    // The descriptors parsed last, so that a device opened again (every
    // search opens each one) is not parsed again.
    struct ParsedDescriptor {
        std::vector<std::uint8_t> bytes;
        ParsedCollection collection;
    };
    static constexpr std::size_t kParsedKept = 8;
    std::deque<ParsedDescriptor> parsed;
};
