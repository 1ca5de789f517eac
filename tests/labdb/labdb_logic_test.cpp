// The lab database client's decisions that need no server: text
// conversion, the connection setting, the retry back-off.
#include <gtest/gtest.h>

#include "labdb/odbc.h"
#include "labdb/push_worker.h"
#include "labdb/utf16.h"

namespace {

TEST(LabDbText, WellFormedUtf8RoundTrips) {
    for (const std::string text : {"", "plain", "Масло ГК-12, партия №7", "€ and 𝄞 (a pair of surrogates)"}) {
        const auto wide = labdb::Utf16Of(text);
        ASSERT_TRUE(wide) << text;
        EXPECT_EQ(labdb::Utf8Of(*wide), text);
    }
    EXPECT_EQ(labdb::Utf16Of("Я𝄞")->size(), 3u);
}

TEST(LabDbText, MalformedUtf8IsRefused) {
    for (const std::string& bad : {std::string("\xC3"), std::string("\xC0\xAF"), std::string("\xED\xA0\x80"),
                                  std::string("\xF4\x90\x80\x80"), std::string("ab\xFF"), std::string("\xD0\x41")})
        EXPECT_FALSE(labdb::Utf16Of(bad)) << testing::PrintToString(bad);
}

TEST(LabDbText, UnpairedSurrogateFromTheServerBecomesReplacement) {
    EXPECT_EQ(labdb::Utf8Of(u"a\xD800" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(labdb::Utf8Of(u"\xDC00"), "\xEF\xBF\xBD");
}

TEST(LabDbSetting, ConnectionStringOrDsn) {
    const struct {
        const char* setting;
        const char* connection;
    } cases[] = {
        {"DRIVER={PostgreSQL Unicode};SERVER=db;DATABASE=lab;", "DRIVER={PostgreSQL Unicode};SERVER=db;DATABASE=lab;"},
        {"Lab", "DSN=Lab;"},
        {"  Lab DB \t", "DSN=Lab DB;"},
        {"DSN=Lab;UID=station", "DSN=Lab;UID=station"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(labdb::ConnectionStringOf(c.setting), c.connection) << c.setting;
}

TEST(LabDbRetry, DoublesUpToTheLongest) {
    using std::chrono::milliseconds;
    const struct {
        int failures;
        long expected;
    } cases[] = {{0, 500}, {1, 500}, {2, 1000}, {3, 2000}, {6, 16000}, {7, 30000}, {50, 30000}, {100000, 30000}};
    for (const auto& c : cases)
        EXPECT_EQ(labdb::RetryDelay(c.failures, milliseconds(500), milliseconds(30000)).count(), c.expected)
            << c.failures;
}

}  // namespace
