// Our PE resource reader on small images built here: it must return what a
// well-formed image holds and refuse broken or foreign ones with a status,
// never reading outside the bytes.  This test is built with the address
// sanitizer, and each damaged image is its own exactly-sized buffer, so an
// out-of-bounds read fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "tools/resgen/pe_resources.h"
#include "tools/resgen/resource_formats.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using resgen::pe::ReadResources;
using resgen::pe::ReadStatus;

// Builds tiny PE images byte by byte and checks what the reader makes of them, whole or damaged.
// BuildImage turns a list of items into an image and fills a Layout with the offsets of its parts;
// tests then overwrite single fields at those offsets, or cut the image, and pass it to
// ReadResources. The write helpers store the low byte first, as PE does, and go through at(), so a
// wrong offset throws instead of writing outside the buffer. The last two tests need no image and
// give handmade bytes straight to the dialog and icon file parsers.
void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b.at(at) = std::uint8_t(v);
    b.at(at + 1) = std::uint8_t(v >> 8);
}
// Low byte first: 0x1000 is written as 00 10 00 00.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + std::size_t(i)) = std::uint8_t(v >> (8 * i));
}

// One leaf of the tree. All three keys are numbers here; the test with a named type patches the
// finished image instead.
struct Item {
    std::uint16_t type, name, language;
    Bytes data;
};

// Where the builder put things, for the damage tests.
struct Layout {
    // These are offsets from the start of the file, as is tree. The three below them count from
    // the root directory, so a test adds layout.tree to reach the bytes.
    std::size_t optionalHeader = 0, sectionTable = 0, resourceDirectoryEntry = 0;
    std::size_t tree = 0;                   // file offset of the root directory
    std::size_t firstTypeDirectory = 0;     // relative to the tree
    std::size_t firstNameDirectory = 0;     // relative to the tree
    std::size_t firstDataEntry = 0;         // relative to the tree
};

// Differs from the section's place in the file, so a reader that took an address for a file offset
// would look in the wrong place.
constexpr std::uint32_t kSectionRva = 0x1000;
// The headers must end before this. For PE32+ they take 0x44 + 20 + 240 + 40 = 368 bytes, which
// fits into 512.
constexpr std::size_t kSectionFileOffset = 0x200;

// A minimal PE image (PE32+ or PE32) with one .rsrc section holding `items`.
Bytes BuildImage(const std::vector<Item>& items, bool pe32plus, Layout& layout) {
    // Nested by type, name and language. std::map keeps each level in ascending order, as a
    // resource directory requires. The leaves point into items, so nothing is copied until the
    // data is written.
    std::map<std::uint16_t, std::map<std::uint16_t, std::map<std::uint16_t, const Bytes*>>> tree;
    // Each triple must occur once: a repeated one would replace the earlier leaf here, while the
    // space below is still reserved for both.
    for (const Item& it : items) tree[it.type][it.name][it.language] = &it.data;

    // Tree layout: root, type directories, name directories, data entries, data.
    std::size_t size = 16 + 8 * tree.size();
    // The first pass only measures. A directory takes 16 bytes plus 8 per entry, a data entry 16.
    // With kItems the root takes 40 bytes, type directories start at 40, name directories at 120,
    // data entries at 224 and data at 304; the section is 328 bytes long.
    layout.firstTypeDirectory = size;
    for (auto& [type, names] : tree) size += 16 + 8 * names.size();
    layout.firstNameDirectory = size;
    for (auto& [type, names] : tree)
        for (auto& [name, languages] : names) size += 16 + 8 * languages.size();
    layout.firstDataEntry = size;
    size += 16 * items.size();
    const std::size_t dataStart = size;
    // Rounds up to a multiple of 4: 5 bytes take (5 + 3) / 4 * 4 = 8.
    for (const Item& it : items) size += (it.data.size() + 3) / 4 * 4;

    Bytes rsrc(size, 0);
    // Write positions for the second pass. It must walk the tree in the same order and with the
    // same steps as the measuring above, or the offsets stored in the parents would miss their
    // children.
    std::size_t typeDir = layout.firstTypeDirectory, nameDir = layout.firstNameDirectory;
    std::size_t dataEntry = layout.firstDataEntry, data = dataStart;
    // Offset 14 of a directory counts entries with a numeric ID. The count of named entries at
    // offset 12 stays zero.
    Put16(rsrc, 14, std::uint16_t(tree.size()));
    std::size_t rootEntry = 16;
    for (auto& [type, names] : tree) {
        Put32(rsrc, rootEntry, type);
        // The high bit says that the offset leads to another directory. Offsets between
        // directories count from the root, not from the file or the section address.
        Put32(rsrc, rootEntry + 4, 0x80000000u | std::uint32_t(typeDir));
        rootEntry += 8;
        Put16(rsrc, typeDir + 14, std::uint16_t(names.size()));
        std::size_t typeEntry = typeDir + 16;
        // Moved on to the next type's directory already; typeEntry keeps the place inside the
        // current one.
        typeDir += 16 + 8 * names.size();
        for (auto& [name, languages] : names) {
            Put32(rsrc, typeEntry, name);
            Put32(rsrc, typeEntry + 4, 0x80000000u | std::uint32_t(nameDir));
            typeEntry += 8;
            Put16(rsrc, nameDir + 14, std::uint16_t(languages.size()));
            std::size_t nameEntry = nameDir + 16;
            nameDir += 16 + 8 * languages.size();
            for (auto& [language, bytes] : languages) {
                Put32(rsrc, nameEntry, language);
                // The high bit stays clear at the third level, which marks a data entry.
                Put32(rsrc, nameEntry + 4, std::uint32_t(dataEntry));
                nameEntry += 8;
                // The data itself is given by its address in the loaded image, unlike the offsets
                // above. The first item lies at 304 in the section, so 0x1000 + 0x130 = 0x1130 is
                // stored.
                Put32(rsrc, dataEntry, kSectionRva + std::uint32_t(data));
                Put32(rsrc, dataEntry + 4, std::uint32_t(bytes->size()));
                dataEntry += 16;
                std::copy(bytes->begin(), bytes->end(), rsrc.begin() + std::ptrdiff_t(data));
                data += (bytes->size() + 3) / 4 * 4;
            }
        }
    }

    // The fixed fields, 112 or 96 bytes, and 16 data directories of 8 bytes each: 240 or 224 in
    // total.
    const std::size_t optionalSize = pe32plus ? 112 + 16 * 8 : 96 + 16 * 8;
    Bytes image(kSectionFileOffset + rsrc.size(), 0);
    image[0] = 'M';
    image[1] = 'Z';
    // The field at 0x3C holds the offset of the PE signature, here right behind the 64-byte DOS
    // header.
    Put32(image, 0x3C, 0x40);
    std::memcpy(&image[0x40], "PE\0\0", 4);
    const std::size_t coff = 0x44;
    // The machine type: x64 for PE32+, 32-bit x86 for PE32.
    Put16(image, coff, pe32plus ? 0x8664 : 0x014C);
    Put16(image, coff + 2, 1);
    // The section table is found by this size, so it must agree with the layout used below.
    Put16(image, coff + 16, std::uint16_t(optionalSize));
    layout.optionalHeader = coff + 20;
    // This magic number tells a reader which of the two layouts follows, and so where the data
    // directories begin.
    Put16(image, layout.optionalHeader, pe32plus ? 0x20B : 0x10B);
    const std::size_t directories = layout.optionalHeader + (pe32plus ? 112 : 96);
    // The number of data directories, in the four bytes right before the first of them.
    Put32(image, layout.optionalHeader + (pe32plus ? 108 : 92), 16);
    // The resource directory has index 2, after exports and imports.
    layout.resourceDirectoryEntry = directories + 2 * 8;
    Put32(image, layout.resourceDirectoryEntry, kSectionRva);
    Put32(image, layout.resourceDirectoryEntry + 4, std::uint32_t(rsrc.size()));
    layout.sectionTable = layout.optionalHeader + optionalSize;
    std::memcpy(&image[layout.sectionTable], ".rsrc\0\0\0", 8);
    // Virtual size, address, size in the file and offset in the file, in this order. They map an
    // address to a file offset: 0x1130 - 0x1000 + 0x200 = 0x330.
    Put32(image, layout.sectionTable + 8, std::uint32_t(rsrc.size()));
    Put32(image, layout.sectionTable + 12, kSectionRva);
    Put32(image, layout.sectionTable + 16, std::uint32_t(rsrc.size()));
    Put32(image, layout.sectionTable + 20, std::uint32_t(kSectionFileOffset));
    std::copy(rsrc.begin(), rsrc.end(), image.begin() + std::ptrdiff_t(kSectionFileOffset));
    layout.tree = kSectionFileOffset;
    return image;
}

// Type 14 has two names and 24/1 has two languages, so the tree branches at each level. The
// lengths include ones that need padding. 1049 stands before 1033 here but after it in the sorted
// tree, so results must not be compared by position.
const std::vector<Item> kItems = {
    {5, 100, 0, {1, 2, 3, 4, 5}},
    {14, 107, 1049, {6, 7}},
    {14, 108, 1049, {8}},
    {24, 1, 1049, {'<', 'x', '/', '>'}},
    {24, 1, 1033, {9, 9, 9}},
};

TEST(PeReader, ReadsEveryResourceOfPe32AndPe32Plus) {
    for (bool plus : {true, false}) {
        SCOPED_TRACE(plus ? "PE32+" : "PE32");
        Layout layout;
        const auto result = ReadResources(BuildImage(kItems, plus, layout));
        ASSERT_EQ(result.status, ReadStatus::Ok) << result.detail;
        ASSERT_EQ(result.resources.size(), kItems.size());
        for (const Item& it : kItems) {
            // FindAll ignores the language, so the match is picked from its results by language.
            const auto found = resgen::pe::FindAll(result.resources, it.type, it.name);
            const auto match = std::find_if(found.begin(), found.end(),
                                            [&](const auto* r) { return r->language == it.language; });
            ASSERT_NE(match, found.end()) << it.type << "/" << it.name << "/" << it.language;
            EXPECT_EQ((*match)->data, it.data);
        }
        EXPECT_EQ(resgen::pe::FindAll(result.resources, 24, 1).size(), 2u);
    }
}

TEST(PeReader, NamedTypesAndNamesAreRead) {
    Layout layout;
    Bytes image = BuildImage({{10, 1, 0, {42}}}, true, layout);
    // Append the string "AB" to the section and make the root entry name it.
    const std::size_t rsrcSize = image.size() - kSectionFileOffset;
    // A name in the tree is a 16-bit length in characters, then UTF-16 text without a terminator.
    // The last two zeros only pad to a multiple of 4.
    const Bytes name = {2, 0, 'A', 0, 'B', 0, 0, 0};
    image.insert(image.end(), name.begin(), name.end());
    // The directory size and both section sizes must grow together, or the appended string would
    // lie outside what the headers declare.
    Put32(image, layout.resourceDirectoryEntry + 4, std::uint32_t(rsrcSize + name.size()));
    Put32(image, layout.sectionTable + 8, std::uint32_t(rsrcSize + name.size()));
    Put32(image, layout.sectionTable + 16, std::uint32_t(rsrcSize + name.size()));
    // The first half of the first root entry. With the high bit set it is the offset of a name,
    // not an ID. The directory still counts the entry as numeric, so the reader has to go by the
    // bit.
    Put32(image, layout.tree + 16, 0x80000000u | std::uint32_t(rsrcSize));

    const auto result = ReadResources(image);
    ASSERT_EQ(result.status, ReadStatus::Ok) << result.detail;
    ASSERT_EQ(result.resources.size(), 1u);
    EXPECT_FALSE(result.resources[0].type.isOrdinal);
    EXPECT_EQ(result.resources[0].type.text, u"AB");
}

TEST(PeReader, DamagedImagesGiveAStatus) {
    // apply is a plain function pointer, so the lambdas below can capture nothing and get all
    // offsets through the Layout.
    struct Damage {
        const char* what;
        void (*apply)(Bytes&, const Layout&);
        ReadStatus expected;
    };
    // Each row breaks one field of a sound image. tree + 20 is the second half of the first root
    // entry: 16 bytes of header and 4 of ID. Values close to 2^32 test the reader's sums: in 32
    // bits, 0xFFFFFFF0 + 0x18 would wrap to 8 and look like a valid offset.
    const Damage damages[] = {
        {"no MZ", [](Bytes& b, const Layout&) { b[0] = 'X'; }, ReadStatus::NotPe},
        {"PE header offset past the end", [](Bytes& b, const Layout&) { Put32(b, 0x3C, 0xFFFFFFF0u); },
         ReadStatus::Truncated},
        {"no PE signature", [](Bytes& b, const Layout&) { b[0x41] = 'X'; }, ReadStatus::NotPe},
        {"unknown optional header", [](Bytes& b, const Layout& l) { Put16(b, l.optionalHeader, 0x107); },
         ReadStatus::NotPe},
        {"optional header larger than the file", [](Bytes& b, const Layout&) { Put16(b, 0x44 + 16, 0xFFFF); },
         ReadStatus::Truncated},
        {"section table past the end", [](Bytes& b, const Layout&) { Put16(b, 0x44 + 2, 0xFFFF); },
         ReadStatus::Truncated},
        {"no resource directory", [](Bytes& b, const Layout& l) { Put32(b, l.resourceDirectoryEntry, 0); },
         ReadStatus::NoResources},
        {"resource directory outside every section",
         [](Bytes& b, const Layout& l) { Put32(b, l.resourceDirectoryEntry, 0x9000); }, ReadStatus::BadResourceTree},
        {"section data past the end of the file",
         [](Bytes& b, const Layout& l) { Put32(b, l.sectionTable + 20, 0x7FFFFFF0u); }, ReadStatus::BadResourceTree},
        {"root claims more entries than fit",
         [](Bytes& b, const Layout& l) { Put16(b, l.tree + 14, 0xFFFF); }, ReadStatus::BadResourceTree},
        {"type entry points outside the tree",
         [](Bytes& b, const Layout& l) { Put32(b, l.tree + 20, 0x8FFFFFF0u); }, ReadStatus::BadResourceTree},
        {"type entry is a data entry",
         [](Bytes& b, const Layout& l) { Put32(b, l.tree + 20, std::uint32_t(l.firstDataEntry)); },
         ReadStatus::BadResourceTree},
        {"language level points back to a directory",
         [](Bytes& b, const Layout& l) {
             // The first name directory's own entry leads back to that directory. A reader that
             // followed directories without a depth limit would never come to an end; the third
             // level has to be a leaf.
             Put32(b, l.tree + l.firstNameDirectory + 20, 0x80000000u | std::uint32_t(l.firstNameDirectory));
         },
         ReadStatus::BadResourceTree},
        {"name string outside the tree",
         [](Bytes& b, const Layout& l) { Put32(b, l.tree + l.firstTypeDirectory + 16, 0xFFFFFF00u); },
         ReadStatus::BadResourceTree},
        {"data outside every section",
         [](Bytes& b, const Layout& l) { Put32(b, l.tree + l.firstDataEntry, 0x40); }, ReadStatus::BadResourceTree},
        {"data larger than its section",
         [](Bytes& b, const Layout& l) { Put32(b, l.tree + l.firstDataEntry + 4, 0xFFFFFFFFu); },
         ReadStatus::BadResourceTree},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        Layout layout;
        // Built anew for each row, so damages do not add up.
        Bytes image = BuildImage(kItems, true, layout);
        d.apply(image, layout);
        const auto result = ReadResources(image);
        EXPECT_EQ(result.status, d.expected) << result.detail;
        // A refused image must not hand back the resources read before the fault was met.
        EXPECT_TRUE(result.resources.empty());
    }
}

TEST(PeReader, EveryTruncationIsRefused) {
    Layout layout;
    // In tree order the last item is the 4-byte one, which needs no padding, so even the longest
    // cut takes away a byte of resource data.
    const Bytes image = BuildImage(kItems, true, layout);
    for (std::size_t n = 0; n < image.size(); ++n) {
        const Bytes cut(image.begin(), image.begin() + std::ptrdiff_t(n));  // exactly n bytes
        // Only success is ruled out, because the fitting status depends on where the cut falls.
        EXPECT_NE(ReadResources(cut).status, ReadStatus::Ok) << "cut to " << n << " bytes";
    }
}

TEST(PeReader, SharedSubdirectoriesCannotMultiplyWithoutEnd) {
    // 100 types that all share one name directory of 100 names, all sharing
    // one language directory: 10000 resources from a few hundred bytes.
    Layout layout;
    // Built only for its headers; its resource section is thrown away and replaced below.
    Bytes image = BuildImage({{1, 1, 0, {1}}}, true, layout);
    const std::size_t rsrc = kSectionFileOffset;
    // Root, shared type directory, shared name directory with one entry, data entry and 4 bytes of
    // data: 1676 bytes in total.
    Bytes tree(16 + 800 + 16 + 800 + 16 + 8 + 16 + 4, 0);
    // The parts start at 0, 816, 1632 and 1656, with the data at 1672.
    const std::size_t typeDir = 16 + 800, nameDir = typeDir + 16 + 800, dataEntry = nameDir + 24;
    Put16(tree, 14, 100);
    Put16(tree, typeDir + 14, 100);
    // Root and type directory have the same shape, so one loop fills both: IDs 1 to 100, with each
    // root entry leading to typeDir and each type entry to nameDir.
    for (std::uint32_t i = 0; i < 100; ++i) {
        Put32(tree, 16 + 8 * i, i + 1);
        Put32(tree, 20 + 8 * i, 0x80000000u | std::uint32_t(typeDir));
        Put32(tree, typeDir + 16 + 8 * i, i + 1);
        Put32(tree, typeDir + 20 + 8 * i, 0x80000000u | std::uint32_t(nameDir));
    }
    Put16(tree, nameDir + 14, 1);
    // The language ID before it stays zero, and the clear high bit makes this a data entry.
    Put32(tree, nameDir + 20, std::uint32_t(dataEntry));
    Put32(tree, dataEntry, kSectionRva + std::uint32_t(dataEntry + 16));
    Put32(tree, dataEntry + 4, 4);
    image.resize(rsrc);
    image.insert(image.end(), tree.begin(), tree.end());
    // The headers still state the old section's size and must be brought in line with the new
    // tree, otherwise the image would be refused for that instead.
    for (std::size_t field : {layout.resourceDirectoryEntry + 4, layout.sectionTable + 8, layout.sectionTable + 16})
        Put32(image, field, std::uint32_t(tree.size()));

    const auto result = ReadResources(image);
    // All offsets here are in range and no path is deeper than three levels, so only a bound on
    // how much the tree may unfold to (100 * 100 * 1 leaves) can refuse it.
    EXPECT_EQ(result.status, ReadStatus::BadResourceTree);
    EXPECT_TRUE(result.resources.empty());
}

TEST(ResourceFormats, ExtendedDialogTemplateIsRefused) {
    // DLGTEMPLATEEX starts with version 1 and signature 0xFFFF.
    const Bytes ex = {1, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xCC, 0, 0xCA, 0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    resgen::formats::Dialog dialog;
    std::string error;
    EXPECT_FALSE(resgen::formats::ParseDialog(ex, dialog, error));
    // The message has to name the reason, so a refusal for some other cause, such as missing
    // bytes, does not pass.
    EXPECT_NE(error.find("extended"), std::string::npos) << error;
}

TEST(ResourceFormats, IcoImageOutsideTheFileIsRefused) {
    // A 6-byte header and one 16-byte entry, 22 bytes in all. The entry claims 0x10 bytes of image
    // at offset 22.
    Bytes ico = {0, 0, 1, 0, 1, 0, 32, 32, 0, 0, 1, 0, 32, 0, 0x10, 0, 0, 0, 22, 0, 0, 0};
    ico.resize(22 + 8);  // 8 bytes of image where the entry claims 16
    std::vector<resgen::formats::IconEntry> entries;
    std::string error;
    EXPECT_FALSE(resgen::formats::ParseIcoFile(ico, entries, error));
    // Now the image ends exactly at the end of the file, 22 + 16 = 38, which must still be
    // accepted. Its bytes are zeros, so the parser is held to the directory and not to the
    // picture.
    ico.resize(22 + 16);
    EXPECT_TRUE(resgen::formats::ParseIcoFile(ico, entries, error)) << error;
    // The refused call got the same vector, so a count of one also shows that nothing from it is
    // left over.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].width, 32);
    EXPECT_EQ(entries[0].bitCount, 32);
}

}  // namespace
