// zelt-resgen: writes the resource script, the manifest, the glyph strip and
// the icons of the Windows program into a folder (normally resources/).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/resgen/resource_script.h"

int main(int argc, char** argv) {
    // Exit code 2 means wrong usage, 1 a failure while generating or writing, and 0 success.
    if (argc != 2) {
        std::fprintf(stderr, "usage: zelt-resgen <output folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The error code is tested rather than the return value, which is also false when the folder
    // already exists.
    if (ec) {
        std::fprintf(stderr, "zelt-resgen: cannot create %s: %s\n", folder.string().c_str(), ec.message().c_str());
        return 1;
    }

    // Everything is generated in memory before the first file is opened, so a generation error
    // leaves existing files untouched.
    std::vector<resgen::OutputFile> files;
    std::string error;
    if (!resgen::GenerateAll(files, error)) {
        std::fprintf(stderr, "zelt-resgen: %s\n", error.c_str());
        return 1;
    }
    for (const resgen::OutputFile& file : files) {
        const std::filesystem::path path = folder / file.name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.bytes.data()), std::streamsize(file.bytes.size()));
        // Closing flushes the buffered bytes, so a late write failure shows in the stream state
        // only after this call.
        out.close();
        if (!out) {
            std::fprintf(stderr, "zelt-resgen: cannot write %s\n", path.string().c_str());
            return 1;
        }
        std::printf("%s\n", path.string().c_str());
    }
    return 0;
}
