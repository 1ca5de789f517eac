/*
 * Parses a PE image held in memory, going from the MZ header through the optional header and
 * section table to the resource tree. Addresses in the image are relative to its loaded layout, so
 * the section table must be read before the tree or any resource data can be located. The tree is
 * then walked recursively through type, name and language, copying out the bytes of each resource.
 * Parse failures are reported through a status and a short detail text, and a failed walk returns
 * no resources.
 */
#include "tools/resgen/pe_resources.h"

#include "tools/resgen/byte_reader.h"

namespace resgen::pe {
namespace {

struct Section {
    std::uint32_t virtualAddress, virtualSize, rawSize, rawOffset;
};

ReadResult Fail(ReadStatus status, std::string detail) {
    ReadResult r;
    r.status = status;
    r.detail = std::move(detail);
    return r;
}

// Maps `length` bytes at `rva` to a file offset inside one section's raw
// data; false if they are not all there.
bool RvaToOffset(const std::vector<Section>& sections, const ByteReader& file, std::uint32_t rva, std::uint32_t length,
                 std::uint64_t& offset) {
    // The first section whose raw data holds the whole range decides the result. With a section at
    // address 0x1000 and raw offset 0x400, address 0x1010 maps to 0x410. The sums use 64 bits so
    // that large 32-bit fields cannot wrap past the limits.
    for (const Section& s : sections) {
        if (rva < s.virtualAddress) continue;
        const std::uint64_t within = std::uint64_t(rva) - s.virtualAddress;
        if (within + length > s.rawSize) continue;
        offset = std::uint64_t(s.rawOffset) + within;
        return file.Fits(offset, length);
    }
    return false;
}

// Walks the three-level tree. Directory, name and data entry offsets count from the start of the
// tree, whereas a data entry gives its bytes as an image address, which has to go through the
// section table.
class TreeReader {
public:
    TreeReader(const ByteReader& file, const std::vector<Section>& sections, std::span<const std::uint8_t> tree)
        : file_(file), sections_(sections), tree_(tree) {}

    // Only failures write the status, so the caller sets it to Ok beforehand.
    bool Walk(ReadResult& result) { return Directory(0, 0, {}, {}, result); }

private:
    // Level 0 holds types, level 1 names, level 2 languages.
    bool Directory(std::uint32_t offset, int level, const ResourceKey& type, const ResourceKey& name,
                   ReadResult& result) {
        // A directory has a 16-byte header, with the counts of named and numbered entries at 12
        // and 14, followed by 8 bytes for each entry.
        std::uint16_t named, numbered;
        if (!tree_.U16(std::uint64_t(offset) + 12, named) || !tree_.U16(std::uint64_t(offset) + 14, numbered))
            return Bad(result, "directory header outside the resource section");
        const std::uint32_t count = std::uint32_t(named) + numbered;
        // Checking the whole entry array here is what allows the two reads in the loop to ignore
        // their results.
        if (!tree_.Fits(std::uint64_t(offset) + 16, std::uint64_t(count) * 8))
            return Bad(result, "directory entries outside the resource section");
        for (std::uint32_t i = 0; i < count; ++i) {
            if (++entriesVisited_ > kMaxEntries) return Bad(result, "too many directory entries");
            const std::uint64_t entry = std::uint64_t(offset) + 16 + std::uint64_t(i) * 8;
            std::uint32_t nameField = 0, target = 0;
            tree_.U32(entry, nameField);
            tree_.U32(entry + 4, target);
            ResourceKey key;
            if (!Key(nameField, key)) return Bad(result, "entry name outside the resource section");
            // The high bit tells a subdirectory from a data entry: 0x80000018 is the directory at
            // offset 0x18.
            const bool isDirectory = (target & 0x80000000u) != 0;
            const std::uint32_t targetOffset = target & 0x7FFFFFFFu;
            // Demanding directories at levels 0 and 1 and data at level 2 also limits the
            // recursion to three calls deep, even if a directory points back to itself.
            if (level < 2) {
                if (!isDirectory) return Bad(result, "data entry where a directory was expected");
                // The key becomes the type at level 0 and the name at level 1. The other one is
                // passed down as it is.
                if (!Directory(targetOffset, level + 1, level == 0 ? key : type, level == 1 ? key : name, result))
                    return false;
                continue;
            }
            if (isDirectory) return Bad(result, "directory where a data entry was expected");
            if (!key.isOrdinal) return Bad(result, "language given by name");
            // Tested before adding, so exactly kMaxResources are accepted and the next one fails
            // the walk.
            if (result.resources.size() >= kMaxResources) return Bad(result, "too many resources");
            if (!Data(targetOffset, type, name, key.ordinal, result)) return false;
        }
        return true;
    }

    bool Key(std::uint32_t field, ResourceKey& key) const {
        // With the high bit clear, the low 16 bits are the ordinal. With it set, the rest is the
        // offset of a 16-bit length, counted in UTF-16 units, followed by the units themselves.
        if ((field & 0x80000000u) == 0) {
            key.isOrdinal = true;
            key.ordinal = std::uint16_t(field);
            return true;
        }
        const std::uint64_t at = field & 0x7FFFFFFFu;
        std::uint16_t length;
        if (!tree_.U16(at, length) || !tree_.Fits(at + 2, std::uint64_t(length) * 2)) return false;
        key.isOrdinal = false;
        key.text.clear();
        for (std::uint16_t k = 0; k < length; ++k) {
            std::uint16_t unit = 0;
            tree_.U16(at + 2 + std::uint64_t(k) * 2, unit);
            key.text.push_back(char16_t(unit));
        }
        return true;
    }

    bool Data(std::uint32_t offset, const ResourceKey& type, const ResourceKey& name, std::uint16_t language,
              ReadResult& result) {
        std::uint32_t rva, size, codePage;
        // The entry is 16 bytes long. The last check covers its final four bytes, whose value is
        // not used.
        if (!tree_.U32(offset, rva) || !tree_.U32(std::uint64_t(offset) + 4, size) ||
            !tree_.U32(std::uint64_t(offset) + 8, codePage) || !tree_.Fits(offset, 16))
            return Bad(result, "data entry outside the resource section");
        std::uint64_t fileOffset = 0;
        if (!RvaToOffset(sections_, file_, rva, size, fileOffset))
            return Bad(result, "resource data outside the file's sections");
        const auto bytes = file_.Slice(fileOffset, size);
        Resource r;
        r.type = type;
        r.name = name;
        r.language = language;
        r.codePage = codePage;
        // The bytes are copied, so the result stays valid after the image buffer is gone.
        r.data.assign(bytes.begin(), bytes.end());
        result.resources.push_back(std::move(r));
        return true;
    }

    // Returns false so that a caller can record the failure and leave in one statement. Each level
    // then passes the false upwards without changing the detail.
    static bool Bad(ReadResult& result, const char* why) {
        result.status = ReadStatus::BadResourceTree;
        result.detail = why;
        return false;
    }

    // Directories may share subdirectories, so the walk is bounded by the
    // entries it visits, not only by the resources it finds.
    static constexpr std::size_t kMaxEntries = 1 << 16;

    // The file reader and the section list are held by reference and must outlive this object.
    const ByteReader& file_;
    const std::vector<Section>& sections_;
    ByteReader tree_;
    // Counts over the whole walk, so a subdirectory reached twice is charged twice.
    std::size_t entriesVisited_ = 0;
};

}  // namespace

ReadResult ReadResources(std::span<const std::uint8_t> image) {
    const ByteReader file(image);
    std::uint16_t mz = 0;
    std::uint32_t peOffset = 0, signature = 0;
    // 0x5A4D is "MZ" read as a little-endian number. The field at 0x3C gives the offset of the PE
    // signature.
    if (!file.U16(0, mz) || mz != 0x5A4D || !file.U32(0x3C, peOffset)) return Fail(ReadStatus::NotPe, "no MZ header");
    if (!file.U32(peOffset, signature)) return Fail(ReadStatus::Truncated, "PE header past the end");
    if (signature != 0x00004550) return Fail(ReadStatus::NotPe, "no PE signature");

    // The 20-byte file header follows the 4-byte signature, and the optional header comes straight
    // after it.
    const std::uint64_t coff = std::uint64_t(peOffset) + 4;
    std::uint16_t sectionCount = 0, optionalSize = 0, magic = 0;
    if (!file.U16(coff + 2, sectionCount) || !file.U16(coff + 16, optionalSize))
        return Fail(ReadStatus::Truncated, "file header past the end");
    const std::uint64_t optional = coff + 20;
    if (!file.Fits(optional, optionalSize) || !file.U16(optional, magic))
        return Fail(ReadStatus::Truncated, "optional header past the end");

    // PE32+ has wider address fields, which moves the directory count and the directories 16 bytes
    // further on than in PE32.
    std::uint64_t directories = 0, countField = 0;
    if (magic == 0x10B) {  // PE32
        countField = 92;
        directories = 96;
    } else if (magic == 0x20B) {  // PE32+
        countField = 108;
        directories = 112;
    } else {
        return Fail(ReadStatus::NotPe, "unknown optional header");
    }
    std::uint32_t directoryCount = 0, resourceRva = 0, resourceSize = 0;
    // Compared with the stated header size and not just the file size, because bytes beyond that
    // size belong to the section table.
    if (countField + 4 > optionalSize || !file.U32(optional + countField, directoryCount))
        return Fail(ReadStatus::Truncated, "optional header too short");
    // The resource directory is entry 2 of the data directories.
    if (directoryCount < 3 || directories + 3 * 8 > optionalSize) return Fail(ReadStatus::NoResources, "no resource directory");
    // Each directory is an address and a size of four bytes each, so entry 2 starts at 2 × 8 = 16.
    // The checks above already cover both reads.
    file.U32(optional + directories + 16, resourceRva);
    file.U32(optional + directories + 20, resourceSize);
    if (resourceRva == 0 || resourceSize == 0) return Fail(ReadStatus::NoResources, "no resource directory");

    std::vector<Section> sections;
    // The table's position depends on the stated optional header size, not on the magic. Each
    // section header takes 40 bytes.
    const std::uint64_t table = optional + optionalSize;
    if (!file.Fits(table, std::uint64_t(sectionCount) * 40)) return Fail(ReadStatus::Truncated, "section table past the end");
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        const std::uint64_t at = table + std::uint64_t(i) * 40;
        Section s{};
        file.U32(at + 8, s.virtualSize);
        file.U32(at + 12, s.virtualAddress);
        file.U32(at + 16, s.rawSize);
        file.U32(at + 20, s.rawOffset);
        sections.push_back(s);
    }

    std::uint64_t treeOffset = 0;
    if (!RvaToOffset(sections, file, resourceRva, resourceSize, treeOffset))
        return Fail(ReadStatus::BadResourceTree, "resource directory outside the file's sections");

    ReadResult result;
    result.status = ReadStatus::Ok;
    TreeReader reader(file, sections, file.Slice(treeOffset, resourceSize));
    // Drops what was read before the failure, so callers never get a partial list. Status and
    // detail still tell what went wrong.
    if (!reader.Walk(result)) result.resources.clear();
    return result;
}

// The pointers refer into `resources`, so they hold only while that vector is alive and unchanged.
// Resources named by a string never match, and the order is kept.
std::vector<const Resource*> FindAll(const std::vector<Resource>& resources, std::uint16_t type, std::uint16_t name) {
    std::vector<const Resource*> found;
    for (const Resource& r : resources)
        if (r.type.Is(type) && r.name.Is(name)) found.push_back(&r);
    return found;
}

const char* StatusName(ReadStatus status) {
    switch (status) {
        case ReadStatus::Ok: return "ok";
        case ReadStatus::NotPe: return "not a PE file";
        case ReadStatus::Truncated: return "truncated";
        case ReadStatus::NoResources: return "no resources";
        case ReadStatus::BadResourceTree: return "bad resource tree";
    }
    // Reached only by a value outside the enumerators, since the switch has no default.
    return "?";
}

}  // namespace resgen::pe
