// The scripts' list of control IDs, written by the build, says what the
// compiled control map and the modeless windows' templates say.
#include "app/control_map.h"
#include "app/journal_template.h"
#include "app/lab_templates.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(ControlMap, TheScriptsListMatchesTheCompiledMap) {
    std::ifstream file(ZELT_CONTROL_IDS);
    ASSERT_TRUE(file) << ZELT_CONTROL_IDS;
    std::vector<std::string> lines, others;
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("ID_", 0) == 0) lines.push_back(line);
        else if (!line.empty() && line[0] != '#') others.push_back(line);
    }

    std::vector<std::string> expected;
    for (const auto& c : control_map::kControls)
        expected.push_back("ID_" + std::string(c.name) + "=" + std::to_string(c.id));
    EXPECT_EQ(lines, expected);

    // The journal window's and the registers' windows' IDs the scenarios use.
    namespace journal = journal_template::ids;
    namespace registers = lab_templates::ids;
    const struct {
        const char* line;
        int id;
    } named[] = {
        {"JOURNAL_Search", journal::Search},       {"JOURNAL_Export", journal::Export},
        {"JOURNAL_TestReport", journal::TestReport}, {"JOURNAL_TrendScale", journal::TrendScale},
        {"JOURNAL_Close", journal::Close},          {"REGISTER_List", registers::List},
        {"REGISTER_TakePanel", registers::TakePanel}, {"REGISTER_ValidityRange", registers::ValidityRange},
        {"REGISTER_Close", registers::Close},
    };
    for (const auto& n : named) {
        const std::string want = std::string(n.line) + "=" + std::to_string(n.id);
        EXPECT_NE(std::find(others.begin(), others.end(), want), others.end()) << want;
    }
}

}  // namespace
