// zelt-resdump: lists the resources of a Windows executable and decodes its
// dialog templates and version information, to see what the resource
// compiler and linker produced.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/resgen/pe_resources.h"
#include "tools/resgen/resource_formats.h"

namespace {

// Ordinals come out bare and strings in quotes, so ordinal 5 prints as 5 while a resource named by
// the text 5 prints as "5".
std::string KeyText(const resgen::pe::ResourceKey& key) {
    if (key.isOrdinal) return std::to_string(key.ordinal);
    std::string quoted = "\"";
    quoted += resgen::formats::ToUtf8(key.text);
    quoted += '"';
    return quoted;
}

// A template that ParseDialog rejects gets one line with the reason in the listing; the dump then
// goes on to the next resource and the exit status stays 0.
void DumpDialog(const resgen::pe::Resource& r) {
    resgen::formats::Dialog d;
    std::string error;
    if (!resgen::formats::ParseDialog(r.data, d, error)) {
        std::printf("    (undecodable: %s)\n", error.c_str());
        return;
    }
    // The strings returned by ToUtf8 are temporaries that live until the end of this full
    // expression, so their c_str() pointers hold for the whole printf call but must not be stored
    // beyond it.
    std::printf("    style 0x%08X ex 0x%08X at %d,%d size %dx%d caption \"%s\" font %u \"%s\", %zu controls\n",
                unsigned(d.style), unsigned(d.extendedStyle), d.x, d.y, d.width, d.height,
                resgen::formats::ToUtf8(d.caption).c_str(), unsigned(d.pointSize),
                resgen::formats::ToUtf8(d.fontFace).c_str(), d.items.size());
    // Numbering starts at 1, like the trailing number the script generator writes after each
    // CONTROL line.
    int n = 0;
    for (const auto& c : d.items)
        std::printf("    %2d id %5u class %-20s text %-40s %4d,%4d %4dx%-4d style 0x%08X ex 0x%08X\n", ++n,
                    unsigned(c.id), KeyText(c.windowClass).c_str(), KeyText(c.text).c_str(), c.x, c.y, c.width,
                    c.height, unsigned(c.style), unsigned(c.extendedStyle));
}

// The fixed part as "FILEVERSION a.b.c.d PRODUCTVERSION a.b.c.d", then one
// `key = value` line per string.
void DumpVersion(const resgen::pe::Resource& r) {
    resgen::formats::FixedVersion fixed;
    std::vector<std::pair<std::u16string, std::u16string>> strings;
    std::string error;
    if (!resgen::formats::ParseVersion(r.data, fixed, strings, error)) {
        std::printf("    (undecodable: %s)\n", error.c_str());
        return;
    }
    const auto parts = [](std::uint32_t ms, std::uint32_t ls) {
        return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
               std::to_string(ls & 0xFFFF);
    };
    std::printf("    FILEVERSION %s PRODUCTVERSION %s\n", parts(fixed.fileVersionMs, fixed.fileVersionLs).c_str(),
                parts(fixed.productVersionMs, fixed.productVersionLs).c_str());
    for (const auto& [key, value] : strings)
        std::printf("    %s = %s\n", resgen::formats::ToUtf8(key).c_str(), resgen::formats::ToUtf8(value).c_str());
}

}  // namespace

// Exit status is 2 for a wrong argument count, 1 when the file cannot be opened or its resources
// cannot be read, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zelt-resdump <file.exe>\n");
        return 2;
    }
    // Binary mode matters on Windows, where text mode would translate line endings and shift the
    // file's offsets.
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "zelt-resdump: cannot open %s\n", argv[1]);
        return 1;
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const resgen::pe::ReadResult result = resgen::pe::ReadResources(bytes);
    // An executable without resources also ends here, since NoResources differs from Ok.
    if (result.status != resgen::pe::ReadStatus::Ok) {
        std::fprintf(stderr, "zelt-resdump: %s: %s (%s)\n", argv[1], resgen::pe::StatusName(result.status),
                     result.detail.c_str());
        return 1;
    }
    for (const auto& r : result.resources) {
        std::printf("type %s name %s language %u: %zu bytes\n", KeyText(r.type).c_str(), KeyText(r.name).c_str(),
                    unsigned(r.language), r.data.size());
        // Is() matches ordinals only, so a type given as a string is listed but not decoded.
        if (r.type.Is(5)) DumpDialog(r);
        if (r.type.Is(16)) DumpVersion(r);
    }
    return 0;
}
