// Report descriptor parsing: items, global and local state, top-level
// collections, and the capability records the platform's parser derives
// from each main item.
//
// Layout rules that decide the records (all observed on the platform):
//  - data starts at bit 8 of every report; byte 0 is the report ID even when
//    the collection uses none, and a report type's byte length counts it;
//  - a variable item with usage entries u1..un and Report Count C gives one
//    record per entry, stored last entry first; the fields are laid out in
//    descriptor order, the last entry takes all remaining fields and entries
//    beyond the fields are dropped;
//  - an array item gives one record per entry, stored last first, all sharing
//    the item's fields;
//  - Constant items without usages are padding; Constant arrays, Constant
//    items whose only usage is 0 and items with Report Count 0 give no
//    listed record;
//  - data indexes count up per report type in stored order for variable
//    items and in descriptor order for arrays;
//  - global items keep their values from one top-level collection into the
//    next.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "hid/descriptor/collection.h"
#include "hid/descriptor/descriptor_backend.h"

namespace hiddesc {
namespace {

// A report, ID byte included, must fit in 65535 bytes.
constexpr std::uint64_t kMaxReportBits = 65535u * 8u;
// Upper bound for whatever the records keep in 16 bits: data indexes, collection numbers, record
// counts, Report Size and Report Count.
constexpr std::uint32_t kMaxIndex = 0xFFFF;

// Values of bits 2 and 3 of an item's prefix byte. The fourth value, 3, is reserved and Item
// refuses it.
enum ItemType : std::uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };

// A usage or usage range as declared. page means nothing until ResolveEntries has run, unless
// explicitPage is set. For a single usage min equals max; isRange stays true even for a range that
// covers one usage.
struct UsageRef {
    std::uint16_t page = 0;
    bool explicitPage = false;  // from a 4-byte usage
    std::uint16_t min = 0;
    std::uint16_t max = 0;
    bool isRange = false;
};

// One usage entry of a main item: a Usage, a Usage Minimum/Maximum pair, or
// a delimited set of aliases (the first one declared is the preferred one).
struct UsageEntry {
    // Holds at least one element once the entry is in Locals::entries, since Size and ReportItem
    // call front() without checking.
    std::vector<UsageRef> aliases;
    // Number of usages in the preferred alias: 1..8 gives 8. It is computed in 32 bits because
    // 0..65535 gives 65536.
    std::uint32_t Size() const { return std::uint32_t(aliases.front().max) - aliases.front().min + 1; }
};

// State that lasts until a later global item changes it. Push and Pop copy the struct whole, so a
// field added here is saved and restored with the others.
struct Globals {
    std::uint16_t usagePage = 0;
    std::int32_t logicalMin = 0, logicalMax = 0;
    std::int32_t physicalMin = 0, physicalMax = 0;
    std::uint32_t unitExp = 0, unit = 0;
    std::uint32_t reportSize = 0, reportCount = 0;
    std::uint8_t reportId = 0;
};

// State gathered for the next main item. MainItem replaces it with a fresh one after handling that
// item.
struct Locals {
    std::vector<UsageEntry> entries;
    // Optional, so that a declared minimum of 0 differs from none declared. The sizes are kept
    // because only a 4-byte usage carries its own page.
    std::optional<std::uint32_t> pendingMin, pendingMax;  // raw item data with its size
    std::uint8_t pendingMinSize = 0, pendingMaxSize = 0;
    bool inDelimiter = false;
    UsageEntry delimited;
    std::optional<std::uint16_t> stringIndex, stringMin, stringMax;
    std::optional<std::uint16_t> designatorIndex, designatorMin, designatorMax;
};

// Widens item data by its encoded size, so the same number reads differently: one byte FF is -1,
// two bytes FF 00 are 255. An item without data gives 0.
std::int32_t SignExtend(std::uint32_t v, std::size_t size) {
    switch (size) {
    case 1: return static_cast<std::int8_t>(v);
    case 2: return static_cast<std::int16_t>(v);
    case 4: return static_cast<std::int32_t>(v);
    default: return 0;
    }
}

// Splits a 4-byte usage into page and usage: 0x00090001 is page 9, usage 1. Shorter data leaves
// the page to ResolveEntries.
UsageRef MakeUsage(std::uint32_t data, std::size_t size) {
    UsageRef u;
    u.min = u.max = static_cast<std::uint16_t>(data & 0xFFFF);
    if (size == 4) {
        u.page = static_cast<std::uint16_t>(data >> 16);
        u.explicitPage = true;
    }
    return u;
}

// Parser for a single descriptor. Run cuts the bytes into items, Item sends each to its handler,
// and the handlers build `current` until its outermost End Collection moves it into `result`. A
// handler that returns false has called Fail, and Run stops there.
class Parser {
public:
    ParseResult Run(const std::uint8_t* data, std::size_t size);

private:
    // Returns false in each case, so a handler can write `return Fail(...)`. The first message is
    // kept, as later ones would only be consequences of it.
    bool Fail(std::string message) {
        if (!error.empty()) return false;
        error = std::move(message);
        if (itemStart != kAtEnd) error += " (item at byte " + std::to_string(itemStart) + ")";
        return false;
    }
    bool Item(std::uint8_t type, std::uint8_t tag, std::uint32_t value, std::size_t size);
    bool MainItem(std::uint8_t tag, std::uint32_t value);
    bool GlobalItem(std::uint8_t tag, std::uint32_t value, std::size_t size);
    bool LocalItem(std::uint8_t tag, std::uint32_t value, std::size_t size);
    bool TakePendingRange();
    bool ResolveEntries(std::vector<UsageEntry>& out);
    bool OpenCollection(std::uint8_t collectionType);
    bool CloseCollection();
    bool ReportItem(hidp::ReportType type, std::uint32_t value);
    bool AddRecord(hidp::ReportType type, CapRecord record);
    bool TakeDataIndexes(hidp::ReportType type, std::uint32_t count, std::uint16_t& first);
    void FinishCollection();

    static constexpr std::size_t kAtEnd = ~std::size_t(0);
    std::size_t itemStart = 0;  // where the item being parsed starts, or kAtEnd
    std::string error;
    Globals globals;
    // Belongs to the whole descriptor, not to a collection: a Push in one top-level collection can
    // be popped in the next.
    std::vector<Globals> globalStack;
    Locals locals;
    ParseResult result;

    // The top-level collection being built.
    std::shared_ptr<Collection> current;
    // Path of indexes into current->nodes, from the top-level collection to the innermost open
    // one. Empty means no collection is open, and then `current` is null.
    std::vector<std::uint16_t> openNodes;
    // Data bits used so far, by report type and report ID, without the 8 bits of the ID byte. A
    // descriptor may leave a report ID and come back to it; its fields then go on where they
    // stopped.
    std::array<std::array<std::uint32_t, 256>, 3> reportBits{};
    // Tells a report that was declared with no data bits, which is still one byte long, from one
    // that was never declared.
    std::array<std::array<bool, 256>, 3> reportSeen{};
    // First free data index of each report type, over the report IDs together.
    std::array<std::uint32_t, 3> nextDataIndex{};
};

ParseResult Parser::Run(const std::uint8_t* data, std::size_t size) {
    result = ParseResult{};
    // A null pointer with size 0 passes here and is refused below for having no top-level
    // collection.
    if (data == nullptr && size != 0) {
        result.error = "no descriptor data";
        return result;
    }
    std::size_t pos = 0;
    bool good = true;
    while (good && pos < size) {
        // Set before anything is read, so that Fail names the offset of the prefix byte and not of
        // the data after it.
        itemStart = pos;
        const std::uint8_t prefix = data[pos];
        if (prefix == 0xFE) {
            // Long item: size byte, tag byte, data.  None is defined; skip it.
            if (size - pos < 3) {
                good = Fail("truncated long item");
                break;
            }
            const std::size_t dataSize = data[pos + 1];
            // Written as a subtraction from what is left, which the check above keeps from
            // wrapping; adding dataSize to pos first would need its own overflow check.
            if (size - pos - 3 < dataSize) {
                good = Fail("truncated long item");
                break;
            }
            // Three header bytes plus the data: FE 02 10 AA BB moves pos on by 5.
            pos += 3 + dataSize;
            continue;
        }
        // The low two bits give the data size, where code 3 stands for 4 bytes. In 75 08 the
        // prefix 0x75 splits into size 1, type 1 (global) and tag 7, so this sets Report Size to
        // 8.
        const std::size_t itemSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (size - pos - 1 < itemSize) {
            good = Fail("truncated item");
            break;
        }
        std::uint32_t value = 0;
        // Item data is little-endian: the bytes 01 02 give 0x0201. The value is left unsigned
        // here, and the handlers that need a sign extend it by itemSize.
        for (std::size_t i = 0; i < itemSize; ++i) value |= std::uint32_t(data[pos + 1 + i]) << (8 * i);
        pos += 1 + itemSize;
        good = Item(static_cast<std::uint8_t>((prefix >> 2) & 3), static_cast<std::uint8_t>(prefix >> 4),
                    value, itemSize);
    }
    // The checks below concern the descriptor as a whole, so their messages carry no item offset.
    itemStart = kAtEnd;
    if (good && !openNodes.empty()) {
        good = Fail("collection not closed at the end of the descriptor");
    }
    if (good && result.collections.empty()) {
        good = Fail("no top-level collection");
    }
    if (!good) {
        // Collections that were completed before the error are dropped too: a caller gets the
        // whole descriptor or nothing.
        result.collections.clear();
        result.ok = false;
        result.error = error;
        return result;
    }
    result.ok = true;
    return std::move(result);
}

bool Parser::Item(std::uint8_t type, std::uint8_t tag, std::uint32_t value, std::size_t size) {
    switch (type) {
    case kMain: return MainItem(tag, value);
    case kGlobal: return GlobalItem(tag, value, size);
    case kLocal: return LocalItem(tag, value, size);
    default: return Fail("reserved item type");
    }
}

// Stores the value for later main items. Only the logical and physical limits are signed and need
// the data size.
bool Parser::GlobalItem(std::uint8_t tag, std::uint32_t value, std::size_t size) {
    switch (tag) {
    // Takes effect at the next main item, not at the next usage, because ResolveEntries applies
    // the page.
    case 0: globals.usagePage = static_cast<std::uint16_t>(value); break;
    case 1: globals.logicalMin = SignExtend(value, size); break;
    case 2: globals.logicalMax = SignExtend(value, size); break;
    case 3: globals.physicalMin = SignExtend(value, size); break;
    case 4: globals.physicalMax = SignExtend(value, size); break;
    case 5: globals.unitExp = value; break;
    case 6: globals.unit = value; break;
    case 7: globals.reportSize = value; break;
    case 8:
        // 0 is refused because globals.reportId uses it for "no report ID declared"; above 255 it
        // would not fit the ID byte or the per-ID tables.
        if (value == 0 || value > 255) return Fail("Report ID " + std::to_string(value) + " out of 1..255");
        globals.reportId = static_cast<std::uint8_t>(value);
        break;
    // Stored unchecked, like Report Size. ReportItem checks both, so a large value that is
    // replaced before a main item does no harm.
    case 9: globals.reportCount = value; break;
    case 10:
        // Push/Pop: each push costs one descriptor byte, so the stack stays
        // within the descriptor's size.
        globalStack.push_back(globals);
        break;
    case 11:
        // Pop brings back the complete saved state, the report ID included, so the fields after it
        // may belong to another report.
        if (globalStack.empty()) return Fail("Pop without Push");
        globals = globalStack.back();
        globalStack.pop_back();
        break;
    default: break;  // reserved global items carry nothing we use
    }
    return true;
}

// Collects usages, strings and designators for the next main item. Their order of declaration
// matters for usages; of several single string or designator indexes, the last one stays.
bool Parser::LocalItem(std::uint8_t tag, std::uint32_t value, std::size_t size) {
    const auto u16 = static_cast<std::uint16_t>(value);
    switch (tag) {
    case 0: {
        UsageEntry* target = nullptr;
        // Inside a delimiter each usage is one more alias of the same entry; outside, each usage
        // starts an entry of its own.
        if (locals.inDelimiter) {
            target = &locals.delimited;
        } else {
            locals.entries.emplace_back();
            target = &locals.entries.back();
        }
        target->aliases.push_back(MakeUsage(value, size));
        break;
    }
    case 1:
        // The minimum and the maximum each try to complete the pair, so either may come first.
        locals.pendingMin = value;
        locals.pendingMinSize = static_cast<std::uint8_t>(size);
        return TakePendingRange();
    case 2:
        locals.pendingMax = value;
        locals.pendingMaxSize = static_cast<std::uint8_t>(size);
        return TakePendingRange();
    case 3: locals.designatorIndex = u16; break;
    case 4: locals.designatorMin = u16; break;
    case 5: locals.designatorMax = u16; break;
    case 7: locals.stringIndex = u16; break;
    case 8: locals.stringMin = u16; break;
    case 9: locals.stringMax = u16; break;
    case 10:
        if (value == 1) {
            if (locals.inDelimiter) return Fail("nested delimiter");
            locals.inDelimiter = true;
            locals.delimited = UsageEntry{};
        } else if (value == 0) {
            if (!locals.inDelimiter) return Fail("delimiter closed without open");
            locals.inDelimiter = false;
            // A delimiter pair with nothing between adds no entry, which keeps the rule that an
            // entry has at least one alias.
            if (!locals.delimited.aliases.empty()) locals.entries.push_back(std::move(locals.delimited));
            locals.delimited = UsageEntry{};
        } else {
            return Fail("delimiter value " + std::to_string(value));
        }
        break;
    default: break;  // reserved local items carry nothing we use
    }
    return true;
}

// A Usage Minimum and a Usage Maximum, in either order, make one range entry.
bool Parser::TakePendingRange() {
    // Half a pair is no error yet. ResolveEntries refuses it if the other half has not come by the
    // main item.
    if (!locals.pendingMin || !locals.pendingMax) return true;
    UsageRef r = MakeUsage(*locals.pendingMin, locals.pendingMinSize);
    const UsageRef maxRef = MakeUsage(*locals.pendingMax, locals.pendingMaxSize);
    r.max = maxRef.min;
    r.isRange = true;
    // One 4-byte half is enough to give the range its page. If both halves carry one, the page of
    // the minimum is used.
    if (!r.explicitPage && maxRef.explicitPage) {
        r.page = maxRef.page;
        r.explicitPage = true;
    }
    // Cleared so that the next Usage Minimum starts a new pair instead of being joined to this
    // maximum.
    locals.pendingMin.reset();
    locals.pendingMax.reset();
    // Size subtracts min from max without a sign, so a reversed range must not get into an entry.
    if (r.max < r.min) return Fail("Usage Maximum below Usage Minimum");
    if (locals.inDelimiter) {
        locals.delimited.aliases.push_back(r);
    } else {
        locals.entries.emplace_back();
        locals.entries.back().aliases.push_back(r);
    }
    return true;
}

// The usage entries of the main item being processed, with the current
// Usage Page applied to usages declared without one.
bool Parser::ResolveEntries(std::vector<UsageEntry>& out) {
    if (locals.inDelimiter) return Fail("delimiter still open at a main item");
    if (locals.pendingMin || locals.pendingMax) return Fail("Usage Minimum without Usage Maximum or the reverse");
    // This empties locals.entries, so it can be called once per main item. The string and
    // designator fields stay in place for ReportItem.
    out = std::move(locals.entries);
    for (auto& e : out) {
        for (auto& a : e.aliases) {
            // The page is the one current at the main item: a Usage Page that comes after a Usage
            // but before the main item still applies to that usage.
            if (!a.explicitPage) a.page = globals.usagePage;
        }
    }
    return true;
}

bool Parser::MainItem(std::uint8_t tag, std::uint32_t value) {
    bool ok = true;
    switch (tag) {
    case 8: ok = ReportItem(hidp::ReportType::Input, value); break;
    case 9: ok = ReportItem(hidp::ReportType::Output, value); break;
    case 11: ok = ReportItem(hidp::ReportType::Feature, value); break;
    case 10: ok = OpenCollection(static_cast<std::uint8_t>(value)); break;
    case 12: ok = CloseCollection(); break;
    default: return Fail("unknown main item tag " + std::to_string(tag));
    }
    locals = Locals{};  // local items apply to one main item only
    return ok;
}

// Adds a node to the link collection tree. Only the first usage entry names the collection, by its
// preferred alias; further entries are ignored. Without a usage the node still gets the current
// Usage Page.
bool Parser::OpenCollection(std::uint8_t collectionType) {
    std::vector<UsageEntry> entries;
    if (!ResolveEntries(entries)) return false;
    LinkNode node;
    node.collectionType = collectionType;
    node.usagePage = globals.usagePage;
    if (!entries.empty()) {
        node.usage = entries.front().aliases.front().min;
        node.usagePage = entries.front().aliases.front().page;
    }
    // A new top-level collection starts its bit offsets, reports and data indexes from nothing,
    // while globals and globalStack are left as they are. Its own node is number 0.
    if (openNodes.empty()) {
        current = std::make_shared<Collection>();
        reportBits = {};
        reportSeen = {};
        nextDataIndex = {};
        current->nodes.push_back(node);
        openNodes.push_back(0);
        return true;
    }
    if (current->nodes.size() >= kMaxIndex) return Fail("too many collections");
    const auto index = static_cast<std::uint16_t>(current->nodes.size());
    // This reference points into the vector that push_back below may reallocate, so the parent
    // must be updated before the new node is added.
    LinkNode& parent = current->nodes[openNodes.back()];
    node.parent = openNodes.back();
    node.nextSibling = parent.firstChild;  // children are chained newest first
    parent.firstChild = index;
    // With children 1 and then 2 under one parent, firstChild ends as 2 and node 2 has 1 as its
    // nextSibling.
    ++parent.numberOfChildren;
    current->nodes.push_back(node);
    openNodes.push_back(index);
    return true;
}

// Closes the innermost collection. Closing the outermost one totals the capabilities and hands the
// collection over to the result.
bool Parser::CloseCollection() {
    if (openNodes.empty()) return Fail("End Collection without Collection");
    openNodes.pop_back();
    if (openNodes.empty()) FinishCollection();
    return true;
}

// Reserves `count` consecutive data indexes and returns the first. A range needs them consecutive
// because its record stores only the lowest and the highest.
bool Parser::TakeDataIndexes(hidp::ReportType type, std::uint32_t count, std::uint16_t& first) {
    std::uint32_t& next = nextDataIndex[static_cast<std::size_t>(type)];
    // `next` never passes 65535, so the subtraction cannot wrap. With next at 65530, 5 more are
    // accepted and 6 are refused.
    if (count > kMaxIndex - next) return Fail("more than 65535 data indexes in one report type");
    first = static_cast<std::uint16_t>(next);
    next += count;
    return true;
}

// Appends to the stored order that callers see. The limit keeps the 16-bit capability counts, here
// and in GetSpecificCaps, from being cut.
bool Parser::AddRecord(hidp::ReportType type, CapRecord record) {
    auto& list = current->records[static_cast<std::size_t>(type)];
    if (list.size() >= kMaxIndex) return Fail("more than 65535 capabilities in one report type");
    list.push_back(std::move(record));
    return true;
}

// Turns an Input, Output or Feature item into records. It first reserves the item's bits in the
// report, then decides whether anything is listed, then fills the parts common to the item's
// records in `base`, and last spreads usages and fields over the records.
bool Parser::ReportItem(hidp::ReportType type, std::uint32_t value) {
    if (openNodes.empty()) return Fail("main item outside any collection");
    std::vector<UsageEntry> entries;
    if (!ResolveEntries(entries)) return false;
    const std::uint32_t size = globals.reportSize;
    const std::uint32_t count = globals.reportCount;
    // Checked before use because bitSize and fieldCount are 16-bit, and the casts below would cut
    // a larger number without notice.
    if (size > kMaxIndex) return Fail("Report Size " + std::to_string(size) + " too large");
    if (count > kMaxIndex) return Fail("Report Count " + std::to_string(count) + " too large");

    const auto t = static_cast<std::size_t>(type);
    std::uint32_t& bits = reportBits[t][globals.reportId];
    const std::uint64_t itemBits = std::uint64_t(size) * count;
    // The sum is made in 64 bits so that it cannot wrap past the limit. The 8 bits taken off are
    // the ID byte.
    if (bits + itemBits > kMaxReportBits - 8) return Fail("report longer than 65535 bytes");
    // Done before the early returns below: padding and items with Report Count 0 also make the
    // report exist and count in its length.
    reportSeen[t][globals.reportId] = true;
    // Fields follow each other without alignment. Three 1-bit buttons, 5 bits of padding and an
    // 8-bit axis start at bits 8, 11 and 16, so the padding has to be added to `bits` although it
    // gives no record.
    const std::uint32_t itemOffset = 8 + bits;
    bits += static_cast<std::uint32_t>(itemBits);

    const bool isConstant = value & 0x01;
    const bool isVariable = value & 0x02;
    if (isConstant && entries.empty()) return true;  // padding
    // With this return each record has at least one field, which the `fieldCount - 1` in the
    // report operations relies on.
    if (count == 0) return true;
    if (isConstant && !isVariable) return true;
    if (isConstant && entries.size() == 1 && entries[0].aliases.size() == 1 &&
        !entries[0].aliases[0].isRange && entries[0].aliases[0].min == 0) {
        return true;
    }
    if (entries.empty()) {
        // A data item without usages reads as one with Usage 0.
        UsageEntry e;
        // The page is filled in by hand, since ResolveEntries has already run and will not see
        // this entry.
        e.aliases.push_back(UsageRef{globals.usagePage, false, 0, 0, false});
        entries.push_back(e);
    }

    const std::uint16_t link = openNodes.back();
    const LinkNode& node = current->nodes[link];
    CapRecord base;
    // An array is a button item whatever its field size, because its fields hold the numbers of
    // pressed usages. A variable item is a button only with 1-bit fields.
    base.isButton = size == 1 || !isVariable;
    base.isArray = !isVariable;
    base.isConstant = isConstant;
    base.bitSize = static_cast<std::uint16_t>(size);
    hidp::ValueCaps& info = base.info;
    info.reportId = globals.reportId;
    info.bitField = static_cast<std::uint16_t>(value);
    info.linkCollection = link;
    info.linkUsage = node.usage;
    info.linkUsagePage = node.usagePage;
    info.isAbsolute = !(value & 0x04);
    // Bit 6 of the item data is Null State. GetScaledUsageValue uses it to choose the status for a
    // value outside the logical range.
    info.hasNull = value & 0x40;
    info.bitSize = static_cast<std::uint16_t>(size);
    // Buttons keep the defaults for units and physical limits, even when the globals hold values
    // left by an earlier item.
    if (!base.isButton) {
        info.units = globals.unit;
        info.unitsExp = globals.unitExp;
        info.logicalMin = globals.logicalMin;
        info.logicalMax = globals.logicalMax;
        info.physicalMin = globals.physicalMin;
        info.physicalMax = globals.physicalMax;
    } else if (base.isArray) {
        // Variable 1-bit buttons do not keep their 0..1 range; arrays need it.
        info.logicalMin = globals.logicalMin;
        info.logicalMax = globals.logicalMax;
    }
    // A range needs both ends and then wins over a single index. One end alone is ignored, unlike
    // half a usage range, which is an error.
    if (locals.stringMin && locals.stringMax) {
        info.isStringRange = true;
        info.stringMin = *locals.stringMin;
        info.stringMax = *locals.stringMax;
    } else if (locals.stringIndex) {
        info.stringMin = info.stringMax = *locals.stringIndex;
    }
    if (locals.designatorMin && locals.designatorMax) {
        info.isDesignatorRange = true;
        info.designatorMin = *locals.designatorMin;
        info.designatorMax = *locals.designatorMax;
    } else if (locals.designatorIndex) {
        info.designatorMin = info.designatorMax = *locals.designatorIndex;
    }

    // Fills in one record per alias of an entry, preferred alias stored last.
    auto addEntry = [&](const UsageEntry& e, std::uint16_t firstIndex, std::uint32_t firstField,
                        std::uint32_t fields, bool lastOfItem) {
        // The index is tested and then lowered, so the loop runs from size - 1 down to 0 without
        // an unsigned wrap.
        for (std::size_t k = e.aliases.size(); k-- > 0;) {
            const UsageRef& u = e.aliases[k];
            CapRecord r = base;
            r.info.usagePage = u.page;
            r.info.isRange = u.isRange;
            r.info.usageMin = u.min;
            r.info.usageMax = u.max;
            // Set on the others so that GetUsages and MaxUsageListLength count a set of aliases
            // once.
            r.info.isAlias = k != 0;
            r.info.dataIndexMin = firstIndex;
            // Size is that of the preferred alias, since the aliases share its indexes. Usages
            // 1..8 with first index 4 get 4..11.
            r.info.dataIndexMax = static_cast<std::uint16_t>(firstIndex + (u.isRange ? e.Size() - 1 : 0));
            r.bitOffset = itemOffset + firstField * size;
            r.fieldCount = static_cast<std::uint16_t>(fields);
            // In a value range each usage has one field, so the reported count is 1 while
            // fieldCount keeps the real number: usages 0x30..0x31 with Report Count 2 report 1 and
            // hold 2 fields.
            r.info.reportCount = (!r.isButton && u.isRange) ? 1 : r.fieldCount;
            // True on the records of an array item except the last one stored, which is the
            // preferred alias of the first entry.
            r.continuesArray = base.isArray && !(lastOfItem && k == 0);
            if (!AddRecord(type, std::move(r))) return false;
        }
        return true;
    };

    // Each entry of an array can appear in any of the fields, so the records all get field 0 and
    // the full count. They differ in where their usages stand in the item's list.
    if (base.isArray) {
        std::uint32_t total = 0;
        for (const auto& e : entries) total += e.Size();
        std::uint16_t firstIndex = 0;
        if (!TakeDataIndexes(type, total, firstIndex)) return false;
        // Walks back from the end. Entries 1..3 and 5..6 make a total of 5: 5..6 is stored first
        // with position 3, then 1..3 with position 0. The data indexes therefore rise in
        // descriptor order although the records are stored in reverse.
        std::uint32_t position = total;
        for (std::size_t i = entries.size(); i-- > 0;) {
            position -= entries[i].Size();
            base.arrayFirstIndex = position;
            base.arrayUsageTotal = total;
            if (!addEntry(entries[i], static_cast<std::uint16_t>(firstIndex + position), 0, count, i == 0)) {
                return false;
            }
        }
        return true;
    }

    struct Placed {
        std::size_t entry;
        std::uint32_t firstField, fields;
    };
    // Fields must be dealt out in descriptor order but records stored in reverse, so the placement
    // is worked out first and walked backwards afterwards.
    std::vector<Placed> placed;
    std::uint32_t remaining = count;
    for (std::size_t i = 0; i < entries.size() && remaining > 0; ++i) {
        // Three single usages with Report Count 2 get fields 0 and 1, and the third gets none. Two
        // single usages with Report Count 4 get one field and three.
        const std::uint32_t take = i + 1 == entries.size() ? remaining : std::min(entries[i].Size(), remaining);
        placed.push_back(Placed{i, count - remaining, take});
        remaining -= take;
    }
    for (auto p = placed.rbegin(); p != placed.rend(); ++p) {
        const UsageEntry& e = entries[p->entry];
        std::uint16_t firstIndex = 0;
        // Indexes are taken in stored order, so the last usage gets the lowest one. A range takes
        // an index for each of its usages, even when it has fewer fields.
        if (!TakeDataIndexes(type, e.Size(), firstIndex)) return false;
        if (!addEntry(e, firstIndex, p->firstField, p->fields, false)) return false;
    }
    return true;
}

// Works out the totals from the finished records. It must run after the last main item, as the
// collection is not changed once it is in the result.
void Parser::FinishCollection() {
    Collection& c = *current;
    c.caps.usage = c.nodes[0].usage;
    c.caps.usagePage = c.nodes[0].usagePage;
    c.caps.numberLinkCollectionNodes = static_cast<std::uint16_t>(c.nodes.size());
    // The order in these four tables has to follow the numeric values of hidp::ReportType, by
    // which records, reportBits and reportSeen are indexed.
    std::uint16_t* lengths[3] = {&c.caps.inputReportByteLength, &c.caps.outputReportByteLength,
                                 &c.caps.featureReportByteLength};
    std::uint16_t* buttons[3] = {&c.caps.numberInputButtonCaps, &c.caps.numberOutputButtonCaps,
                                 &c.caps.numberFeatureButtonCaps};
    std::uint16_t* values[3] = {&c.caps.numberInputValueCaps, &c.caps.numberOutputValueCaps,
                                &c.caps.numberFeatureValueCaps};
    std::uint16_t* indexes[3] = {&c.caps.numberInputDataIndices, &c.caps.numberOutputDataIndices,
                                 &c.caps.numberFeatureDataIndices};
    for (std::size_t t = 0; t < 3; ++t) {
        std::uint32_t length = 0;
        for (std::size_t id = 0; id < 256; ++id) {
            // The longest report of the type decides, rounded up to whole bytes with the ID byte:
            // 19 data bits give (8 + 19 + 7) / 8 = 4. A type without reports keeps length 0.
            if (reportSeen[t][id]) length = std::max(length, (8 + reportBits[t][id] + 7) / 8);
        }
        *lengths[t] = static_cast<std::uint16_t>(length);
        // Button and value counts include alias records, because those are listed as capabilities
        // too.
        std::uint32_t nButtons = 0, nValues = 0, nIndexes = 0;
        for (const auto& r : c.records[t]) {
            (r.isButton ? nButtons : nValues) += 1;
            // Aliases share the data indexes of their preferred usage.
            if (!r.info.isAlias) nIndexes += std::uint32_t(r.info.dataIndexMax) - r.info.dataIndexMin + 1;
        }
        *buttons[t] = static_cast<std::uint16_t>(nButtons);
        *values[t] = static_cast<std::uint16_t>(nValues);
        *indexes[t] = static_cast<std::uint16_t>(nIndexes);
    }
    result.collections.push_back(std::move(current));
    current.reset();
}

}  // namespace

// Uses a new Parser per call, so globals carry over between the collections of one descriptor but
// not between descriptors.
ParseResult ParseReportDescriptor(const std::uint8_t* data, std::size_t size) {
    Parser parser;
    return parser.Run(data, size);
}

}  // namespace hiddesc
