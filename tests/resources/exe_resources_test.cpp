// Reads the resources back out of a built Windows executable and checks them
// against the dialog table, the string table and the committed pictures and
// manifest: what the resource compiler and the linker made of them is what
// the program will load.
//
// Run with --exe=<path>.  A missing or unreadable file fails every test.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <set>

#include "protocol/cp1251.h"
#include "app/dialog_template.h"
#include "app/journal_template.h"
#include "app/lab_templates.h"
#include "app/resource_ids.h"
#include "tests/resources/test_files.h"
#include "tools/resgen/pe_resources.h"
#include "tools/resgen/resource_formats.h"

namespace {

namespace fmt = resgen::formats;
using resgen::pe::Resource;

// These are the numbers Windows itself gives the resource types. An icon takes two of them: the
// pictures are stored one by one under type 3, and a group under type 14 lists which pictures
// belong together.
constexpr std::uint16_t kRtIcon = 3, kRtBitmap = 2, kRtDialog = 5, kRtString = 6, kRtGroupIcon = 14,
                        kRtVersion = 16, kRtManifest = 24;
// Language identifiers as the resource directory stores them: 1049 is 0x0419, Russian, and 0 is
// neutral.
constexpr std::uint16_t kRussian = 1049, kNeutral = 0;

// Set by main before any test runs. The fixture reads the file at this path, and the version test
// takes the expected file name from its last component.
std::string g_exePath;

// The loop has no step of its own: DecodeUtf8 moves i past the character it decodes. Each
// character becomes exactly one UTF-16 unit, so the text must stay within the Basic Multilingual
// Plane.
std::u16string Utf16(std::string_view utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) out.push_back(char16_t(cp1251::DecodeUtf8(utf8, i)));
    return out;
}

// Parses the executable once for the whole suite and lets the tests share the result, which they
// only read. A load failure is kept as text, so that each test can report the reason itself.
class ExeResources : public ::testing::Test {
protected:
    // The state is reset first because a repeated run in the same process calls this again. Every
    // early return leaves loaded_ false and has written problem_, so SetUp always has a reason to
    // print.
    static void SetUpTestSuite() {
        loaded_ = false;
        resources_.clear();
        const auto file = restest::ReadFile(g_exePath);
        if (!file) {
            problem_ = "cannot open the executable \"" + g_exePath +
                       "\": build it with `cmake --preset windows && cmake --build --preset windows`, "
                       "or configure this tree with -DZELT_WINDOWS_EXE=PATH";
            return;
        }
        auto result = resgen::pe::ReadResources(*file);
        if (result.status != resgen::pe::ReadStatus::Ok) {
            problem_ = g_exePath + ": " + resgen::pe::StatusName(result.status) + " (" + result.detail + ")";
            return;
        }
        resources_ = std::move(result.resources);
        loaded_ = true;
    }

    // A fatal failure here makes GoogleTest skip the test body, so no test goes on to search an
    // empty resource list.
    void SetUp() override { ASSERT_TRUE(loaded_) << problem_; }

    // The one resource of that type and name; fails the test if there is
    // none or more than one (in different languages).
    static const Resource* Single(std::uint16_t type, std::uint16_t name) {
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value. The failure is recorded here, but the caller still has to check for null before
        // using the result.
        const auto found = resgen::pe::FindAll(resources_, type, name);
        EXPECT_EQ(found.size(), 1u) << "resources of type " << type << " named " << name;
        return found.size() == 1 ? found[0] : nullptr;
    }

    // Static because GoogleTest makes a new fixture object for each test, and what SetUpTestSuite
    // loaded has to outlive them all.
    static inline bool loaded_ = false;
    static inline std::string problem_;
    static inline std::vector<Resource> resources_;
};

// Every parser must refuse each truncated copy of real resource data cleanly
// (the test is built with the address sanitizer).
template <typename Parse>
void ExpectPrefixesRefused(const std::vector<std::uint8_t>& data, Parse parse) {
    // Tries every length from 0 to one byte short of the whole; for 3 bytes of data these are 0, 1
    // and 2. The full length is left out, since a parser should accept that.
    for (std::size_t n = 0; n < data.size(); ++n) {
        // Each cut is copied to a heap block of its own. If the parser were given a view of the
        // full data, a read past the cut would land on valid bytes and the sanitizer would stay
        // silent.
        const std::vector<std::uint8_t> cut(data.begin(), data.begin() + std::ptrdiff_t(n));
        EXPECT_FALSE(parse(cut)) << "accepted when cut to " << n << " of " << data.size() << " bytes";
    }
}

TEST_F(ExeResources, DialogHeader) {
    namespace dt = dialog_template;
    const Resource* r = Single(kRtDialog, dt::kTemplateId);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->language, kNeutral);
    fmt::Dialog d;
    std::string error;
    ASSERT_TRUE(fmt::ParseDialog(r->data, d, error)) << error;
    EXPECT_EQ(d.style, dt::kDialogStyle);
    EXPECT_EQ(d.extendedStyle, dt::kDialogExtendedStyle);
    EXPECT_EQ(d.x, dt::kX);
    EXPECT_EQ(d.y, dt::kY);
    EXPECT_EQ(d.width, dt::kWidth);
    EXPECT_EQ(d.height, dt::kHeight);
    // The menu and the window class are each stored as an ordinal or a string. An empty string
    // means none, which for the class selects the standard dialog class.
    EXPECT_TRUE(!d.menu.isOrdinal && d.menu.text.empty()) << "the dialog has a menu";
    EXPECT_TRUE(!d.windowClass.isOrdinal && d.windowClass.text.empty()) << "the dialog has its own class";
    EXPECT_EQ(d.caption, Utf16(dt::kCaption));
    // A template holds a point size and a face name only if its style asks for a font, so their
    // presence is checked before their values.
    EXPECT_TRUE(d.hasFont);
    EXPECT_EQ(d.pointSize, dt::kFontPoints);
    EXPECT_EQ(d.fontFace, Utf16(dt::kFontFace));
    EXPECT_EQ(d.items.size(), dt::kControls.size());
}

TEST_F(ExeResources, EveryControlAsTheTableHasIt) {
    const Resource* r = Single(kRtDialog, dialog_template::kTemplateId);
    ASSERT_NE(r, nullptr);
    fmt::Dialog d;
    std::string error;
    ASSERT_TRUE(fmt::ParseDialog(r->data, d, error)) << error;
    // Fatal, because the loop below uses one index for both lists and would run past the end of
    // the table if the executable had more controls.
    ASSERT_EQ(d.items.size(), dialog_template::kControls.size());

    // Predefined classes may be stored by ordinal or by name.
    const std::pair<const char*, std::uint16_t> kOrdinals[] = {
        {"BUTTON", 0x80}, {"EDIT", 0x81}, {"STATIC", 0x82}, {"LISTBOX", 0x83}, {"SCROLLBAR", 0x84}, {"COMBOBOX", 0x85}};
    // Controls are paired by position, not by ID. Their order in the template is also the tab
    // order, so two swapped controls must fail even if each is correct in itself.
    for (std::size_t i = 0; i < d.items.size(); ++i) {
        const auto& want = dialog_template::kControls[i];
        const fmt::DialogItem& got = d.items[i];
        SCOPED_TRACE("control " + std::to_string(i + 1) + " (ID " + std::to_string(want.id) + ")");
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.height, want.height);
        // The whole style word is compared, so bits that the resource compiler adds by default,
        // such as the child and visible styles, have to be in the table as well.
        EXPECT_EQ(got.style, want.style) << std::hex << "0x" << got.style << " instead of 0x" << want.style;
        EXPECT_EQ(got.extendedStyle, want.extendedStyle);
        EXPECT_EQ(got.creationDataSize, 0);

        if (got.windowClass.isOrdinal) {
            // Without this flag an ordinal that is not in kOrdinals would match no row, compare
            // nothing and pass.
            bool known = false;
            for (const auto& [name, ordinal] : kOrdinals)
                if (got.windowClass.ordinal == ordinal) {
                    known = true;
                    EXPECT_STREQ(name, want.className);
                }
            EXPECT_TRUE(known) << "unknown class ordinal " << got.windowClass.ordinal;
        } else {
            EXPECT_EQ(fmt::ToUtf8(got.windowClass.text), want.className);
        }

        // A control that shows an icon has the icon's resource number where others have their
        // text, so the two cases are told apart before either value is compared.
        if (want.iconOrdinal != 0) {
            EXPECT_TRUE(got.text.isOrdinal) << "the text should be the icon " << want.iconOrdinal;
            EXPECT_EQ(got.text.ordinal, want.iconOrdinal);
        } else {
            EXPECT_FALSE(got.text.isOrdinal);
            EXPECT_EQ(fmt::ToUtf8(got.text.text), want.textUtf8);
        }
    }
}

TEST_F(ExeResources, ExactlyTheThreeStrings) {
    // Collects the IDs found in the executable. The loop catches strings that are wrong or not in
    // the table; the set comparison at the end catches rows that no block contained.
    std::set<unsigned> seen;
    for (const Resource& r : resources_) {
        if (!r.type.Is(kRtString)) continue;
        ASSERT_TRUE(r.name.isOrdinal);
        EXPECT_EQ(r.language, kRussian) << "string block " << r.name.ordinal;
        std::array<std::u16string, 16> strings;
        std::string error;
        ASSERT_TRUE(fmt::ParseStringBlock(r.data, strings, error)) << error;
        for (unsigned k = 0; k < 16; ++k) {
            // A block always has 16 slots, and an empty one means that its ID has no string.
            if (strings[k].empty()) continue;
            // Windows stores string id in block id / 16 + 1, at slot id % 16, and this reverses
            // it. String 40002 is in block 2501, slot 2: (2501 - 1) * 16 + 2 = 40002.
            const unsigned id = (unsigned(r.name.ordinal) - 1) * 16 + k;
            seen.insert(id);
            bool expected = false;
            for (const auto& row : resource_ids::kStringTable) {
                if (row.id != id) continue;
                expected = true;
                EXPECT_EQ(fmt::ToUtf8(strings[k]), row.textUtf8) << "string " << id;
            }
            EXPECT_TRUE(expected) << "unexpected string " << id << ": " << fmt::ToUtf8(strings[k]);
        }
    }
    std::set<unsigned> wanted;
    for (const auto& row : resource_ids::kStringTable) wanted.insert(row.id);
    EXPECT_EQ(seen, wanted);
}

TEST_F(ExeResources, IconGroupsAndTheirImages) {
    struct Group {
        std::uint16_t id;
        const char* file;
        // Expected side lengths in pixels, in the order in which the images stand in both the
        // group and the .ico file.
        std::vector<int> sizes;
    };
    const Group groups[] = {
        {resource_ids::IconLampOn, "lamp_on.ico", {32}},
        {resource_ids::IconLampOff, "lamp_off.ico", {32}},
        {resource_ids::IconWindow, "app.ico", {32, 64}},
    };
    for (const Group& g : groups) {
        SCOPED_TRACE("icon group " + std::to_string(g.id));
        const Resource* r = Single(kRtGroupIcon, g.id);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->language, kRussian);
        // The two lists describe the same images but locate them differently: a group entry gives
        // the ID of an icon resource, a file entry an offset into the .ico file.
        std::vector<fmt::IconEntry> entries, fileEntries;
        std::string error;
        ASSERT_TRUE(fmt::ParseIconGroup(r->data, entries, error)) << error;
        const auto ico = restest::ReadFile(restest::ResourcePath(g.file));
        ASSERT_TRUE(ico.has_value()) << g.file;
        ASSERT_TRUE(fmt::ParseIcoFile(*ico, fileEntries, error)) << error;
        // Both counts must hold before the loop, which uses a single index for entries,
        // fileEntries and the expected sizes.
        ASSERT_EQ(entries.size(), g.sizes.size());
        ASSERT_EQ(fileEntries.size(), g.sizes.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].width, g.sizes[i]);
            EXPECT_EQ(entries[i].height, g.sizes[i]);
            EXPECT_EQ(entries[i].bitCount, 32);
            // The group has no pixels of its own, so the image is looked up by the ID in the entry
            // and then compared with the matching slice of the file.
            const Resource* image = Single(kRtIcon, entries[i].id);
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->language, kRussian);
            EXPECT_EQ(image->data.size(), entries[i].bytes);
            const auto begin = ico->begin() + std::ptrdiff_t(fileEntries[i].fileOffset);
            // With both ends of both ranges given, std::equal also fails when the lengths differ,
            // so a shortened image can't pass as a matching prefix.
            EXPECT_TRUE(std::equal(image->data.begin(), image->data.end(), begin, begin + fileEntries[i].bytes))
                << "image " << i << " differs from " << g.file;
        }
    }
}

TEST_F(ExeResources, GlyphBitmapIsTheCommittedStrip) {
    const Resource* r = Single(kRtBitmap, resource_ids::GlyphBitmap);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->language, kRussian);
    const auto bmp = restest::ReadFile(restest::ResourcePath("glyphs.bmp"));
    ASSERT_TRUE(bmp.has_value());
    // Guards the step of 14 bytes below: in a shorter file, begin() + 14 would lie beyond the end.
    ASSERT_GT(bmp->size(), 14u);
    // A bitmap resource is the file without its 14-byte file header.
    EXPECT_TRUE(std::equal(r->data.begin(), r->data.end(), bmp->begin() + 14, bmp->end()));
}

TEST_F(ExeResources, ManifestRequestsCommonControls6AsInvoker) {
    // Name 1 is where Windows looks for the manifest of an executable when it starts a process.
    const Resource* r = Single(kRtManifest, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->language, kRussian);
    const auto committed = restest::ReadFile(restest::ResourcePath("zelt.manifest"));
    ASSERT_TRUE(committed.has_value());
    // Byte equality shows that the linker neither merged in nor substituted a manifest of its own.
    // The search below then checks what the committed file itself asks for.
    EXPECT_EQ(r->data, *committed);
    const std::string text(r->data.begin(), r->data.end());
    for (const char* part : {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
                             "processorArchitecture=\"*\"", "language=\"*\"", "level=\"asInvoker\"",
                             "uiAccess=\"false\""})
        EXPECT_NE(text.find(part), std::string::npos) << part;
}

// The project's version, and the executable's own file name.
TEST_F(ExeResources, VersionInformation) {
    const Resource* r = Single(kRtVersion, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->language, kRussian);
    fmt::FixedVersion fixed;
    std::vector<std::pair<std::u16string, std::u16string>> strings;
    std::string error;
    ASSERT_TRUE(fmt::ParseVersion(r->data, fixed, strings, error)) << error;
    // The version resource packs two 16-bit numbers into each word. A version 2.5.1 would give
    // 0x00020005 here and 0x00010000 in kLs, whose low half, the fourth number, stays zero.
    constexpr std::uint32_t kMs = std::uint32_t(ZELT_PROJECT_VERSION_MAJOR) << 16 | ZELT_PROJECT_VERSION_MINOR;
    constexpr std::uint32_t kLs = std::uint32_t(ZELT_PROJECT_VERSION_PATCH) << 16;
    EXPECT_EQ(fixed.fileVersionMs, kMs);
    EXPECT_EQ(fixed.fileVersionLs, kLs);
    EXPECT_EQ(fixed.productVersionMs, kMs);
    EXPECT_EQ(fixed.productVersionLs, kLs);
    EXPECT_EQ(fixed.fileOs, 0x40004u);  // Windows NT, 32-bit interface
    EXPECT_EQ(fixed.fileType, 1u);      // application
    std::map<std::string, std::string> values;
    // Looking up a missing key in this map yields an empty string, so an absent entry fails the
    // comparisons and the empty() checks below like an empty one.
    for (const auto& [key, value] : strings) values[fmt::ToUtf8(key)] = fmt::ToUtf8(value);
    EXPECT_EQ(values["ProductName"], "ZELT-12K");
    EXPECT_EQ(values["ProductVersion"], ZELT_PROJECT_VERSION);
    EXPECT_EQ(values["FileVersion"], ZELT_PROJECT_VERSION);
    // If the path has no separator, find_last_of returns npos, and adding 1 wraps to 0, which
    // keeps the whole string. From out/prog.exe it leaves prog.exe.
    const std::string fileName = g_exePath.substr(g_exePath.find_last_of("/\\") + 1);
    EXPECT_EQ(values["OriginalFilename"], fileName);
    EXPECT_FALSE(values["CompanyName"].empty());
    EXPECT_FALSE(values["FileDescription"].empty());
}

// Nothing else is carried, and only the dialog is language neutral.
TEST_F(ExeResources, NoOtherResourcesAndTheirLanguages) {
    // The resource compiler numbers the single icon images itself, so their IDs can't be listed in
    // advance. An image counts as expected if some group refers to it.
    std::set<std::uint16_t> groupImages;
    for (const Resource& r : resources_) {
        if (!r.type.Is(kRtGroupIcon)) continue;
        std::vector<fmt::IconEntry> entries;
        std::string error;
        if (fmt::ParseIconGroup(r.data, entries, error))
            for (const auto& e : entries) groupImages.insert(e.id);
    }
    const std::set<std::pair<std::uint16_t, std::uint16_t>> expected = {
        {kRtDialog, 100}, {kRtDialog, 101}, {kRtDialog, 102}, {kRtDialog, 103}, {kRtBitmap, 109}, {kRtGroupIcon, 107}, {kRtGroupIcon, 108}, {kRtGroupIcon, 118},
        {kRtString, 40002 / 16 + 1}, {kRtManifest, 1}, {kRtVersion, 1}};
    for (const Resource& r : resources_) {
        // The ordinals are used as lookup keys below and mean nothing for a resource identified by
        // a string, so such a resource ends the test here.
        ASSERT_TRUE(r.type.isOrdinal && r.name.isOrdinal) << "resource with a named type or name";
        const bool known = r.type.Is(kRtIcon) ? groupImages.count(r.name.ordinal) == 1
                                              : expected.count({r.type.ordinal, r.name.ordinal}) == 1;
        EXPECT_TRUE(known) << "unexpected resource: type " << r.type.ordinal << " name " << r.name.ordinal;
        EXPECT_EQ(r.language, r.type.Is(kRtDialog) ? kNeutral : kRussian)
            << "type " << r.type.ordinal << " name " << r.name.ordinal;
    }
}

// The modeless windows' templates (the journal, the objects, the methods):
// header, classes and IDs as their tables have them.
TEST_F(ExeResources, ModelessDialogsAsTheirTablesHaveThem) {
    for (const dialog_template::DialogTemplate* t :
         {&journal_template::kDialog, &lab_templates::kObjectsDialog, &lab_templates::kMethodsDialog}) {
        SCOPED_TRACE("template " + std::to_string(t->id));
        const Resource* r = Single(kRtDialog, t->id);
        ASSERT_NE(r, nullptr);
        fmt::Dialog d;
        std::string error;
        ASSERT_TRUE(fmt::ParseDialog(r->data, d, error)) << error;
        EXPECT_EQ(d.style, t->style);
        EXPECT_EQ(d.caption, Utf16(t->captionUtf8));
        EXPECT_EQ(d.width, t->width);
        EXPECT_EQ(d.height, t->height);
        // The table is reached through t->controls and carries its length separately in
        // controlCount, so the counts have to agree before it is indexed.
        ASSERT_EQ(d.items.size(), t->controlCount);
        for (std::size_t i = 0; i < d.items.size(); ++i) {
            const auto& want = t->controls[i];
            const fmt::DialogItem& got = d.items[i];
            SCOPED_TRACE("control " + std::to_string(i + 1) + " (ID " + std::to_string(want.id) + ")");
            EXPECT_EQ(got.id, want.id);
            EXPECT_EQ(got.style, want.style);
            EXPECT_EQ(got.extendedStyle, want.extendedStyle);
            EXPECT_EQ(got.x, want.x);
            EXPECT_EQ(got.width, want.width);
            if (!got.windowClass.isOrdinal) {  // the resource compiler may write class names in capitals
                std::string name = fmt::ToUtf8(got.windowClass.text), wanted = want.className;
                // Both names are lowered, so capitals on either side make no difference. The cast
                // to unsigned char matters because tolower is undefined for negative values, which
                // a plain char may hold.
                for (std::string* s : {&name, &wanted})
                    for (char& c : *s) c = char(std::tolower(static_cast<unsigned char>(c)));
                EXPECT_EQ(name, wanted);
            }
            if (!got.text.isOrdinal) {
                EXPECT_EQ(fmt::ToUtf8(got.text.text), want.textUtf8);
            }
        }
    }
}

TEST_F(ExeResources, ParsersRefuseTruncatedCopies) {
    std::string error;
    // Testing the pointer with if, not ASSERT, lets the other parsers be tried when one resource
    // is absent; Single has already recorded that failure.
    if (const Resource* r = Single(kRtDialog, dialog_template::kTemplateId)) {
        SCOPED_TRACE("dialog");
        ExpectPrefixesRefused(r->data, [&](const std::vector<std::uint8_t>& b) {
            // The output object is new for every cut, so nothing left by an earlier call can
            // influence the next.
            fmt::Dialog d;
            return fmt::ParseDialog(b, d, error);
        });
    }
    if (const Resource* r = Single(kRtString, 40002 / 16 + 1)) {
        SCOPED_TRACE("string block");
        ExpectPrefixesRefused(r->data, [&](const std::vector<std::uint8_t>& b) {
            std::array<std::u16string, 16> s;
            return fmt::ParseStringBlock(b, s, error);
        });
    }
    if (const Resource* r = Single(kRtGroupIcon, resource_ids::IconWindow)) {
        SCOPED_TRACE("icon group");
        ExpectPrefixesRefused(r->data, [&](const std::vector<std::uint8_t>& b) {
            std::vector<fmt::IconEntry> e;
            return fmt::ParseIconGroup(b, e, error);
        });
    }
    if (const Resource* r = Single(kRtVersion, 1)) {
        SCOPED_TRACE("version");
        // Cut inside the nodes' declared lengths, which a parser must notice.
        ExpectPrefixesRefused(r->data, [&](const std::vector<std::uint8_t>& b) {
            fmt::FixedVersion f;
            std::vector<std::pair<std::u16string, std::u16string>> s;
            return fmt::ParseVersion(b, f, s, error);
        });
    }
}

}  // namespace

// GoogleTest goes first and removes the options it knows from argv; the loop then looks through
// what remains. If --exe= is given more than once, the last one counts.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--exe=", 6) == 0) g_exePath = argv[i] + 6;
    return RUN_ALL_TESTS();
}
