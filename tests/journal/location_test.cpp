/*
 * Checks how the journal's place is chosen from the environment, the settings value and the
 * platform. The cases form one table, and a single loop passes each row to ResolveJournalLocation
 * and compares source, off flag and path. Everything is passed in as arguments, so Windows rules
 * are tested on Posix and the other way round, and the real environment plays no part.
 */
#include <gtest/gtest.h>

#include "journal/journal_location.h"

namespace {

struct Case {
    const char* name;
    JournalEnvironment environment;
    std::optional<std::string> settings;
    JournalPlatform platform;
    JournalLocation::From from;
    bool off;
    const char* path;
};

TEST(JournalLocationTest, EnvironmentWinsOverSettingsWhichWinOverTheDefault) {
    using F = JournalLocation::From;
    const auto W = JournalPlatform::Windows;
    const auto P = JournalPlatform::Posix;
    // By position, the second field is the Windows local data folder, the third the XDG data
    // folder and the fourth the home folder.
    const JournalEnvironment windows{std::nullopt, "C:\\Users\\lab\\AppData\\Local", std::nullopt, std::nullopt};
    const JournalEnvironment posix{std::nullopt, std::nullopt, "/home/lab/.data", "/home/lab"};
    // Takes the environment by value, so the shared constants stay unchanged and each case gets
    // its own copy with the override set.
    auto with = [](JournalEnvironment e, std::optional<std::string> zelt) {
        e.zeltJournal = std::move(zelt);
        return e;
    };
    // An empty string counts as not set and passes the choice on, while \"off\" in any of the
    // tested spellings ends the search with an empty path. Only the whole word counts, hence the
    // \"offline\" case.
    const Case cases[] = {
        {"windows default", windows, std::nullopt, W, F::Default, false,
         "C:\\Users\\lab\\AppData\\Local\\ZELT-12K\\journal.db"},
        {"windows default, trailing backslash", {std::nullopt, "C:\\Local\\", {}, {}}, std::nullopt, W,
         F::Default, false, "C:\\Local\\ZELT-12K\\journal.db"},
        {"xdg default", posix, std::nullopt, P, F::Default, false, "/home/lab/.data/zelt-12k/journal.db"},
        {"home when xdg is unset", {{}, {}, {}, "/home/lab"}, std::nullopt, P, F::Default, false,
         "/home/lab/.local/share/zelt-12k/journal.db"},
        {"relative xdg is ignored", {{}, {}, "data", "/home/lab"}, std::nullopt, P, F::Default, false,
         "/home/lab/.local/share/zelt-12k/journal.db"},
        {"no folder known", {{}, {}, {}, {}}, std::nullopt, P, F::Default, false, ""},
        {"windows without LOCALAPPDATA", posix, std::nullopt, W, F::Default, false, ""},
        {"settings file", posix, "/srv/lab.db", P, F::Settings, false, "/srv/lab.db"},
        {"empty settings value: default", posix, "", P, F::Default, false, "/home/lab/.data/zelt-12k/journal.db"},
        {"settings off", posix, "Off", P, F::Settings, true, ""},
        {"environment wins", with(posix, "/tmp/j.db"), "/srv/lab.db", P, F::Environment, false, "/tmp/j.db"},
        {"environment off wins", with(windows, "OFF"), "D:\\j.db", W, F::Environment, true, ""},
        {"empty environment passes to settings", with(posix, ""), "/srv/lab.db", P, F::Settings, false,
         "/srv/lab.db"},
        {"'offline' is a file name", with(posix, "offline"), std::nullopt, P, F::Environment, false, "offline"},
    };
    for (const Case& c : cases) {
        const JournalLocation l = ResolveJournalLocation(c.environment, c.settings, c.platform);
        // The source is checked as well as the path, since an empty path can come both from a
        // journal turned off and from no known folder.
        EXPECT_EQ(l.from, c.from) << c.name;
        EXPECT_EQ(l.off, c.off) << c.name;
        EXPECT_EQ(l.path, c.path) << c.name;
    }
}

}  // namespace
