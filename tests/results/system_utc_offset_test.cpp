// The command-line tools' time zone: the C library's, by TZ.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/headless/system_utc_offset.h"

namespace {

constexpr std::int64_t kMay1 = 1714557600;  // 2024-05-01T10:00:00Z

// Local time of the computer: the offset follows daylight saving by date.
TEST(ToolsTimeZone, SystemUtcOffsetFollowsTheTimeZoneRules) {
    const char* saved = std::getenv("TZ");
    const std::string before = saved ? saved : "";
    struct Case {
        const char* tz;
        std::int64_t t;
        std::int32_t offset;
    };
    const Case cases[] = {
        {"MSK-3", kMay1, 3 * 3600},
        {"EST5EDT,M3.2.0,M11.1.0", kMay1, -4 * 3600},             // summer time
        {"EST5EDT,M3.2.0,M11.1.0", kMay1 + 200 * 86400, -5 * 3600},  // November 17
    };
    for (const Case& c : cases) {
        setenv("TZ", c.tz, 1);
        tzset();
        EXPECT_EQ(SystemUtcOffset(c.t), c.offset) << c.tz << " at " << c.t;
    }
    if (saved) setenv("TZ", before.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

}  // namespace
