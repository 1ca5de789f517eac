// The lab's registers on a real PostgreSQL server: what goes up comes back,
// the last change wins in both directions, and stations sending the same
// names at once end with one row each.
#include <thread>

#include "labdb/lab_registers.h"
#include "tests/labdb/lab_fixture.h"

namespace {

// Fills the optional fields too, so that a column lost on the way shows up when a row is compared
// whole. The voltage class is in tenths of a kilovolt: 1100 is 110 kV. The id keeps its default,
// since the server's copy carries none of the station's.
lab::LabObject Object(std::string name, std::int64_t lastChanged, std::string place = "ПС Северная") {
    lab::LabObject o;
    o.name = std::move(name);
    o.kind = "трансформатор";
    o.place = std::move(place);
    o.serial = "№ 4411";
    o.voltageClassTenthsKv = 1100;
    o.norm = lab::Norm{3000, 7};
    o.lastChanged = lastChanged;
    return o;
}

// The norm has its first number and no second, so the half-filled case is covered by default.
// Tests vary setupB to tell two copies of one method apart.
lab::LabMethod Method(std::string name, std::int64_t lastChanged, std::uint8_t setupB = 0x25) {
    lab::LabMethod m;
    m.name = std::move(name);
    m.parameters = {0x13, setupB};
    m.validity = {5, 20};
    m.norm = lab::Norm{2500, std::nullopt};
    m.lastChanged = lastChanged;
    return m;
}

class LabRegisters : public labtest::LabServer {
protected:
    // The order matters: the tables have to exist before a station is registered, and the station
    // before its rows, because the server refuses rows from a station it does not know.
    void SetUp() override {
        LabServer::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be checked here before the server is used.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(Open(c));
        ASSERT_TRUE(labdb::EnsureServerSchema(c));
        ASSERT_TRUE(labdb::RegisterStation(c, "station-a", "A", 1));
        ASSERT_TRUE(labdb::RegisterStation(c, "station-b", "B", 1));
    }

    // Reads rows changed strictly after the given time; 0 takes in all the rows these tests store.
    // The check is not fatal because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    std::vector<lab::LabObject> Objects(std::int64_t since = 0) {
        std::vector<lab::LabObject> rows;
        const labdb::Status status = labdb::ReadObjects(c, since, rows);
        EXPECT_TRUE(status) << status.text;
        return rows;
    }
    std::vector<lab::LabMethod> Methods(std::int64_t since = 0) {
        std::vector<lab::LabMethod> rows;
        const labdb::Status status = labdb::ReadMethods(c, since, rows);
        EXPECT_TRUE(status) << status.text;
        return rows;
    }
    // Which station's push last wrote the row. The table's name is joined into the statement, as
    // SQL has no parameter for it, while the row's name is bound. If there is not exactly one row,
    // the result reads like "(0 rows)", which matches no station and explains the failure.
    std::string ChangedBy(const std::string& table, const std::string& name) {
        const labdb::Value params[] = {name};
        const labdb::Column one[] = {labdb::Column::Text};
        std::vector<labdb::Row> rows;
        EXPECT_TRUE(c.Execute("SELECT changed_by FROM " + table + " WHERE name = ?", params, one, &rows));
        return rows.size() == 1 ? std::get<std::string>(rows[0][0]) : "(" + std::to_string(rows.size()) + " rows)";
    }

    // One connection for the whole test; gtest builds a new fixture object for each test, so it
    // does not carry over.
    labdb::Connection c;
};

TEST_F(LabRegisters, EveryFieldComesBackAsSentAndOnlyLaterChangesAreRead) {
    // The least a row can hold: a name, a time and the retired mark. Empty texts must come back
    // empty and the missing numbers missing.
    lab::LabObject bare = Object("Кабель 10 кВ «Заречная»", 300);
    bare.kind = bare.place = bare.serial = "";
    bare.voltageClassTenthsKv.reset();
    bare.norm.reset();
    bare.retired = true;
    lab::LabObject noLimit = Object("Т-2 ПС Северная", 200);
    noLimit.voltageClassTenthsKv = 4;  // 0,4 kV
    // A limit of 0 is a value and must not come back as no limit.
    noLimit.norm = lab::Norm{0, std::nullopt};
    // Listed by time, 100, 200, 300, because the read returns them in that order and the vectors
    // are compared whole.
    std::vector<lab::LabObject> objects = {Object("Т-1 ПС Северная 𝄞", 100), noLimit, bare};
    objects[0].id = 17;  // the station's own id stays on the station

    // 0xFF and 0x00 are the ends of a byte's range; a signed byte on the way would turn the first
    // into -1.
    lab::LabMethod judgesNothing = Method("Без правила", 250, 0xFF);
    judgesNothing.parameters.setupA = 0x00;
    judgesNothing.validity = {};
    judgesNothing.norm.reset();
    judgesNothing.retired = true;
    lab::LabMethod rangeOnly = Method("ГОСТ 6581-75, 6 пробоев", 150);
    rangeOnly.validity = {std::nullopt, 15};
    rangeOnly.norm = lab::Norm{3500, 4};
    const std::vector<lab::LabMethod> methods = {rangeOnly, judgesNothing};

    ASSERT_TRUE(labdb::PushObjects(c, "station-a", objects));
    ASSERT_TRUE(labdb::PushMethods(c, "station-a", methods));

    // Rows read from the server have id 0, so the 17 is cleared before comparing.
    objects[0].id = 0;
    EXPECT_EQ(Objects(), objects);  // in the order of their last change
    // The bound is exclusive: asking from 100 leaves out the row changed at 100, and asking from
    // 300, the latest time, gives nothing.
    EXPECT_EQ(Objects(100), (std::vector{noLimit, bare}));
    EXPECT_TRUE(Objects(300).empty());
    EXPECT_EQ(Methods(), methods);
    EXPECT_EQ(Methods(150), std::vector{judgesNothing});
    EXPECT_EQ(ChangedBy("zelt_objects", "Т-1 ПС Северная 𝄞"), "station-a");
    // What the lab's own queries see: characters, and NULL for what is not there.
    EXPECT_EQ(CountOnServer("SELECT count(*) FROM zelt_objects WHERE name LIKE 'Т-_ ПС Северная%'"), 2);
    EXPECT_EQ(CountOnServer("SELECT count(*) FROM zelt_objects WHERE norm_min_mean_hundredths IS NULL"
                            " AND voltage_class_tenths_kv IS NULL AND retired"),
              1);
    // The helper returns the single number that the query yields, which here is the stored value
    // and not a count.
    EXPECT_EQ(CountOnServer("SELECT setup_b FROM zelt_methods WHERE name = 'Без правила'"), 0xFF);
}

// Each case pushes station A's copy, then station B's, and checks which one the server keeps. Then
// B takes in the server's copy, and both sides must end with the same row, ties included.
TEST_F(LabRegisters, TheLastChangeWinsBothWaysAndEqualTimesConverge) {
    const struct {
        const char* what;
        lab::LabObject held;      // on the server, from station A
        lab::LabObject incoming;  // station B's copy, pushed next
        bool replaced;
    } cases[] = {
        {"a later change", Object("Т-1", 100, "old"), Object("Т-1", 160, "new"), true},
        {"an older copy", Object("Т-1", 160, "new"), Object("Т-1", 100, "old"), false},
        {"another change in the same second", Object("Т-1", 100, "a"), Object("Т-1", 100, "b"), false},
        {"the same change from a second station", Object("Т-1", 100), Object("Т-1", 100), false},
    };
    for (const auto& test : cases) {
        // The cases share one name, so a row left from the case before would decide the next.
        ASSERT_TRUE(c.Execute("DELETE FROM zelt_objects"));
        ASSERT_TRUE(labdb::PushObjects(c, "station-a", {&test.held, 1}));
        labdb::Status status = labdb::PushObjects(c, "station-b", {&test.incoming, 1});
        ASSERT_TRUE(status) << test.what << ": " << status.text;
        const lab::LabObject& winner = test.replaced ? test.incoming : test.held;
        EXPECT_EQ(Objects(), std::vector{winner}) << test.what;
        // When both copies are identical the row alone cannot show whether it was rewritten;
        // changed_by can, and must still name station A.
        EXPECT_EQ(ChangedBy("zelt_objects", "Т-1"), test.replaced ? "station-b" : "station-a") << test.what;
        // The server's statement and the client's Newer have to follow the same rule, or a row
        // could be sent again and again without being accepted.
        EXPECT_EQ(labdb::Newer(test.incoming, test.held), test.replaced) << test.what;

        // The other way: station B takes in the server's copy where it is not older.
        lab::LabObject onB = test.incoming;
        const auto server = Objects();
        // Fatal, as the next line reads the first element.
        ASSERT_EQ(server.size(), 1u);
        if (!labdb::Newer(onB, server[0])) onB = server[0];
        EXPECT_EQ(onB, winner) << test.what;
    }

    const struct {
        const char* what;
        lab::LabMethod held, incoming;
        bool replaced;
    } methodCases[] = {
        {"a later change", Method("М-1", 100, 0x01), Method("М-1", 101, 0x02), true},
        {"an older copy", Method("М-1", 101, 0x02), Method("М-1", 100, 0x01), false},
        {"the same second", Method("М-1", 100, 0x01), Method("М-1", 100, 0x02), false},
    };
    // The same rule for methods, where one second is enough: 101 replaces 100, and 100 does not
    // replace 100.
    for (const auto& test : methodCases) {
        ASSERT_TRUE(c.Execute("DELETE FROM zelt_methods"));
        ASSERT_TRUE(labdb::PushMethods(c, "station-a", {&test.held, 1}));
        ASSERT_TRUE(labdb::PushMethods(c, "station-b", {&test.incoming, 1}));
        EXPECT_EQ(Methods(), std::vector{test.replaced ? test.incoming : test.held}) << test.what;
        EXPECT_EQ(labdb::Newer(test.incoming, test.held), test.replaced) << test.what;
    }
}

TEST_F(LabRegisters, TwoStationsSendingTheSameNamesAtOnceEndWithOneRowEach) {
    std::vector<lab::LabObject> fromA, fromB;
    for (int i = 0; i < 60; ++i) {
        fromA.push_back(Object("Объект " + std::to_string(i), 100, "A"));
        fromB.push_back(Object("Объект " + std::to_string(i), 200, "B"));
    }
    // Opposite orders are what makes two transactions deadlock if each locks its rows in the order
    // given: A would hold row 0 and want row 59 while B holds 59 and wants 0.
    std::reverse(fromB.begin(), fromB.end());  // the other station lists them the other way round

    // Both wait on a lock held here, so that they start into the table together.
    labdb::Connection gate;
    ASSERT_TRUE(Open(gate));
    ASSERT_TRUE(gate.Begin());
    // This mode conflicts with the lock an INSERT takes on the table but lets plain reads through,
    // so both pushes stop at their first write.
    ASSERT_TRUE(gate.Execute("LOCK TABLE zelt_objects IN SHARE ROW EXCLUSIVE MODE"));
    labdb::Status statusA, statusB;
    // Each thread opens a connection of its own, so the two pushes are separate sessions. The
    // result goes out through the reference and is read only after the join.
    const auto push = [&](const char* station, const std::vector<lab::LabObject>& rows, labdb::Status& status) {
        labdb::Connection own;
        status = Open(own);
        if (status) status = labdb::PushObjects(own, station, rows);
    };
    std::thread a(push, "station-a", std::cref(fromA), std::ref(statusA));
    std::thread b(push, "station-b", std::cref(fromB), std::ref(statusB));
    // Releasing the gate earlier could let one push finish before the other begins, and nothing
    // would be contested. Two locks not yet granted in pg_locks mean that both are at the table.
    const bool bothWaiting = labtest::WaitFor([&] {
        return CountOnServer("SELECT count(*) FROM pg_locks WHERE NOT granted AND relation = 'zelt_objects'::regclass"
                             " AND database = (SELECT oid FROM pg_database WHERE datname = current_database())") == 2;
    });
    // Not fatal, and the wait's result is asserted only after the joins: returning from the test
    // with a thread still joinable would end the whole process.
    EXPECT_TRUE(gate.Commit());
    a.join();
    b.join();
    ASSERT_TRUE(bothWaiting);
    EXPECT_TRUE(statusA) << statusA.text;
    EXPECT_TRUE(statusB) << statusB.text;

    const auto rows = Objects();
    ASSERT_EQ(rows.size(), fromA.size());
    // B's time, 200, is later than A's 100, so B's rows must win whichever push gets through
    // first.
    for (const auto& row : rows) EXPECT_EQ(row.place, "B") << row.name;
    EXPECT_EQ(CountOnServer("SELECT count(*) FROM zelt_objects WHERE changed_by = 'station-b'"), 60);
}

// In the two bad batches the good row comes first, so an empty table afterwards shows that the
// whole batch was undone and not just stopped at the bad row.
TEST_F(LabRegisters, ABatchTheServerCannotTakeLeavesNothing) {
    const lab::LabObject good = Object("Т-1", 100);
    const struct {
        const char* what;
        const char* station;
        std::vector<lab::LabObject> batch;
        const char* says;
    } cases[] = {
        {"a row without a name", "station-a", {good, Object("", 100)}, "without a name"},
        {"a name that is not UTF-8", "station-a", {good, Object("Т-\xD0", 100)}, "не в UTF-8"},
        {"a station the server does not know", "station-x", {good}, "zelt_stations"},
    };
    for (const auto& test : cases) {
        const labdb::Status status = labdb::PushObjects(c, test.station, test.batch);
        EXPECT_FALSE(status) << test.what;
        // The message has to name the cause; for the unknown station it names the table that lacks
        // it.
        EXPECT_NE(status.text.find(test.says), std::string::npos) << test.what << ": " << status.text;
        EXPECT_TRUE(Objects().empty()) << test.what;
    }
    const lab::LabMethod nameless = Method("", 100);
    EXPECT_FALSE(labdb::PushMethods(c, "station-a", {&nameless, 1}));
    // The connection is still good.
    EXPECT_TRUE(labdb::PushObjects(c, "station-a", {&good, 1}));
    EXPECT_EQ(Objects(), std::vector{good});
}

}  // namespace
