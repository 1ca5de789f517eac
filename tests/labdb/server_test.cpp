// The lab database's tables and statements on a real PostgreSQL server,
// through unixODBC and the PostgreSQL ODBC driver.
#include <chrono>
#include <fstream>

#include "labdb/lab_registers.h"
#include "tests/labdb/lab_fixture.h"

namespace {

using labtest::MakeTest;
using namespace std::chrono_literals;

// Adds nothing to the base fixture, so its tests start from a database without the lab's tables
// and create what they need themselves.
class LabSchema : public labtest::LabServer {};

TEST_F(LabSchema, CreatedOnFirstConnectionAndLeftAloneAfter) {
    labdb::Connection c;
    ASSERT_TRUE(Open(c));
    // Starts at -1 so that the 0 expected below must come from the read, which also has to succeed
    // while there is no version table.
    int version = -1;
    ASSERT_TRUE(labdb::ReadServerSchemaVersion(c, version));
    EXPECT_EQ(version, 0);
    // The first round creates the tables, the second finds them current. The single version row
    // counted below shows that the second round did not add another.
    for (int round = 0; round < 2; ++round) {
        const labdb::Status status = labdb::EnsureServerSchema(c);
        ASSERT_TRUE(status) << status.text;
        ASSERT_TRUE(labdb::ReadServerSchemaVersion(c, version));
        EXPECT_EQ(version, labdb::ServerSchemaVersion());
    }
    EXPECT_EQ(CountOnServer("SELECT count(*) FROM zelt_schema"), 1);
    EXPECT_EQ(CountOnServer("SELECT count(*) FROM information_schema.tables WHERE table_name IN"
                            " ('zelt_schema', 'zelt_stations', 'zelt_tests', 'zelt_objects', 'zelt_methods')"),
              5);
}

TEST_F(LabSchema, OlderTablesAreUpgradedAndKeepTheirRows) {
    labdb::Connection c;
    ASSERT_TRUE(Open(c));
    // The real list of migrations is passed in explicitly, so that a longer one made from it can
    // play the next release below.
    const auto current = labdb::ServerMigrations();
    ASSERT_TRUE(labdb::EnsureServerSchema(c, current));
    ASSERT_TRUE(labdb::RegisterStation(c, "station-a", "A", 1));
    const labdb::LabTest kept = MakeTest(1, 100, "проба");
    ASSERT_TRUE(labdb::PushTests(c, "station-a", {&kept, 1}));

    std::vector<labdb::Migration> next(current.begin(), current.end());
    // The new column is NOT NULL with a default, so the row already in the table gets a value: the
    // upgrade has to work on a filled table.
    next.push_back({current.back().version + 1,
                    {"ALTER TABLE zelt_tests ADD COLUMN spare text NOT NULL DEFAULT ''"}});
    const labdb::Status status = labdb::EnsureServerSchema(c, next);
    ASSERT_TRUE(status) << status.text;
    int version = 0;
    ASSERT_TRUE(labdb::ReadServerSchemaVersion(c, version));
    EXPECT_EQ(version, next.back().version);
    EXPECT_EQ(CountOnServer("SELECT count(*) FROM zelt_tests WHERE spare = ''"), 1);
    // The test must read back exactly as it was pushed, with the added column having no effect on
    // it.
    EXPECT_EQ(ServerRows("station-a"), std::vector{kept});
}

TEST_F(LabSchema, AFirstVersionServerIsUpgradedInPlaceAndKeepsItsTests) {
    labdb::Connection c;
    ASSERT_TRUE(Open(c));
    // Only the first migration is applied, which gives the tables as the first version made them.
    ASSERT_TRUE(labdb::EnsureServerSchema(c, labdb::ServerMigrations().first(1)));
    ASSERT_TRUE(labdb::RegisterStation(c, "station-a", "A", 1));
    // A row as a station of the first version sent it.
    const labdb::LabTest kept = MakeTest(4, 100, "проба 1", "до обновления");
    // Written by hand because these tables have no column yet for the change counter or for what
    // the lab adds. The values are bound by position and must stay in the order of the column list
    // below.
    const labdb::Value row[] = {std::string("station-a"), kept.localId, kept.apparatus, kept.serial,
                                std::int64_t(kept.testNumber), labdb::Bytes(kept.record.begin(), kept.record.end()),
                                kept.firstSeen, std::int64_t(kept.seenFrom), kept.lastChanged, kept.sample, kept.note};
    ASSERT_TRUE(c.Execute("INSERT INTO zelt_tests(station_id, local_id, apparatus, serial, test_number, record,"
                          " first_seen, seen_from, last_changed, sample, note) VALUES(?,?,?,?,?,?,?,?,?,?,?)",
                          row));

    const labdb::Status status = labdb::EnsureServerSchema(c);
    ASSERT_TRUE(status) << status.text;
    int version = 0;
    ASSERT_TRUE(labdb::ReadServerSchemaVersion(c, version));
    EXPECT_EQ(version, labdb::ServerSchemaVersion());
    // What the lab adds is NULL; the change counter, which the first version
    // did not keep, is 0, so the station's push starts before the row.
    labdb::LabTest keptBefore = kept;
    // The test itself has change 100; the upgraded row comes back with 0.
    keptBefore.change = 0;
    EXPECT_EQ(ServerRows("station-a"), std::vector{keptBefore});
    EXPECT_EQ(CountOnServer("SELECT count(*) FROM zelt_tests WHERE object IS NULL AND verdict IS NULL"), 1);
    labdb::ServerHolds holds;
    ASSERT_TRUE(labdb::ReadServerHolds(c, "station-a", holds));
    EXPECT_EQ(holds.mark, (labdb::PushMark{0, kept.localId}));
    // Marks compare by the change first, then by the id: {0, 4} is before {100, 4}, so the station
    // still sees this row as one to send.
    EXPECT_LT(holds.mark, labdb::MarkOf(kept));
    ASSERT_TRUE(labdb::PushTests(c, "station-a", {&kept, 1}));  // sent once more: still one row
    // The upgraded tables take the new rows.
    labdb::LabTest assigned = MakeTest(5, 200);
    assigned.object = "Т-1";
    ASSERT_TRUE(labdb::PushTests(c, "station-a", {&assigned, 1}));
    lab::LabObject object;
    object.name = "Т-1";
    object.lastChanged = 200;
    ASSERT_TRUE(labdb::PushObjects(c, "station-a", {&object, 1}));
    // The repeated push has replaced the change of 0 by the real one, so the row now equals the
    // original test in full.
    EXPECT_EQ(ServerRows("station-a"), (std::vector{kept, assigned}));
}

// A server whose tables are from a later program must be left as it is: an older program cannot
// know what those tables mean.
TEST_F(LabSchema, NewerTablesAreRefusedUntouched) {
    labdb::Connection c;
    ASSERT_TRUE(Open(c));
    ASSERT_TRUE(labdb::EnsureServerSchema(c));
    // Only the recorded number is raised; the tables stay the same, so the refusal rests on the
    // version alone.
    const labdb::Value newer[] = {std::int64_t(labdb::ServerSchemaVersion() + 1)};
    ASSERT_TRUE(c.Execute("UPDATE zelt_schema SET version = ?", newer));

    const labdb::Status status = labdb::EnsureServerSchema(c);
    EXPECT_FALSE(status);
    EXPECT_NE(status.text.find("новее, чем у этой программы"), std::string::npos) << status.text;
    int version = 0;
    ASSERT_TRUE(labdb::ReadServerSchemaVersion(c, version));
    // The version is still the raised one, so the refused call did not write its own over it.
    EXPECT_EQ(version, labdb::ServerSchemaVersion() + 1);
}

// MakeTest gives a test one number both as its time and as its change counter; this sets the
// counter apart, for the cases where the clock and the counter disagree.
labdb::LabTest Changed(labdb::LabTest t, std::int64_t change) {
    t.change = change;
    return t;
}

// The tables exist and station-a is registered before each test, since a push for an unknown
// station is refused. Other stations are registered by the test that needs them.
class LabPush : public labtest::LabServer {
protected:
    void SetUp() override {
        LabServer::SetUp();
        // Without this the statements below would run without a usable server after the base has
        // skipped or failed.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(Open(c));
        ASSERT_TRUE(labdb::EnsureServerSchema(c));
        ASSERT_TRUE(labdb::RegisterStation(c, "station-a", "A", 1));
    }
    labdb::Connection c;
};

// A pushed copy replaces the stored one unless its change counter is lower. On a tie the pushed
// copy wins, unlike in the registers, where the stored one stays: a station is the only writer of
// its own tests.
TEST_F(LabPush, WhatTheServerKeepsOfRepeatedPushes) {
    const struct {
        const char* what;
        // Each inner vector is one call to PushTests, sent in this order.
        std::vector<std::vector<labdb::LabTest>> pushes;
        std::vector<labdb::LabTest> kept;
    } cases[] = {
        {"the same rows twice", {{MakeTest(1, 100), MakeTest(2, 100)}, {MakeTest(1, 100), MakeTest(2, 100)}},
         {MakeTest(1, 100), MakeTest(2, 100)}},
        {"an edit pushed after the row", {{MakeTest(1, 100, "масло")}, {MakeTest(1, 160, "масло", "повтор")}},
         {MakeTest(1, 160, "масло", "повтор")}},
        {"an edit in the same second", {{MakeTest(1, 100, "a")}, {MakeTest(1, 100, "b")}}, {MakeTest(1, 100, "b")}},
        {"an older copy after a newer one", {{MakeTest(1, 160, "new")}, {MakeTest(1, 100, "old")}},
         {MakeTest(1, 160, "new")}},
        // The counter decides, not the clock: the station's clock was set back.
        {"a later change with an earlier clock", {{MakeTest(1, 160, "before")}, {Changed(MakeTest(1, 100, "after"), 161)}},
         {Changed(MakeTest(1, 100, "after"), 161)}},
        {"an older copy with a later clock", {{MakeTest(1, 160, "new")}, {Changed(MakeTest(1, 900, "old"), 159)}},
         {MakeTest(1, 160, "new")}},
    };
    // In the clock cases, change 161 at time 100 replaces change 160 at time 160, while change 159
    // at time 900 does not.
    for (const auto& test : cases) {
        // The cases reuse the ids 1 and 2, so each has to begin with an empty table.
        ASSERT_TRUE(c.Execute("DELETE FROM zelt_tests"));
        for (const auto& push : test.pushes) {
            const labdb::Status status = labdb::PushTests(c, "station-a", push);
            ASSERT_TRUE(status) << test.what << ": " << status.text;
        }
        EXPECT_EQ(ServerRows("station-a"), test.kept) << test.what;
    }
}

TEST_F(LabPush, WhatTheLabAddsComesBackAndWhatIsMissingIsNull) {
    labdb::LabTest full = MakeTest(1, 100, "масло");
    full.object = "Т-1 ПС Северная";
    full.method = "ГОСТ 6581-75";
    full.operatorName = "Иванова А. П.";
    // Below zero, so a sign lost on the way would show.
    full.temperatureTenths = -15;  // −1,5 °C
    full.verdict = lab::Conformity::Conforms;
    full.valid = lab::Validity::Valid;
    labdb::LabTest failed = MakeTest(2, 100);
    failed.method = "ГОСТ 6581-75";
    // Zero degrees is a measurement and must stay apart from a temperature that was not taken,
    // which is NULL.
    failed.temperatureTenths = 0;
    failed.verdict = lab::Conformity::DoesNotConform;
    failed.valid = lab::Validity::Invalid;
    // Has none of the lab's additions, so it is the one row that the count of NULL columns below
    // should find.
    const labdb::LabTest none = MakeTest(3, 100);
    ASSERT_TRUE(labdb::PushTests(c, "station-a", std::vector{full, failed, none}));
    EXPECT_EQ(ServerRows("station-a"), (std::vector{full, failed, none}));
    EXPECT_EQ(CountOnServer("SELECT count(*) FROM zelt_tests WHERE object IS NULL AND method IS NULL"
                            " AND operator IS NULL AND temperature_tenths IS NULL AND verdict IS NULL"
                            " AND valid IS NULL"),
              1);
    // Checks the stored form that the lab's own queries rely on: the verdict as Russian words, the
    // validity as a boolean and 0 as a number.
    EXPECT_EQ(CountOnServer("SELECT count(*) FROM zelt_tests WHERE verdict = 'не соответствует' AND NOT valid"
                            " AND temperature_tenths = 0 AND object IS NULL"),
              1);

    // A later edit that takes the assignment away leaves NULL, not the old values.
    labdb::LabTest unassigned = MakeTest(1, 160, "масло");
    // The change 160 is later than the stored 100, so the row is replaced as a whole, with the
    // fields that are now empty.
    ASSERT_TRUE(labdb::PushTests(c, "station-a", {&unassigned, 1}));
    EXPECT_EQ(ServerRows("station-a"), (std::vector{unassigned, failed, none}));
}

TEST_F(LabPush, TextComesBackAsWrittenAndIsNeverSql) {
    // Quotes and an attempted second statement would change the SQL if the text were joined into
    // it, and '?' is ODBC's own parameter mark. The long sample ends in a two-byte letter, so a
    // text cut short or split inside a character is noticed.
    const std::vector<labdb::LabTest> tests = {
        MakeTest(1, 100, "Масло трансформаторное ГК, партия №7", "пробой на 38 кВ; «повтор» 𝄞"),
        MakeTest(2, 100, "x'); DROP TABLE zelt_tests; --", "\"?\" \\ ' ?"),
        MakeTest(3, 100, std::string(5000, 'z') + "ё", ""),
    };
    ASSERT_TRUE(labdb::PushTests(c, "station-a", tests));
    EXPECT_EQ(ServerRows("station-a"), tests);
    // The server itself sees characters, not bytes of another code page.
    EXPECT_EQ(CountOnServer("SELECT length(sample) FROM zelt_tests WHERE local_id = 1"), 36);
    // Matches only if the server holds the Cyrillic and the last character as such. The length of
    // 36 above counts characters too; in UTF-8 bytes the same sample is much longer.
    EXPECT_EQ(CountOnServer("SELECT count(*) FROM zelt_tests WHERE sample LIKE 'Масло%' AND note LIKE '%𝄞'"), 1);
}

TEST_F(LabPush, ABatchWithABadRowLeavesNothing) {
    // The first row is sound and the second ends in a lead byte with nothing after it, so the
    // batch fails on the text of its second row.
    const std::vector<labdb::LabTest> batch = {MakeTest(1, 100, "good"), MakeTest(2, 100, "bad \xC3")};
    const labdb::Status status = labdb::PushTests(c, "station-a", batch);
    EXPECT_FALSE(status);
    EXPECT_NE(status.text.find("не в UTF-8"), std::string::npos) << status.text;
    // The sound row must be gone too: a batch is stored whole or not at all.
    EXPECT_TRUE(ServerRows("station-a").empty());
    // The connection is still good for the next batch.
    ASSERT_TRUE(labdb::PushTests(c, "station-a", {batch.data(), 1}));
    // The sound row sent alone is now accepted, so the failed batch left no transaction open on
    // the connection.
    EXPECT_EQ(ServerRows("station-a").size(), 1u);
}

TEST_F(LabPush, WhatTheServerHoldsOfAStation) {
    labdb::ServerHolds holds;
    ASSERT_TRUE(labdb::ReadServerHolds(c, "station-a", holds));
    // For a station without tests the mark is the default one, so its push starts from the
    // beginning.
    EXPECT_EQ(holds.mark, labdb::PushMark{});
    EXPECT_EQ(holds.rows, 0);
    ASSERT_TRUE(labdb::RegisterStation(c, "station-b", "B", 1));
    // The mark is the greatest pair of change and id: {300, 7} beats {300, 5} on the id and {200,
    // 9} on the change, although 9 is the greatest id.
    ASSERT_TRUE(labdb::PushTests(c, "station-a", std::vector{MakeTest(5, 300), MakeTest(9, 200), MakeTest(7, 300)}));
    // Station B's change 900 is later than all of A's, so reading the mark without regard to the
    // station would give the wrong answer.
    ASSERT_TRUE(labdb::PushTests(c, "station-b", std::vector{MakeTest(1, 900)}));
    ASSERT_TRUE(labdb::ReadServerHolds(c, "station-a", holds));
    EXPECT_EQ(holds.mark, (labdb::PushMark{300, 7}));
    EXPECT_EQ(holds.rows, 3);
}

TEST_F(LabPush, ServerErrorsComeBackInWords) {
    const labdb::LabTest test = MakeTest(1, 100);
    const labdb::Status status = labdb::PushTests(c, "no-such-station", {&test, 1});
    EXPECT_FALSE(status);
    // The code is the server's own for a foreign key violation, so it has come through the driver
    // unchanged, and the text names the table concerned.
    EXPECT_EQ(status.sqlState, "23503") << status.text;  // foreign key
    EXPECT_NE(status.text.find("zelt_stations"), std::string::npos) << status.text;
}

// Needs no database server: the three cases fail at the driver's name, at the port and while
// waiting for an answer.
TEST(LabConnect, UnreachableAndUnansweringServersFailInBoundedTime) {
    labtest::StalledListener stalled;
    const std::string unanswering = "DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=" +
                                    std::to_string(stalled.port) + ";UID=zelt;DATABASE=x;";
    const struct {
        const char* what;
        std::string connection;
    } cases[] = {
        {"no driver of that name", "DRIVER={No Such Driver};SERVER=127.0.0.1;"},
        {"a port where nothing listens", "DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=1;UID=zelt;"},
        {"a server that never answers", unanswering},
    };
    for (const auto& c : cases) {
        labdb::Connection connection;
        const auto start = std::chrono::steady_clock::now();
        // Limits of one second each. The bound of ten below leaves room for a slow machine and
        // still catches an attempt that hangs.
        const labdb::Status status = connection.Open(c.connection, {1, 1, 1});
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(status) << c.what;
        EXPECT_FALSE(status.text.empty()) << c.what;
        EXPECT_FALSE(connection.IsOpen()) << c.what;
        EXPECT_LT(took, 10s) << c.what << ": " << status.text;
    }
    // Shows that the last case did reach the listener and then waited; a refused connection would
    // have passed the other checks as well.
    EXPECT_GE(stalled.Accepted(), 1);
}


TEST_F(LabSchema, AStationWithoutCreateRightsUsesTheTablesButCannotMakeThem) {
    // Built from this test's database name, because roles belong to the whole cluster and a fixed
    // name could clash with another run.
    const std::string role = database + "_station";
    labdb::Connection owner;
    ASSERT_TRUE(Open(owner));
    // A run that was broken off may have left the role behind, and CREATE ROLE would then fail.
    ASSERT_TRUE(owner.Execute("DROP ROLE IF EXISTS " + role));
    ASSERT_TRUE(owner.Execute("CREATE ROLE " + role + " LOGIN"));
    // Where the server lets every role create tables in the public schema, the station would have
    // that right through PUBLIC, and the refusal below would not come.
    ASSERT_TRUE(owner.Execute("REVOKE CREATE ON SCHEMA public FROM PUBLIC"));
    const std::string asStation = server + "DATABASE=" + database + ";";
    const auto station = [&](labdb::Connection& c) {
        std::string text = asStation;
        // 9 is the length of "UID=zelt;". If the text did not contain it, replace would throw
        // instead of quietly connecting as the owner.
        text.replace(text.find("UID=zelt;"), 9, "UID=" + role + ";");
        return c.Open(text, labtest::Quick());
    };

    labdb::Connection early;
    ASSERT_TRUE(station(early));
    // The tables do not exist yet, so the station would have to create them, and the server
    // refuses that.
    const labdb::Status refused = labdb::EnsureServerSchema(early);
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.text.find("permission denied"), std::string::npos) << refused.text;
    early.Close();

    ASSERT_TRUE(labdb::EnsureServerSchema(owner));
    // Only the tables used below are granted, and no right to create any. The same call that was
    // refused now has to succeed, because the tables are at the current version.
    ASSERT_TRUE(owner.Execute("GRANT SELECT, INSERT, UPDATE ON zelt_schema, zelt_stations, zelt_tests TO " + role));
    labdb::Connection c;
    ASSERT_TRUE(station(c));
    labdb::Status status = labdb::EnsureServerSchema(c);
    EXPECT_TRUE(status) << status.text;
    status = labdb::RegisterStation(c, "station-a", "A", 1);
    EXPECT_TRUE(status) << status.text;
    const std::vector<labdb::LabTest> tests = {MakeTest(1, 100, "проба")};
    status = labdb::PushTests(c, "station-a", tests);
    EXPECT_TRUE(status) << status.text;
    EXPECT_EQ(ServerRows("station-a"), tests);
    // Roles are the cluster's: this one goes with its grants' database.
    c.Close();
    // The order is forced by PostgreSQL: a database cannot be dropped while sessions are open in
    // it, nor from a connection to itself, and a role cannot be dropped while it still has grants
    // in some database.
    owner.Close();
    labdb::Connection admin;
    ASSERT_TRUE(Open(admin, "postgres"));
    ASSERT_TRUE(admin.Execute("DROP DATABASE " + database));
    EXPECT_TRUE(admin.Execute("DROP ROLE " + role));
}

TEST_F(LabSchema, AStatementThatRunsTooLongEndsAtTheQueryTimeout) {
    labdb::Connection c;
    // The query limit of one second is far below the 30 that the statement would sleep, so
    // finishing under ten means it was cut off and did not run to its end.
    ASSERT_TRUE(c.Open(connection, {3, 3, 1}));
    const auto start = std::chrono::steady_clock::now();
    const labdb::Status status = c.Execute("SELECT pg_sleep(30)");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(status);
    EXPECT_LT(took, 10s) << status.text;
    // The connection is still usable.
    EXPECT_TRUE(c.Execute("SELECT 1"));
}


TEST_F(LabSchema, ABareDsnNameConnectsThroughTheDriverManagersEntry) {
    // unixODBC reads a user's DSNs from the file ODBCINI names.
    const auto ini = std::filesystem::temp_directory_path() / (database + ".odbc.ini");
    // Takes the text between "PORT=" and the next ';'. With "PORT=" at 10 and the ';' at 19 the
    // length is 19 - 10 - 5 = 4, a port of four digits.
    const std::string port = server.substr(server.find("PORT=") + 5, server.find(';', server.find("PORT=")) -
                                                                        server.find("PORT=") - 5);
    // The stream is a temporary, destroyed at the end of this statement, so the file is written
    // and closed before the driver manager reads it.
    std::ofstream(ini) << "[ZeltLab]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nPort=" << port
                       << "\nDatabase=" << database << "\nUsername=zelt\n";
    ::setenv("ODBCINI", ini.c_str(), 1);
    labdb::Connection c;
    // The bare name becomes "DSN=ZeltLab;", and server, port, database and user all come from the
    // file's entry.
    const labdb::Status status = c.Open(labdb::ConnectionStringOf("ZeltLab"), labtest::Quick());
    EXPECT_TRUE(status) << status.text;
    EXPECT_TRUE(labdb::EnsureServerSchema(c));
    // Looked up while the same file is in force, so the error is about the missing entry and not
    // about a missing file.
    const labdb::Status missing = labdb::Connection().Open(labdb::ConnectionStringOf("NoSuchLab"), labtest::Quick());
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.sqlState, "IM002") << missing.text;  // data source not found
    ::unsetenv("ODBCINI");
    // The variable holds for the whole process, so it is cleared before the file goes; later
    // connections would otherwise be pointed at a file that no longer exists.
    std::filesystem::remove(ini);
}

}  // namespace
