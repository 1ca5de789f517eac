// The HidP_* style queries and report operations over a parsed collection.
#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "hid/descriptor/collection.h"
#include "hid/descriptor/descriptor_backend.h"

namespace hiddesc {
namespace {

using hidp::Status;

// The type may be a number cast by a caller, so it has to be checked before the records or the
// length of that type are looked up.
bool ValidType(hidp::ReportType type) {
    const int t = static_cast<int>(type);
    return t >= 0 && t <= 2;
}

// Bits are numbered from bit 0 of byte 0 upwards; a field's lowest bit is
// its least significant one.
bool FieldInside(const CapRecord& r, std::uint32_t field, std::uint32_t reportLength) {
    // `field` counts from 0, hence the + 1 for its end: field 1 of a 16-bit record at bit 8 ends
    // at bit 40 and needs 5 bytes. Checking a record's last field covers the lower ones as well.
    const std::uint64_t end = std::uint64_t(r.bitOffset) + (std::uint64_t(field) + 1) * r.bitSize;
    return end <= std::uint64_t(reportLength) * 8;
}

// Reads at most the low 32 bits of a field.
std::uint32_t ReadField(const std::uint8_t* report, std::uint32_t bit, std::uint32_t size) {
    // Has no bounds check of its own, so FieldInside must have passed for the field. Bit 12 with
    // size 4 reads the upper half of byte 1.
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < size && i < 32; ++i, ++bit) {
        if (report[bit / 8] & (1u << (bit % 8))) v |= 1u << i;
    }
    return v;
}

// Overwrites the whole field, zeros included, and leaves neighbouring bits alone. Value bits above
// the field size are dropped, so 0x1FF in an 8-bit field stores 0xFF; field bits above 31 become
// 0. The caller checks bounds first, as for ReadField.
void WriteField(std::uint8_t* report, std::uint32_t bit, std::uint32_t size, std::uint32_t value) {
    for (std::uint32_t i = 0; i < size; ++i, ++bit) {
        const bool on = i < 32 && ((value >> i) & 1u);
        const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
        report[bit / 8] = static_cast<std::uint8_t>(on ? (report[bit / 8] | mask) : (report[bit / 8] & ~mask));
    }
}

std::uint32_t FieldStart(const CapRecord& r, std::uint32_t field) { return r.bitOffset + field * r.bitSize; }

// The field value that stands for the first usage of an array item.  When
// the logical range has a value for every usage and no more (keyboards:
// Logical 0..101 over usages 0..101) the values are the logical ones;
// otherwise value 0 means "no usage" and 1 is the first usage.
std::int64_t ArrayValueBase(const CapRecord& r) {
    // Counted in 64 bits, since the span of two 32-bit limits can exceed 32 bits. Logical 0..8
    // over 8 usages has 9 values, one too many, so the base is 1; Logical 1..8 has 8 and gives its
    // own minimum, also 1.
    const std::int64_t logicalCount = std::int64_t(r.info.logicalMax) - r.info.logicalMin + 1;
    if (logicalCount <= std::int64_t(r.arrayUsageTotal)) return r.info.logicalMin;
    return std::max<std::int64_t>(r.info.logicalMin, 1);
}

// Fields of a variable button record that carry a usage: a range shorter
// than the Report Count leaves the surplus fields without one.
std::uint32_t VariableButtonFields(const CapRecord& r) { return std::min<std::uint32_t>(r.fieldCount, r.UsageCount()); }

Status CheckReport(const Collection& c, hidp::ReportType type, const std::uint8_t* report,
                   std::uint32_t reportLength) {
    // The length must equal that of the type's longest report, even when the report in the buffer
    // is a shorter one. Refusing length 0 is what lets callers read report[0] afterwards.
    if (!ValidType(type)) return hidp::StatusInvalidReportType;
    if (report == nullptr || reportLength == 0 || reportLength != c.ReportByteLength(type)) {
        return hidp::StatusInvalidReportLength;
    }
    return hidp::StatusSuccess;
}

// Link collection 0 stands for any collection, so it cannot select only the fields placed directly
// in the top-level one. The usage page has no such wildcard here, unlike in GetSpecificCaps.
bool MatchesPlace(const CapRecord& r, std::uint16_t usagePage, std::uint16_t linkCollection) {
    return r.info.usagePage == usagePage && (linkCollection == 0 || r.info.linkCollection == linkCollection);
}

// A report whose byte 0 is 0 is not tied to one report yet: any report's
// fields may be used (and the Set operations then write the ID).
bool ReportIdFits(const CapRecord& r, std::uint8_t reportId) { return reportId == 0 || r.info.reportId == reportId; }

// The record pointer refers to the collection's own list, so a hit must not outlive the
// collection.
struct ValueHit {
    const CapRecord* record = nullptr;
    std::uint32_t field = 0;
};

// Takes the first record in stored order that has the usage and a field for it, so within one item
// the usage declared last is found first. It skips buttons and refuses fields that end beyond the
// report.
Status FindValue(const Collection& c, hidp::ReportType type, std::uint16_t usagePage,
                 std::uint16_t linkCollection, std::uint16_t usage, std::uint8_t reportId,
                 std::uint32_t reportLength, ValueHit& hit) {
    bool elsewhere = false;
    for (const CapRecord& r : c.Records(type)) {
        if (r.isButton || !MatchesPlace(r, usagePage, linkCollection) || !r.HasUsage(usage)) continue;
        // In a range the distance from the minimum is the field: 0x31 in 0x30..0x32 is field 1. A
        // single usage with several fields yields only the first of them.
        const std::uint32_t field = r.info.isRange ? std::uint32_t(usage - r.info.usageMin) : 0;
        if (field >= r.fieldCount) continue;  // a range longer than its fields: no field for this usage
        if (!ReportIdFits(r, reportId)) {
            // Remembered, not returned at once, because a later record may have the same usage in
            // the report that is in the buffer.
            elsewhere = true;
            continue;
        }
        if (!FieldInside(r, field, reportLength)) return hidp::StatusInternalError;
        hit.record = &r;
        hit.field = field;
        return hidp::StatusSuccess;
    }
    return elsewhere ? hidp::StatusIncompatibleReportId : hidp::StatusUsageNotFound;
}

template <class Out>
Status GetSpecificCaps(const Collection& c, hidp::ReportType type, bool buttons, std::uint16_t usagePage,
                       std::uint16_t linkCollection, std::uint16_t usage, Out* out, std::uint16_t& length) {
    // `length` is cleared here, so a caller that looks only at the length sees no entries.
    if (!ValidType(type)) {
        length = 0;
        return hidp::StatusInvalidReportType;
    }
    // A null buffer counts as capacity 0: the call then copies nothing but still gives the number
    // of matches.
    const std::uint32_t capacity = out ? length : 0;
    std::uint32_t count = 0;
    for (const CapRecord& r : c.Records(type)) {
        if (r.isButton != buttons) continue;
        // 0 means "any" for the usage page, the link collection and the usage alike.
        if (usagePage != 0 && r.info.usagePage != usagePage) continue;
        if (linkCollection != 0 && r.info.linkCollection != linkCollection) continue;
        if (usage != 0 && !r.HasUsage(usage)) continue;
        if (count < capacity) {
            if constexpr (std::is_same_v<Out, hidp::ButtonCaps>) {
                // r.info is a ValueCaps, so only the part that both kinds share can be assigned;
                // the logical and physical limits do not reach a button caller.
                static_cast<hidp::CapsCommon&>(out[count]) = r.info;
            } else {
                out[count] = r.info;
            }
        }
        // Goes on past the capacity, so that `length` tells the size needed. With 5 matches and
        // room for 3, the first 3 are copied, length becomes 5 and the status is
        // StatusBufferTooSmall.
        ++count;
    }
    length = static_cast<std::uint16_t>(count);
    if (count == 0) return hidp::StatusUsageNotFound;
    return count > capacity ? hidp::StatusBufferTooSmall : hidp::StatusSuccess;
}

}  // namespace

// The totals were worked out when the collection was finished, so this only copies and has no way
// to fail.
Status GetCaps(const Collection& c, hidp::Caps& caps) {
    caps = c.caps;
    return hidp::StatusSuccess;
}

Status GetSpecificButtonCaps(const Collection& c, hidp::ReportType type, std::uint16_t usagePage,
                             std::uint16_t linkCollection, std::uint16_t usage, hidp::ButtonCaps* caps,
                             std::uint16_t& length) {
    return GetSpecificCaps(c, type, true, usagePage, linkCollection, usage, caps, length);
}

Status GetSpecificValueCaps(const Collection& c, hidp::ReportType type, std::uint16_t usagePage,
                            std::uint16_t linkCollection, std::uint16_t usage, hidp::ValueCaps* caps,
                            std::uint16_t& length) {
    return GetSpecificCaps(c, type, false, usagePage, linkCollection, usage, caps, length);
}

// Adds up fields, not usages, since each field can report one usage at a time: 8 single-bit
// buttons and a 6-field array give 14. An array with several entries counts its fields once per
// entry, so the result is an upper bound. There is no status to return, so an invalid type gives
// 0.
std::uint32_t MaxUsageListLength(const Collection& c, hidp::ReportType type, std::uint16_t usagePage) {
    if (!ValidType(type)) return 0;
    std::uint32_t total = 0;
    for (const CapRecord& r : c.Records(type)) {
        if (r.isButton && !r.info.isAlias && (usagePage == 0 || r.info.usagePage == usagePage)) total += r.fieldCount;
    }
    return total;
}

// Lists the pressed usages in the stored order of the records. A usage that stands in two array
// fields is listed twice.
Status GetUsages(const Collection& c, hidp::ReportType type, std::uint16_t usagePage,
                 std::uint16_t linkCollection, std::uint16_t* usageList, std::uint32_t& usageLength,
                 const std::uint8_t* report, std::uint32_t reportLength) {
    if (const Status s = CheckReport(c, type, report, reportLength); s != hidp::StatusSuccess) return s;
    const std::uint32_t capacity = usageList ? usageLength : 0;
    std::uint32_t found = 0;
    // Counts also what no longer fits, so that usageLength can return the length needed.
    auto emit = [&](std::uint32_t usage) {
        if (found < capacity) usageList[found] = static_cast<std::uint16_t>(usage);
        ++found;
    };
    bool matched = false, elsewhere = false;
    for (const CapRecord& r : c.Records(type)) {
        if (!r.isButton || !MatchesPlace(r, usagePage, linkCollection)) continue;
        if (!ReportIdFits(r, report[0])) {
            elsewhere = true;
            continue;
        }
        // Set before aliases are skipped: if only alias records match the request, the result is
        // success with no usages, not StatusUsageNotFound.
        matched = true;
        if (r.info.isAlias) continue;  // the preferred usage of the set reports it
        if (r.isArray) {
            if (!FieldInside(r, r.fieldCount - 1, reportLength)) return hidp::StatusInternalError;
            const std::int64_t base = ArrayValueBase(r);
            for (std::uint32_t f = 0; f < r.fieldCount; ++f) {
                const std::uint32_t v = ReadField(report, FieldStart(r, f), r.bitSize);
                // 0 marks an empty array field, even when the logical range starts at 0.
                if (v == 0) continue;
                // The records of one array item read the same fields, and each takes only the
                // values that fall in its own part. With base 1 and entries 1..3 and 5..6, value 4
                // gives index 3 for the first, which is outside, and 4 - 1 - 3 = 0 for the second,
                // so usage 5 is listed once.
                const std::int64_t index = std::int64_t(v) - base - r.arrayFirstIndex;
                if (index >= 0 && index < std::int64_t(r.UsageCount())) emit(r.info.usageMin + std::uint32_t(index));
            }
        } else {
            const std::uint32_t fields = VariableButtonFields(r);
            // Keeps `fields - 1` below from wrapping.
            if (fields == 0) continue;
            if (!FieldInside(r, fields - 1, reportLength)) return hidp::StatusInternalError;
            for (std::uint32_t f = 0; f < fields; ++f) {
                // Field f of a variable item stands for usageMin + f, so one bit each is enough to
                // read.
                if (ReadField(report, FieldStart(r, f), 1)) emit(r.info.usageMin + f);
            }
        }
    }
    // Keeps "the usages are in another report" apart from "the collection has no such buttons",
    // while a matching report with nothing pressed is a success with length 0.
    if (!matched) {
        usageLength = 0;
        return elsewhere ? hidp::StatusIncompatibleReportId : hidp::StatusUsageNotFound;
    }
    usageLength = found;
    return found > capacity ? hidp::StatusBufferTooSmall : hidp::StatusSuccess;
}

// Gives the raw bits without a sign: an 8-bit field that holds -1 is returned as 255.
// GetScaledUsageValue is the one that applies the sign.
Status GetUsageValue(const Collection& c, hidp::ReportType type, std::uint16_t usagePage,
                     std::uint16_t linkCollection, std::uint16_t usage, std::uint32_t& value,
                     const std::uint8_t* report, std::uint32_t reportLength) {
    // Cleared first, so each failure below leaves 0 in it.
    value = 0;
    if (const Status s = CheckReport(c, type, report, reportLength); s != hidp::StatusSuccess) return s;
    ValueHit hit;
    if (const Status s = FindValue(c, type, usagePage, linkCollection, usage, report[0], reportLength, hit);
        s != hidp::StatusSuccess) {
        return s;
    }
    // A wider field does not fit the 32-bit result and is refused instead of being cut to its low
    // bits.
    if (hit.record->bitSize > 32) return hidp::StatusBufferTooSmall;
    value = ReadField(report, FieldStart(*hit.record, hit.field), hit.record->bitSize);
    return hidp::StatusSuccess;
}

// Reads the field, gives it its sign, checks it against the logical range and maps it linearly
// onto the physical range.
Status GetScaledUsageValue(const Collection& c, hidp::ReportType type, std::uint16_t usagePage,
                           std::uint16_t linkCollection, std::uint16_t usage, std::int32_t& value,
                           const std::uint8_t* report, std::uint32_t reportLength) {
    value = 0;
    if (const Status s = CheckReport(c, type, report, reportLength); s != hidp::StatusSuccess) return s;
    ValueHit hit;
    if (const Status s = FindValue(c, type, usagePage, linkCollection, usage, report[0], reportLength, hit);
        s != hidp::StatusSuccess) {
        return s;
    }
    const CapRecord& r = *hit.record;
    if (r.bitSize > 32) return hidp::StatusBufferTooSmall;
    const hidp::ValueCaps& i = r.info;
    if (i.logicalMin > i.logicalMax || i.physicalMin > i.physicalMax) return hidp::StatusBadLogPhyValues;

    const std::uint32_t raw = ReadField(report, FieldStart(r, hit.field), r.bitSize);
    std::int64_t v = raw;
    // A negative logical minimum marks the field as signed. In 8 bits, 0xFF becomes 255 - 256 =
    // -1; with a minimum of 0 it stays 255. 32-bit fields have their own branch.
    if (i.logicalMin < 0 && r.bitSize > 0 && r.bitSize < 32 && (raw >> (r.bitSize - 1)) & 1u) {
        v = std::int64_t(raw) - (std::int64_t(1) << r.bitSize);  // the field is signed
    } else if (i.logicalMin < 0 && r.bitSize == 32) {
        v = static_cast<std::int32_t>(raw);
    }
    // With a logical range of 0..7, a reading of 8 gives StatusNull if the item has a null state
    // and StatusValueOutOfRange if not. `value` stays 0 in both cases.
    if (v < i.logicalMin || v > i.logicalMax) return i.hasNull ? hidp::StatusNull : hidp::StatusValueOutOfRange;
    // Physical limits of 0 and 0 mean that none were declared, and the logical value is then
    // returned unscaled.
    if (i.physicalMin == 0 && i.physicalMax == 0) {
        value = static_cast<std::int32_t>(v);
        return hidp::StatusSuccess;
    }
    // The differences wrap in 32 bits, as the platform computes them; the
    // product of two such differences fits in 64 bits.
    const std::uint32_t logicalSpan = std::uint32_t(i.logicalMax) - std::uint32_t(i.logicalMin);
    // Equal logical limits pass the order check above, so the division below needs this one.
    if (logicalSpan == 0) return hidp::StatusBadLogPhyValues;
    const std::uint32_t physicalSpan = std::uint32_t(i.physicalMax) - std::uint32_t(i.physicalMin);
    const std::uint32_t offset = std::uint32_t(v) - std::uint32_t(i.logicalMin);
    // Logical -127..127 onto physical -1270..1270: v = -1 has offset 126, 126 * 2540 / 254 = 1260,
    // and the result is -10. The offset is not negative, so the division rounds towards the
    // physical minimum.
    const std::uint64_t scaled = std::uint64_t(offset) * physicalSpan / logicalSpan;
    value = static_cast<std::int32_t>(std::uint32_t(i.physicalMin) + std::uint32_t(scaled));
    return hidp::StatusSuccess;
}

// Switches usages on one after the other and never switches any off, so earlier contents of the
// report stay. If one fails, those before it remain set and usageLength gives the index of the
// failing one.
Status SetUsages(const Collection& c, hidp::ReportType type, std::uint16_t usagePage,
                 std::uint16_t linkCollection, std::uint16_t* usageList, std::uint32_t& usageLength,
                 std::uint8_t* report, std::uint32_t reportLength) {
    if (const Status s = CheckReport(c, type, report, reportLength); s != hidp::StatusSuccess) return s;
    if (usageList == nullptr && usageLength != 0) return hidp::StatusInternalError;
    for (std::uint32_t n = 0; n < usageLength; ++n) {
        const std::uint16_t usage = usageList[n];
        if (usage == 0) continue;  // an empty slot of the list
        const CapRecord* hit = nullptr;
        bool elsewhere = false;
        for (const CapRecord& r : c.Records(type)) {
            if (!r.isButton || !MatchesPlace(r, usagePage, linkCollection) || !r.HasUsage(usage)) continue;
            // A range can name more usages than it has fields. Such a usage is passed over here,
            // so that another record may still take it.
            if (!r.isArray && std::uint32_t(usage - r.info.usageMin) >= VariableButtonFields(r)) continue;
            // report[0] is read anew for each usage. Once the first usage has written its ID, a
            // later one that exists only in another report fails with StatusIncompatibleReportId.
            if (!ReportIdFits(r, report[0])) {
                elsewhere = true;
                continue;
            }
            hit = &r;
            break;
        }
        Status failure = hidp::StatusSuccess;
        if (hit == nullptr) {
            failure = elsewhere ? hidp::StatusIncompatibleReportId : hidp::StatusUsageNotFound;
        } else if (!FieldInside(*hit, hit->fieldCount - 1, reportLength)) {
            failure = hidp::StatusInternalError;
        } else if (!hit->isArray) {
            WriteField(report, FieldStart(*hit, usage - hit->info.usageMin), 1, 1);
        } else {
            // The reverse of the index computed in GetUsages: with base 1 and an entry 5..6 at
            // position 3, usage 6 is stored as 1 + 3 + 1 = 5.
            const std::int64_t v = ArrayValueBase(*hit) + hit->arrayFirstIndex + (usage - hit->info.usageMin);
            const std::int64_t limit = hit->bitSize >= 32 ? std::int64_t(0xFFFFFFFF) : (std::int64_t(1) << hit->bitSize) - 1;
            // 0 would read back as an empty field, and a number above the limit, 255 for 8 bits,
            // would be cut to another usage's value.
            if (v <= 0 || v > limit) {
                failure = hidp::StatusValueOutOfRange;
            } else {
                // Takes the first empty field. The list is not searched for the usage itself, so
                // setting it twice uses two fields; when none is empty the status is
                // StatusBufferTooSmall.
                std::uint32_t f = 0;
                while (f < hit->fieldCount && ReadField(report, FieldStart(*hit, f), hit->bitSize) != 0) ++f;
                if (f == hit->fieldCount) {
                    failure = hidp::StatusBufferTooSmall;
                } else {
                    WriteField(report, FieldStart(*hit, f), hit->bitSize, static_cast<std::uint32_t>(v));
                }
            }
        }
        if (failure != hidp::StatusSuccess) {
            usageLength = n;  // the index of the usage that failed
            return failure;
        }
        // Written only after a usage was set, so a failure on the first one leaves byte 0 as it
        // was.
        if (report[0] == 0) report[0] = hit->info.reportId;
    }
    return hidp::StatusSuccess;
}

// Stores the value as given, without comparing it to the logical range; bits that do not fit the
// field are dropped.
Status SetUsageValue(const Collection& c, hidp::ReportType type, std::uint16_t usagePage,
                     std::uint16_t linkCollection, std::uint16_t usage, std::uint32_t value,
                     std::uint8_t* report, std::uint32_t reportLength) {
    if (const Status s = CheckReport(c, type, report, reportLength); s != hidp::StatusSuccess) return s;
    ValueHit hit;
    if (const Status s = FindValue(c, type, usagePage, linkCollection, usage, report[0], reportLength, hit);
        s != hidp::StatusSuccess) {
        return s;
    }
    if (hit.record->bitSize > 32) return hidp::StatusBufferTooSmall;
    WriteField(report, FieldStart(*hit.record, hit.field), hit.record->bitSize, value);
    // Ties the report to the field's ID, so that later calls on this buffer accept only fields of
    // the same report.
    if (report[0] == 0) report[0] = hit.record->info.reportId;
    return hidp::StatusSuccess;
}

}  // namespace hiddesc
