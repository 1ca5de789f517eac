// The scripts' list of control IDs, written by the build, says what the
// compiled control map says.
#include "app/control_map.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(ControlMap, TheScriptsListMatchesTheCompiledMap) {
    std::ifstream file(ZELT_CONTROL_IDS);
    ASSERT_TRUE(file) << ZELT_CONTROL_IDS;
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        if (!line.empty() && line[0] != '#') lines.push_back(line);

    std::vector<std::string> expected;
    for (const auto& c : control_map::kControls)
        expected.push_back("ID_" + std::string(c.name) + "=" + std::to_string(c.id));
    EXPECT_EQ(lines, expected);
}

}  // namespace
