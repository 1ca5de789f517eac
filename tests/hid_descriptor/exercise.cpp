/*
 * Drives the descriptor parser and the report functions with arbitrary bytes and answers whether
 * the result kept its rules. Descriptor parses the input, checks the form of a refusal, and hands
 * each accepted collection to Collection. That one compares the field positions with the report
 * lengths, then fetches the capabilities and uses them to read and write reports. The statuses of
 * these calls are ignored, because damaged descriptors may well give errors; what counts is that
 * no call leaves its buffer.
 */
#include "exercise.h"

#include <algorithm>
#include <vector>

#include "hid/descriptor/collection.h"
#include "hid/descriptor/descriptor_backend.h"

namespace exercise {
namespace {

constexpr std::size_t kMaxCapsTried = 32;  // keeps one run short on huge inputs

bool Collection(const hiddesc::Collection& c) {
    hidp::Caps caps;
    if (hiddesc::GetCaps(c, caps) != hidp::StatusSuccess) return false;
    for (int t = 0; t < 3; ++t) {
        const auto type = static_cast<hidp::ReportType>(t);
        const std::uint32_t length = c.ReportByteLength(type);
        for (const auto& r : c.Records(type)) {
            // Every field lies inside the type's report length.
            if (std::uint64_t(r.bitOffset) + std::uint64_t(r.bitSize) * r.fieldCount > std::uint64_t(length) * 8) {
                // The sum is formed in 64 bits, so that large offsets, sizes and counts cannot
                // wrap around and look as if they fitted.
                return false;
            }
        }
        const std::size_t count = c.Records(type).size();
        // Button and value capabilities are both drawn from these records, so the record count is
        // enough room for either list.
        std::vector<hidp::ButtonCaps> buttons(count);
        std::vector<hidp::ValueCaps> values(count);
        auto nb = static_cast<std::uint16_t>(count), nv = static_cast<std::uint16_t>(count);
        hiddesc::GetSpecificButtonCaps(c, type, 0, 0, 0, buttons.data(), nb);
        hiddesc::GetSpecificValueCaps(c, type, 0, 0, 0, values.data(), nv);
        const std::size_t nButtons = std::min<std::size_t>(nb, kMaxCapsTried);
        const std::size_t nValues = std::min<std::size_t>(nv, kMaxCapsTried);
        // Reports of length 0 have no ID byte, and the writes to report[0] below need one.
        if (length == 0) continue;
        for (std::uint8_t fill : {0x00, 0xFF, 0x5A}) {
            std::vector<std::uint8_t> report(length, fill);
            std::vector<std::uint16_t> usages(64);
            for (std::size_t i = 0; i < nButtons; ++i) {
                // With the ID of the capability in place, the calls get past the ID check and
                // reach the field itself.
                report[0] = buttons[i].reportId;
                std::uint32_t n = std::uint32_t(usages.size());
                hiddesc::GetUsages(c, type, buttons[i].usagePage, 0, usages.data(), n, report.data(), length);
                // Both ends of the range are tried, then a usage that is probably unknown.
                std::uint16_t set[3] = {buttons[i].usageMin, buttons[i].usageMax, 0xFFFF};
                n = 3;
                hiddesc::SetUsages(c, type, buttons[i].usagePage, buttons[i].linkCollection, set, n, report.data(),
                                   length);
            }
            hiddesc::MaxUsageListLength(c, type, 0);
            for (std::size_t i = 0; i < nValues; ++i) {
                report[0] = values[i].reportId;
                for (std::uint16_t usage : {values[i].usageMin, values[i].usageMax}) {
                    std::uint32_t raw = 0;
                    std::int32_t scaled = 0;
                    hiddesc::GetUsageValue(c, type, values[i].usagePage, 0, usage, raw, report.data(), length);
                    hiddesc::GetScaledUsageValue(c, type, values[i].usagePage, 0, usage, scaled, report.data(),
                                                 length);
                    // The complement sets bits above the field width too, which the call has to
                    // cut off.
                    hiddesc::SetUsageValue(c, type, values[i].usagePage, 0, usage, ~raw, report.data(), length);
                }
            }
        }
    }
    return true;
}

}  // namespace

bool Descriptor(const std::uint8_t* data, std::size_t size) {
    const hiddesc::ParseResult r = hiddesc::ParseReportDescriptor(data, size);
    if (!r.ok) return r.collections.empty() && !r.error.empty();
    if (r.collections.empty()) return false;
    for (const auto& c : r.collections) {
        if (!c || !Collection(*c)) return false;
    }
    return true;
}

}  // namespace exercise
