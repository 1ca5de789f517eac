// The report-parser half of the HID platform seam over our own parser.
#include "hid/descriptor/descriptor_backend.h"

#include <algorithm>
#include <cstring>

#include "hid/descriptor/collection.h"

// Finds or builds the parsed form of a descriptor. Results are kept together with a copy of their
// bytes, so the same descriptor handed in again gets the same collection without being parsed a
// second time. The result is empty when the descriptor does not parse or holds no collection.
DescriptorBackend::ParsedCollection DescriptorBackend::Parse(const std::uint8_t* descriptor,
                                                             std::size_t size) {
    auto known = std::find_if(parsed.begin(), parsed.end(), [&](const ParsedDescriptor& p) {
        // Sizes are compared first so that memcmp stays within both blocks; two empty descriptors
        // match without calling it, as their pointers may be null.
        return p.bytes.size() == size && (size == 0 || std::memcmp(p.bytes.data(), descriptor, size) == 0);
    });
    if (known != parsed.end()) return known->collection;
    ParsedCollection collection;
    hiddesc::ParseResult result = hiddesc::ParseReportDescriptor(descriptor, size);
    // Only the first top-level collection is used; any others in the descriptor are dropped with
    // result.
    if (result.ok && !result.collections.empty()) collection = std::move(result.collections.front());
    // The oldest entry goes first, and a hit above does not renew an entry's place. Handles
    // already given out keep working, because live holds its own reference to the collection.
    if (parsed.size() == kParsedKept) parsed.pop_front();
    // Failures are stored too, as an empty collection, so a descriptor that does not parse is not
    // tried again while its entry is kept.
    parsed.push_back({std::vector<std::uint8_t>(descriptor, descriptor + size), collection});
    return collection;
}

// Each call makes a new handle, even for a collection that already has one, so every handle has to
// be freed on its own. An empty collection gets None and uses up no key.
hidp::Preparsed DescriptorBackend::HandOut(ParsedCollection collection) {
    if (!collection) return hidp::Preparsed::None;
    // Keys are never reused, so a freed handle stays unknown for good.
    const std::uintptr_t key = nextKey++;
    live.emplace(key, std::move(collection));
    return static_cast<hidp::Preparsed>(key);
}

// Turns a handle into its collection, or null for one that is unknown or freed. Repeated lookups
// of the same handle skip the map through lastFound, which this method updates although it is
// const. The pointer is good only until that handle is freed, so the operations below look it up
// anew on each call.
const hiddesc::Collection* DescriptorBackend::Find(hidp::Preparsed preparsed) const {
    const auto key = static_cast<std::uintptr_t>(preparsed);
    // Key 0 is shut out because a cleared lastFound must not count as a match.
    if (key != 0 && key == lastFound.key) return lastFound.collection;
    const auto it = live.find(key);
    if (it == live.end()) return nullptr;
    lastFound = {key, it->second.get()};
    return lastFound.collection;
}

bool DescriptorBackend::FreePreparsedData(hidp::Preparsed preparsed) {
    const auto key = static_cast<std::uintptr_t>(preparsed);
    // lastFound is cleared before the entry goes; otherwise Find would still return the freed
    // handle's collection.
    if (key == lastFound.key) lastFound = {};
    // False for a handle that is unknown or already freed: freeing one twice gives true, then
    // false.
    return live.erase(key) != 0;
}

// Like the operations below, it resolves the handle first; an unknown one gives an error here and
// leaves caps untouched.
hidp::Status DescriptorBackend::GetCaps(hidp::Preparsed preparsed, hidp::Caps& caps) {
    const hiddesc::Collection* c = Find(preparsed);
    return c ? hiddesc::GetCaps(*c, caps) : hidp::StatusInvalidPreparsedData;
}

hidp::Status DescriptorBackend::GetSpecificButtonCaps(hidp::ReportType type, std::uint16_t usagePage,
                                                      std::uint16_t linkCollection, std::uint16_t usage,
                                                      hidp::ButtonCaps* caps, std::uint16_t& length,
                                                      hidp::Preparsed preparsed) {
    const hiddesc::Collection* c = Find(preparsed);
    if (!c) return hidp::StatusInvalidPreparsedData;
    return hiddesc::GetSpecificButtonCaps(*c, type, usagePage, linkCollection, usage, caps, length);
}

hidp::Status DescriptorBackend::GetSpecificValueCaps(hidp::ReportType type, std::uint16_t usagePage,
                                                     std::uint16_t linkCollection, std::uint16_t usage,
                                                     hidp::ValueCaps* caps, std::uint16_t& length,
                                                     hidp::Preparsed preparsed) {
    const hiddesc::Collection* c = Find(preparsed);
    if (!c) return hidp::StatusInvalidPreparsedData;
    return hiddesc::GetSpecificValueCaps(*c, type, usagePage, linkCollection, usage, caps, length);
}

// There is no status to return here, so an unknown handle gives 0.
std::uint32_t DescriptorBackend::MaxUsageListLength(hidp::ReportType type, std::uint16_t usagePage,
                                                    hidp::Preparsed preparsed) {
    const hiddesc::Collection* c = Find(preparsed);
    return c ? hiddesc::MaxUsageListLength(*c, type, usagePage) : 0;
}

hidp::Status DescriptorBackend::GetUsages(hidp::ReportType type, std::uint16_t usagePage,
                                          std::uint16_t linkCollection, std::uint16_t* usageList,
                                          std::uint32_t& usageLength, hidp::Preparsed preparsed,
                                          const std::uint8_t* report, std::uint32_t reportLength) {
    const hiddesc::Collection* c = Find(preparsed);
    if (!c) return hidp::StatusInvalidPreparsedData;
    return hiddesc::GetUsages(*c, type, usagePage, linkCollection, usageList, usageLength, report, reportLength);
}

hidp::Status DescriptorBackend::GetUsageValue(hidp::ReportType type, std::uint16_t usagePage,
                                              std::uint16_t linkCollection, std::uint16_t usage,
                                              std::uint32_t& value, hidp::Preparsed preparsed,
                                              const std::uint8_t* report, std::uint32_t reportLength) {
    const hiddesc::Collection* c = Find(preparsed);
    if (!c) return hidp::StatusInvalidPreparsedData;
    return hiddesc::GetUsageValue(*c, type, usagePage, linkCollection, usage, value, report, reportLength);
}

hidp::Status DescriptorBackend::GetScaledUsageValue(hidp::ReportType type, std::uint16_t usagePage,
                                                    std::uint16_t linkCollection, std::uint16_t usage,
                                                    std::int32_t& value, hidp::Preparsed preparsed,
                                                    const std::uint8_t* report, std::uint32_t reportLength) {
    const hiddesc::Collection* c = Find(preparsed);
    if (!c) return hidp::StatusInvalidPreparsedData;
    return hiddesc::GetScaledUsageValue(*c, type, usagePage, linkCollection, usage, value, report, reportLength);
}

hidp::Status DescriptorBackend::SetUsages(hidp::ReportType type, std::uint16_t usagePage,
                                          std::uint16_t linkCollection, std::uint16_t* usageList,
                                          std::uint32_t& usageLength, hidp::Preparsed preparsed,
                                          std::uint8_t* report, std::uint32_t reportLength) {
    const hiddesc::Collection* c = Find(preparsed);
    // Stopping here leaves report, usageList and usageLength as the caller passed them.
    if (!c) return hidp::StatusInvalidPreparsedData;
    return hiddesc::SetUsages(*c, type, usagePage, linkCollection, usageList, usageLength, report, reportLength);
}

hidp::Status DescriptorBackend::SetUsageValue(hidp::ReportType type, std::uint16_t usagePage,
                                              std::uint16_t linkCollection, std::uint16_t usage,
                                              std::uint32_t value, hidp::Preparsed preparsed,
                                              std::uint8_t* report, std::uint32_t reportLength) {
    const hiddesc::Collection* c = Find(preparsed);
    if (!c) return hidp::StatusInvalidPreparsedData;
    return hiddesc::SetUsageValue(*c, type, usagePage, linkCollection, usage, value, report, reportLength);
}
