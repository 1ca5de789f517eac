// The lab database client's decisions that need no server: text
// conversion, the connection setting and what may be shown of it, the
// station's id, the retry back-off, which copy of a register row wins.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "labdb/lab_registers.h"
#include "labdb/lab_settings.h"
#include "labdb/odbc.h"
#include "labdb/push_worker.h"
#include "labdb/utf16.h"

namespace {

// Each text goes UTF-8 to UTF-16 and back and must come out byte for byte the same. The last
// sample holds a character above U+FFFF, which UTF-16 can only write as a surrogate pair.
TEST(LabDbText, WellFormedUtf8RoundTrips) {
    for (const std::string text : {"", "plain", "Масло ГК-12, партия №7", "€ and 𝄞 (a pair of surrogates)"}) {
        const auto wide = labdb::Utf16Of(text);
        // Fatal, because the next line dereferences the optional, and that is undefined when the
        // conversion has refused the text.
        ASSERT_TRUE(wide) << text;
        EXPECT_EQ(labdb::Utf8Of(*wide), text);
    }
    // Counts UTF-16 units, not characters or bytes: Я takes one unit and 𝄞 takes two, so 3, where
    // UTF-8 would need 2 + 4 = 6 bytes.
    EXPECT_EQ(labdb::Utf16Of("Я𝄞")->size(), 3u);
}

TEST(LabDbText, MalformedUtf8IsRefused) {
    // In order: a lead byte with nothing after it, an overlong form of '/', a surrogate (U+D800)
    // written as UTF-8, a code point just past U+10FFFF, a byte that UTF-8 does not use, and a
    // lead byte followed by a plain 'A'. Each breaks a different rule of the decoder, so dropping
    // one of its checks fails a sample of its own.
    for (const std::string& bad : {std::string("\xC3"), std::string("\xC0\xAF"), std::string("\xED\xA0\x80"),
                                  std::string("\xF4\x90\x80\x80"), std::string("ab\xFF"), std::string("\xD0\x41")})
        EXPECT_FALSE(labdb::Utf16Of(bad)) << testing::PrintToString(bad);
}

TEST(LabDbText, UnpairedSurrogateFromTheServerBecomesReplacement) {
    // Towards UTF-8 nothing is refused: a lone surrogate turns into U+FFFD (EF BF BD) and the text
    // around it stays. The literals are split before "b" because a hex escape would otherwise take
    // the b as one more digit.
    EXPECT_EQ(labdb::Utf8Of(u"a\xD800" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(labdb::Utf8Of(u"\xDC00"), "\xEF\xBF\xBD");
}

// In these cases a setting with an '=' in it is passed on unchanged as a connection string, and
// one without is trimmed and wrapped as a DSN. Blank text gives an empty string, not "DSN=;".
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

// A blank environment value counts as not set and falls through to the settings file. "off", in
// either case and with spaces around it, ends the search with an empty connection, but only as the
// whole word: "offline" is an ordinary DSN name.
TEST(LabDbSetting, TheEnvironmentWinsAndOffTurnsItOff) {
    using From = labdb::LabDatabaseSetting::From;
    using Opt = std::optional<std::string>;
    // An empty connection has two causes, told apart by the source: None when neither place says
    // anything, Environment or Settings when that place said "off".
    const struct {
        Opt environment, settingsFile;
        From from;
        const char* connection;
    } cases[] = {
        {std::nullopt, std::nullopt, From::None, ""},
        {Opt("Lab"), Opt("DSN=Other;"), From::Environment, "DSN=Lab;"},
        {Opt(""), Opt("Other"), From::Settings, "DSN=Other;"},
        {Opt("  "), Opt("Other"), From::Settings, "DSN=Other;"},
        {std::nullopt, Opt("DRIVER={PostgreSQL Unicode};SERVER=db"), From::Settings,
         "DRIVER={PostgreSQL Unicode};SERVER=db"},
        {Opt("OFF"), Opt("Other"), From::Environment, ""},  // off where the file names a server
        {std::nullopt, Opt(" off "), From::Settings, ""},
        {Opt("offline"), std::nullopt, From::Environment, "DSN=offline;"},
    };
    for (const auto& c : cases) {
        const labdb::LabDatabaseSetting got = labdb::ResolveLabDatabase(c.environment, c.settingsFile);
        EXPECT_EQ(got.from, c.from) << c.environment.value_or("(none)") << " / " << c.settingsFile.value_or("(none)");
        EXPECT_EQ(got.connection, c.connection) << c.environment.value_or("(none)");
    }
}

// The two functions answer different questions. With "PWD=;" there is no password to hold, yet the
// shown text still gets the stars, so the display does not tell an empty password from a real one.
TEST(LabDbSetting, APasswordIsFoundAndNeverShown) {
    const struct {
        const char* connection;
        bool holds;
        const char* shown;
    } cases[] = {
        {"DSN=Lab;", false, "DSN=Lab;"},
        {"DSN=Lab;UID=station;PWD=s3cret;", true, "DSN=Lab;UID=station;PWD=***;"},
        {"DRIVER={PostgreSQL Unicode};Server=db;Password=s3cret", true,
         "DRIVER={PostgreSQL Unicode};Server=db;Password=***"},
        {" pwd = x ;DSN=Lab", true, " pwd =***;DSN=Lab"},
        {"DSN=Lab;PWD=;", false, "DSN=Lab;PWD=***;"},         // an empty password holds none
        {"DSN=Lab;PWD={a;b}}c};UID=u", true, "DSN=Lab;PWD=***;UID=u"},  // braced: the ';' is inside
        {"DSN=Lab;PWD={unclosed;UID=u", true, "DSN=Lab;PWD=***"},
        {"DRIVER={x;PWD=y};SERVER=db", false, "DRIVER={x;PWD=y};SERVER=db"},  // inside another value
        {"DSN=Lab;PASSWORDS=no;PWDX=no", false, "DSN=Lab;PASSWORDS=no;PWDX=no"},
        {"PWD=a;PWD=b", true, "PWD=***;PWD=***"},
        {";;=;PWD", false, ";;=;PWD"},
    };
    // In the braced case "}}" stands for a literal '}', so the value {a;b}}c} ends at the brace
    // before ";UID=u" and UID stays visible. A brace that is not closed hides everything to the
    // end of the string.
    for (const auto& c : cases) {
        EXPECT_EQ(labdb::HoldsPassword(c.connection), c.holds) << c.connection;
        EXPECT_EQ(labdb::WithoutPassword(c.connection), c.shown) << c.connection;
    }
}

// Sixteen bytes become the id's hex digits, except that the high half of byte 6 is forced to 4
// (the version) and the top two bits of byte 8 to 10 (the variant). All zeros and all ones show
// that exactly these bits are overwritten.
TEST(LabDbSetting, StationIdIsAVersionFourUuid) {
    std::array<std::uint8_t, 16> bytes{};
    EXPECT_EQ(labdb::StationIdOf(bytes), "00000000-0000-4000-8000-000000000000");
    bytes.fill(0xFF);
    EXPECT_EQ(labdb::StationIdOf(bytes), "ffffffff-ffff-4fff-bfff-ffffffffffff");
    // The bytes are 00, 11, 22 up to FF, so a swapped byte would show in the text. Byte 6 turns
    // from 66 into 46, while byte 8, 88, already has the variant's bits and stays.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 17);
    EXPECT_EQ(labdb::StationIdOf(bytes), "00112233-4455-4677-8899-aabbccddeeff");
}

TEST(LabDbRetry, DoublesUpToTheLongest) {
    using std::chrono::milliseconds;
    // The delay is 500 ms doubled for each failure after the first: the sixth gives 500 × 32 =
    // 16000, the seventh would give 32000 and is cut to 30000. Zero failures count as one. The
    // huge counts check that the doubling stops at the limit and does not overflow.
    const struct {
        int failures;
        long expected;
    } cases[] = {{0, 500}, {1, 500}, {2, 1000}, {3, 2000}, {6, 16000}, {7, 30000}, {50, 30000}, {100000, 30000}};
    for (const auto& c : cases)
        EXPECT_EQ(labdb::RetryDelay(c.failures, milliseconds(500), milliseconds(30000)).count(), c.expected)
            << c.failures;
}

// The same rule for objects and methods: only a strictly later change of the
// station's copy replaces the server's; ids are each side's own.
template <typename Register>
void ExpectLastChangeWins(Register local, Register server) {
    // The arguments are copies, so the loop can overwrite their times and ids while the caller's
    // rows keep theirs.
    const struct {
        const char* what;
        std::int64_t localChanged, serverChanged;
        std::int64_t localId, serverId;
        bool localWins;
    } cases[] = {
        {"the station changed it later", 200, 100, 3, 0, true},
        {"the server's copy is later", 100, 200, 3, 0, false},
        {"changed in the same second", 100, 100, 3, 0, false},
        {"one second later", 101, 100, 0, 0, true},
        {"ids differ, the same time", 100, 100, 9, 1, false},
        {"never changed on either side", 0, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        local.lastChanged = c.localChanged;
        local.id = c.localId;
        server.lastChanged = c.serverChanged;
        server.id = c.serverId;
        // A tie goes to the server, also where both times are 0 or the ids differ, so Newer is a
        // strict comparison of the two times.
        EXPECT_EQ(labdb::Newer(local, server), c.localWins) << c.what;
    }
}

TEST(LabDbRegisters, TheLastChangeWinsAndEqualTimesKeepTheServers) {
    lab::LabObject object;
    object.name = "Т-1 ПС Северная";
    object.kind = "трансформатор";
    lab::LabObject otherObject = object;
    otherObject.place = "ячейка 4";
    otherObject.retired = true;
    ExpectLastChangeWins(object, otherObject);
    // The same table with identical contents: the outcome must not depend on whether the other
    // fields differ.
    ExpectLastChangeWins(object, object);

    lab::LabMethod method;
    method.name = "ГОСТ 6581";
    method.parameters = {0x12, 0x34};
    lab::LabMethod otherMethod = method;
    otherMethod.norm = lab::Norm{3000, 5};
    ExpectLastChangeWins(method, otherMethod);
}

// The exchange's plan, by name: each case is one row's pair of copies (or
// one side without the name) and where the row goes.
TEST(LabDbRegisters, ThePlanSendsTheWinnersAndTakesInTheServersThatDiffer) {
    // Up is a row in the plan's send list, In a row in its takeIn list, Nowhere a row in neither.
    enum class Goes { Nowhere, Up, In };
    const auto object = [](std::string name, std::int64_t id, std::int64_t changed, std::string place) {
        lab::LabObject o;
        o.id = id;
        o.name = std::move(name);
        o.place = std::move(place);
        o.lastChanged = changed;
        return o;
    };
    const struct {
        const char* what;
        std::optional<lab::LabObject> local, server;
        Goes goes;
    } cases[] = {
        {"only on the station", object("Т-1", 4, 100, "ПС 1"), std::nullopt, Goes::Up},
        {"only on the server", std::nullopt, object("Т-2", 0, 100, "ПС 2"), Goes::In},
        {"equal copies", object("Т-3", 7, 100, "ПС 3"), object("Т-3", 0, 100, "ПС 3"), Goes::Nowhere},
        {"the station's later", object("Т-4", 2, 200, "новое"), object("Т-4", 0, 100, "ПС 4"), Goes::Up},
        {"the server's later", object("Т-5", 5, 100, "ПС 5"), object("Т-5", 0, 200, "новое"), Goes::In},
        {"the same second, different", object("Т-6", 6, 100, "здесь"), object("Т-6", 0, 100, "там"), Goes::In},
        {"the same row, the server's time later", object("Т-7", 1, 100, "ПС 7"), object("Т-7", 0, 150, "ПС 7"),
         Goes::In},
        {"names that differ in case are two rows", object("т-8", 8, 100, "ПС 8"), std::nullopt, Goes::Up},
    };
    // All cases go into one pair of registers and one call, so the plan has to pair rows by name
    // and not by position: the two lists differ in length and order.
    std::vector<lab::LabObject> local, server;
    for (const auto& c : cases) {
        if (c.local) local.push_back(*c.local);
        if (c.server) server.push_back(*c.server);
    }
    server.push_back(object("Т-8", 0, 100, "ПС 8"));  // beside "т-8": only on the server
    const labdb::RegisterPlan<lab::LabObject> plan = labdb::PlanRegister(local, server);
    const auto find = [](const std::vector<lab::LabObject>& rows, const std::string& name) {
        return std::find_if(rows.begin(), rows.end(), [&](const lab::LabObject& o) { return o.name == name; });
    };
    for (const auto& c : cases) {
        // A case has at least one side, so when the station's copy is absent the server's can be
        // dereferenced.
        const std::string name = c.local ? c.local->name : c.server->name;
        const auto up = find(plan.send, name);
        const auto in = find(plan.takeIn, name);
        // Both lists are checked for each case, so a row planned in the wrong direction, or in
        // both, fails.
        EXPECT_EQ(up != plan.send.end(), c.goes == Goes::Up) << c.what;
        EXPECT_EQ(in != plan.takeIn.end(), c.goes == Goes::In) << c.what;
        if (up != plan.send.end()) {
            EXPECT_EQ(*up, *c.local) << c.what;
        }
        // Taken in: the server's values, under the station's id where it has the name.
        if (in != plan.takeIn.end()) {
            lab::LabObject expected = *c.server;
            // For Т-5 the server's row arrives with id 0 and must be taken in under 5, the id by
            // which the station already knows it. A name new to the station keeps 0.
            expected.id = c.local ? c.local->id : 0;
            EXPECT_EQ(*in, expected) << c.what;
        }
    }
    // Looking up names would miss a duplicate or an unexpected row; the total catches it. Up are
    // Т-1, Т-4 and т-8, in are Т-2, Т-5, Т-6 and Т-7.
    EXPECT_EQ(plan.send.size() + plan.takeIn.size(), 8u);  // the seven rows above that go, and "Т-8" taken in
    EXPECT_NE(find(plan.takeIn, "Т-8"), plan.takeIn.end());

    // Methods by the same rule; equal registers plan nothing.
    lab::LabMethod method;
    method.name = "ГОСТ 6581";
    method.parameters = {0x12, 0x34};
    method.lastChanged = 100;
    lab::LabMethod later = method;
    later.parameters.setupB = 0x35;
    later.lastChanged = 101;
    const std::vector<lab::LabMethod> mine{method}, theirs{later};
    EXPECT_EQ(labdb::PlanRegister(mine, theirs).takeIn, theirs);
    EXPECT_TRUE(labdb::PlanRegister(mine, theirs).send.empty());
    // With the two sides exchanged the later copy is the station's own, so the same row is now
    // sent.
    EXPECT_EQ(labdb::PlanRegister(theirs, mine).send, theirs);
    const auto same = labdb::PlanRegister(mine, mine);
    EXPECT_TRUE(same.send.empty() && same.takeIn.empty());
}

}  // namespace
