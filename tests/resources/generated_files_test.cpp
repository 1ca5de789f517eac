// The committed files of resources/ must be exactly what the generator
// writes from the dialog table, the string table and the artwork code, so
// that the program never carries a template that drifted from the table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/resources/test_files.h"
#include "tools/resgen/resource_script.h"

namespace {

TEST(GeneratedResources, CommittedFilesMatchTheGenerator) {
    std::vector<resgen::OutputFile> files;
    std::string error;
    ASSERT_TRUE(resgen::GenerateAll(files, error)) << error;
    ASSERT_EQ(files.size(), 7u);

    const std::filesystem::path regenerated = ZELT_REGENERATED_DIR;
    std::filesystem::create_directories(regenerated);
    for (const resgen::OutputFile& file : files) {
        SCOPED_TRACE(file.name);
        {
            std::ofstream out(regenerated / file.name, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(file.bytes.data()), std::streamsize(file.bytes.size()));
            ASSERT_TRUE(out.good());
        }
        const auto committed = restest::ReadFile(restest::ResourcePath(file.name));
        ASSERT_TRUE(committed.has_value()) << "resources/" << file.name << " is missing";
        EXPECT_TRUE(*committed == file.bytes)
            << "resources/" << file.name << " differs from " << (regenerated / file.name).string()
            << "; rebuild it with: cmake --build <native build> --target zelt-resources-update";
    }
}

}  // namespace
