/*
 * Decodes dialog templates, string blocks, icon directories and version resources from raw bytes
 * into plain structures. Each parser wraps its input in a ByteReader, walks it with a 64-bit
 * offset counted from the start of the data, and stops at the first read that does not fit,
 * leaving a reason in the error text. Variable-length parts are read in file order, since the end
 * of one field gives the start of the next. Outputs may be partly filled after a failure, so
 * callers must look at the return value first.
 */
#include "tools/resgen/resource_formats.h"

#include "protocol/unicode.h"
#include "tools/resgen/byte_reader.h"

namespace resgen::formats {
namespace {

// Sets the reason and gives back false, so that a parser can report and leave in one return
// statement.
bool Fail(std::string& error, std::string why) {
    error = std::move(why);
    return false;
}

// Rounds up to a multiple of 4 and leaves multiples alone: 18 becomes 20, 20 stays 20. Offsets
// count from the start of the resource, so the data must begin where the resource does.
std::uint64_t AlignTo4(std::uint64_t offset) { return (offset + 3) & ~std::uint64_t(3); }

// A sz_Or_Ord field: 0xFFFF and an ordinal, or a zero-terminated UTF-16
// string (a lone 0x0000 is the empty string: no menu, no class, no text).
bool NameOrOrdinal(const ByteReader& in, std::uint64_t& offset, ResourceKey& key) {
    std::uint16_t first;
    if (!in.U16(offset, first)) return false;
    // 0xFFFF marks an ordinal in the next word, four bytes in all. Otherwise the word just read is
    // already the first character of the string, so Utf16z starts again at the same offset.
    if (first == 0xFFFF) {
        key.isOrdinal = true;
        if (!in.U16(offset + 2, key.ordinal)) return false;
        offset += 4;
        return true;
    }
    key.isOrdinal = false;
    return in.Utf16z(offset, key.text);
}

}  // namespace

bool ParseDialog(Bytes data, Dialog& dialog, std::string& error) {
    const ByteReader in(data);
    dialog = {};
    std::uint16_t count = 0, signature = 0, version = 0;
    if (!in.U16(0, version) || !in.U16(2, signature)) return Fail(error, "dialog shorter than its header");
    // This test must come before the style is read: an extended template starts with the words 1
    // and 0xFFFF, which the classic layout would take for the style 0xFFFF0001.
    if (version == 1 && signature == 0xFFFF) return Fail(error, "extended dialog template, not the classic one");
    if (!in.U32(0, dialog.style) || !in.U32(4, dialog.extendedStyle) || !in.U16(8, count) || !in.I16(10, dialog.x) ||
        !in.I16(12, dialog.y) || !in.I16(14, dialog.width) || !in.I16(16, dialog.height))
        return Fail(error, "dialog shorter than its header");
    // The fixed header is 4 + 4 bytes of styles, 2 of control count and 4 × 2 of position and
    // size, 18 in all.
    std::uint64_t at = 18;
    // The three fields have no fixed offsets. Each call moves the offset past what it read, so the
    // order of the conditions is the order in the file.
    if (!NameOrOrdinal(in, at, dialog.menu) || !NameOrOrdinal(in, at, dialog.windowClass) || !in.Utf16z(at, dialog.caption))
        return Fail(error, "dialog menu, class or caption cut short");
    // The point size and face name exist in the data only when this bit is set. Reading them
    // without it would swallow the start of the first control.
    dialog.hasFont = (dialog.style & 0x40) != 0;  // DS_SETFONT
    if (dialog.hasFont) {
        if (!in.U16(at, dialog.pointSize)) return Fail(error, "dialog font cut short");
        at += 2;
        if (!in.Utf16z(at, dialog.fontFace)) return Fail(error, "dialog font cut short");
    }

    // Items are appended as they decode, so a count larger than the data holds ends in an error at
    // the first missing control.
    for (std::uint16_t i = 0; i < count; ++i) {
        DialogItem item;
        at = AlignTo4(at);  // every item starts on a 32-bit boundary
        if (!in.U32(at, item.style) || !in.U32(at + 4, item.extendedStyle) || !in.I16(at + 8, item.x) ||
            !in.I16(at + 10, item.y) || !in.I16(at + 12, item.width) || !in.I16(at + 14, item.height) ||
            !in.U16(at + 16, item.id))
            return Fail(error, "control " + std::to_string(i + 1) + " cut short");
        at += 18;
        // The short-circuit order matters here too: the creation data size lies right after the
        // text, wherever that ends. The data itself is checked for fit and skipped, not kept.
        if (!NameOrOrdinal(in, at, item.windowClass) || !NameOrOrdinal(in, at, item.text) ||
            !in.U16(at, item.creationDataSize) || !in.Fits(at + 2, item.creationDataSize))
            return Fail(error, "control " + std::to_string(i + 1) + " class, text or data cut short");
        at += 2 + item.creationDataSize;
        dialog.items.push_back(std::move(item));
    }
    return true;
}

// The block is always 16 strings, each a length word followed by that many UTF-16 units without a
// terminator. An unused string is just a zero length, so an empty block takes 32 bytes. Bytes
// after the sixteenth string are ignored.
bool ParseStringBlock(Bytes data, std::array<std::u16string, 16>& strings, std::string& error) {
    const ByteReader in(data);
    std::uint64_t at = 0;
    for (auto& s : strings) {
        std::uint16_t length;
        if (!in.U16(at, length) || !in.Fits(at + 2, std::uint64_t(length) * 2))
            return Fail(error, "string block cut short");
        s.clear();
        for (std::uint16_t k = 0; k < length; ++k) {
            std::uint16_t unit = 0;
            // The result needs no check, because Fits has already covered all length × 2 bytes.
            in.U16(at + 2 + 2 * std::uint64_t(k), unit);
            s.push_back(char16_t(unit));
        }
        at += 2 + 2 * std::uint64_t(length);
    }
    return true;
}

namespace {

// The shared header of icon groups and ICO files; entries are 14 bytes in a
// group (ending in a resource ID) and 16 in a file (ending in an offset).
bool ParseIconDirectory(Bytes data, bool inFile, std::vector<IconEntry>& entries, std::string& error) {
    const ByteReader in(data);
    std::uint16_t reserved, type, count;
    if (!in.U16(0, reserved) || !in.U16(2, type) || !in.U16(4, count)) return Fail(error, "icon directory cut short");
    // Type 1 means icons; a cursor directory has the same layout with type 2 and is refused here.
    if (reserved != 0 || type != 1) return Fail(error, "not an icon directory");
    const std::uint64_t entrySize = inFile ? 16 : 14;
    // One check covers the whole table, which is why the field reads in the loop ignore their
    // results. Three group entries need 3 × 14 = 42 bytes from offset 6.
    if (!in.Fits(6, entrySize * count)) return Fail(error, "icon directory entries cut short");
    entries.clear();
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint64_t at = 6 + entrySize * i;
        IconEntry e;
        // Kept as stored: in this format a width or height of 0 stands for 256 pixels. The byte at
        // offset 3 of the entry is reserved and skipped.
        in.U8(at, e.width);
        in.U8(at + 1, e.height);
        in.U8(at + 2, e.colourCount);
        in.U16(at + 4, e.planes);
        in.U16(at + 6, e.bitCount);
        in.U32(at + 8, e.bytes);
        if (inFile) {
            in.U32(at + 12, e.fileOffset);
            // The image offset counts from the start of the file, not from the entry. A group
            // entry has no such offset, only the ID of a separate icon resource.
            if (!in.Fits(e.fileOffset, e.bytes)) return Fail(error, "icon image outside the file");
        } else {
            in.U16(at + 12, e.id);
        }
        entries.push_back(e);
    }
    return true;
}

}  // namespace

bool ParseIconGroup(Bytes data, std::vector<IconEntry>& entries, std::string& error) {
    return ParseIconDirectory(data, false, entries, error);
}

bool ParseIcoFile(Bytes data, std::vector<IconEntry>& entries, std::string& error) {
    return ParseIconDirectory(data, true, entries, error);
}

namespace {

// One node of the version resource tree: length, value length, type, key,
// value, children, each part aligned to 32 bits from the resource's start.
struct VersionNode {
    // The end is exclusive and does not include the padding before the next sibling.
    std::uint64_t start = 0, end = 0;  // the node's bytes
    std::uint16_t valueLength = 0, type = 0;
    std::u16string key;
    // Offsets from the start of the resource, not of the node. With no value or no children they
    // can lie past the node's end, so compare them with end before reading.
    std::uint64_t value = 0, children = 0;
};

// Reads one node that must lie inside its parent, whose end is the limit. For the root, the 16
// units of "VS_VERSION_INFO" with its terminator end at 6 + 32 = 38, so the value starts at 40; a
// binary value of 52 bytes puts the children at 92.
bool ReadNode(const ByteReader& in, std::uint64_t start, std::uint64_t limit, VersionNode& node) {
    std::uint16_t length;
    // The minimum of 6 bytes, the three header words, also guarantees that the sibling loops in
    // ParseVersion move forward and end.
    if (!in.U16(start, length) || length < 6 || start + length > limit) return false;
    node.start = start;
    node.end = start + length;
    if (!in.U16(start + 2, node.valueLength) || !in.U16(start + 4, node.type)) return false;
    std::uint64_t at = start + 6;
    if (!in.Utf16z(at, node.key) || at > node.end) return false;
    node.value = AlignTo4(at);
    // Text values count UTF-16 units, binary ones bytes.
    const std::uint64_t valueBytes = node.type == 1 ? 2 * std::uint64_t(node.valueLength) : node.valueLength;
    if (node.value + valueBytes > node.end && valueBytes > 0) return false;
    node.children = AlignTo4(node.value + valueBytes);
    return true;
}

}  // namespace

bool ParseVersion(Bytes data, FixedVersion& fixed, std::vector<std::pair<std::u16string, std::u16string>>& strings,
                  std::string& error) {
    const ByteReader in(data);
    VersionNode root;
    if (!ReadNode(in, 0, in.size(), root) || root.key != u"VS_VERSION_INFO")
        return Fail(error, "not a version resource");
    std::uint32_t signature = 0;
    // 52 bytes is the size of the fixed part. ReadNode has already checked that the value lies
    // inside the node, so the reads below cannot run short.
    if (root.valueLength < 52 || !in.U32(root.value, signature) || signature != 0xFEEF04BD)
        return Fail(error, "version resource without its fixed part");
    in.U32(root.value + 8, fixed.fileVersionMs);
    in.U32(root.value + 12, fixed.fileVersionLs);
    in.U32(root.value + 16, fixed.productVersionMs);
    in.U32(root.value + 20, fixed.productVersionLs);
    in.U32(root.value + 32, fixed.fileOs);
    in.U32(root.value + 36, fixed.fileType);

    strings.clear();
    // StringFileInfo → its first string table → the strings.
    for (std::uint64_t at = root.children; at < root.end;) {
        VersionNode info;
        if (!ReadNode(in, at, root.end, info)) return Fail(error, "version block malformed");
        // Other blocks, such as VarFileInfo, are stepped over by their length. So is a
        // StringFileInfo without children.
        if (info.key == u"StringFileInfo" && info.children < info.end) {
            VersionNode table;
            if (!ReadNode(in, info.children, info.end, table)) return Fail(error, "string table malformed");
            for (std::uint64_t s = table.children; s < table.end;) {
                VersionNode entry;
                if (!ReadNode(in, s, table.end, entry)) return Fail(error, "version string malformed");
                std::u16string value;
                std::uint64_t v = entry.value;
                // An entry with no value yields an empty string without a read, as its value
                // offset may already lie past the entry.
                if (entry.valueLength > 0 && !in.Utf16z(v, value)) return Fail(error, "version string cut short");
                strings.emplace_back(entry.key, value);
                // Advances by the entry's own length, not by where the text ended. Repeated keys
                // stay as separate pairs in file order.
                s = AlignTo4(entry.end);
            }
        }
        at = AlignTo4(info.end);
    }
    return true;
}

std::string ToUtf8(std::u16string_view text) { return unicode::Utf16ToUtf8(text); }

}  // namespace resgen::formats
