/*
 * Creates and upgrades the lab database's tables and carries a station's tests into zelt_tests and
 * back. EnsureServerSchema has to succeed first, as the other statements need its tables, and
 * RegisterStation must come before PushTests, because each test references its station's row.
 * ReadServerHolds tells a station where its push can resume, by the same change counter that the
 * upsert uses to turn away older copies. Small converters map verdicts and validity to nullable
 * columns and back, and they must stay each other's reverse.
 */
#include "labdb/lab_server.h"

#include <algorithm>
#include <array>

#include "labdb/values.h"

namespace labdb {
namespace {

// Taken for the schema's transaction, so stations connecting at once do not
// create the same tables twice.  Any fixed number the lab's other programs
// do not use; it spells "ZELT".
constexpr std::string_view kLockSchema = "SELECT pg_advisory_xact_lock(1514490964)";

// Versions must rise through the array: EnsureServerSchema runs the steps in this order, and the
// last entry sets the version it aims for. A new step goes at the end. Changing the text of an old
// one does not reach databases already past it, so they would differ from newly created ones.
// Later steps also rely on earlier ones: step 3 drops an index made by step 1, and step 4 one made
// by step 2.
const std::array<Migration, 4> kMigrations = {{
    {1,
     {"CREATE TABLE zelt_stations("
      " station_id text PRIMARY KEY,"
      " name text NOT NULL DEFAULT '',"
      " first_contact bigint NOT NULL,"
      " last_contact bigint NOT NULL)",
      "CREATE TABLE zelt_tests("
      " station_id text NOT NULL REFERENCES zelt_stations(station_id),"
      " local_id bigint NOT NULL,"
      " apparatus text NOT NULL,"
      " serial text NOT NULL,"
      " test_number integer NOT NULL CHECK (test_number BETWEEN 0 AND 65535),"
      " record bytea NOT NULL CHECK (length(record) = 16),"
      " first_seen bigint NOT NULL,"
      " seen_from smallint NOT NULL,"
      " last_changed bigint NOT NULL,"
      " sample text NOT NULL DEFAULT '',"
      " note text NOT NULL DEFAULT '',"
      " PRIMARY KEY (station_id, local_id))",
      // Where a station's push resumes; the lab's view by apparatus and number.
      "CREATE INDEX zelt_tests_by_change ON zelt_tests(station_id, last_changed, local_id)",
      "CREATE INDEX zelt_tests_by_apparatus ON zelt_tests(apparatus, serial, test_number)"}},
    // The lab's registers, shared by every station and keyed by name; what
    // the lab adds to a test.  A norm is there when its minimum mean is; the
    // last change is the station's clock, with the station that made it.
    {2,
     {"CREATE TABLE zelt_objects("
      " name text PRIMARY KEY CHECK (name <> ''),"
      " kind text NOT NULL,"
      " place text NOT NULL,"
      " serial text NOT NULL,"
      " voltage_class_tenths_kv integer,"
      " norm_min_mean_hundredths integer,"
      " norm_max_cv_percent integer CHECK (norm_max_cv_percent IS NULL OR norm_min_mean_hundredths IS NOT NULL),"
      " retired boolean NOT NULL,"
      " last_changed bigint NOT NULL,"
      " changed_by text NOT NULL REFERENCES zelt_stations(station_id))",
      "CREATE TABLE zelt_methods("
      " name text PRIMARY KEY CHECK (name <> ''),"
      " setup_a smallint NOT NULL CHECK (setup_a BETWEEN 0 AND 255),"
      " setup_b smallint NOT NULL CHECK (setup_b BETWEEN 0 AND 255),"
      " validity_max_cv_percent integer,"
      " validity_max_range_percent integer,"
      " norm_min_mean_hundredths integer,"
      " norm_max_cv_percent integer CHECK (norm_max_cv_percent IS NULL OR norm_min_mean_hundredths IS NOT NULL),"
      " retired boolean NOT NULL,"
      " last_changed bigint NOT NULL,"
      " changed_by text NOT NULL REFERENCES zelt_stations(station_id))",
      // What a station asks for: the rows changed after a time.
      "CREATE INDEX zelt_objects_by_change ON zelt_objects(last_changed)",
      "CREATE INDEX zelt_methods_by_change ON zelt_methods(last_changed)",
      "ALTER TABLE zelt_tests"
      " ADD COLUMN object text, ADD COLUMN method text, ADD COLUMN operator text,"
      " ADD COLUMN temperature_tenths integer,"
      // The words of lab::ConformityText, fixed here once the server holds them.
      " ADD COLUMN verdict text CHECK (verdict IN ('соответствует', 'не соответствует')),"
      " ADD COLUMN valid boolean",
      "CREATE INDEX zelt_tests_by_object ON zelt_tests(object)"}},
    // The station's change counter of each row, which its push follows
    // instead of the clock.  Rows a station sent before get 0, so every
    // station sends its rows once more after the upgrade; the upsert keeps
    // each one row.
    {3,
     {"ALTER TABLE zelt_tests ADD COLUMN station_change bigint NOT NULL DEFAULT 0",
      "DROP INDEX zelt_tests_by_change",
      // Where a station's push resumes.
      "CREATE INDEX zelt_tests_by_station_change ON zelt_tests(station_id, station_change, local_id)"}},
    // The lab-wide view, newest first across every station and of one
    // object (labdb/lab_view.h): one index walk per page.  The object's
    // index takes over the one on the name alone.
    {4,
     {"CREATE INDEX zelt_tests_newest ON zelt_tests(first_seen, station_id, local_id)",
      "CREATE INDEX zelt_tests_by_object_newest ON zelt_tests(object, first_seen, station_id, local_id)",
      "DROP INDEX zelt_tests_by_object"}},
}};

// A row is known by its station and local id together, so two stations may use the same local ids.
// With the server at counter 7, a copy at 7 or 8 replaces the row, and one at 6 is skipped without
// an error. A NULL validity stays NULL, since NULL <> 0 is NULL in SQL and not false.
constexpr std::string_view kUpsertTest =
    "INSERT INTO zelt_tests(station_id, local_id, apparatus, serial, test_number, record,"
    " first_seen, seen_from, last_changed, sample, note,"
    " object, method, operator, temperature_tenths, verdict, valid, station_change)"
    // NULL comes without a type: the casts give the columns theirs.
    " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CAST(? AS integer), ?, CAST(? AS bigint) <> 0, ?)"
    " ON CONFLICT (station_id, local_id) DO UPDATE SET"
    " apparatus = EXCLUDED.apparatus, serial = EXCLUDED.serial, test_number = EXCLUDED.test_number,"
    " record = EXCLUDED.record, first_seen = EXCLUDED.first_seen, seen_from = EXCLUDED.seen_from,"
    " last_changed = EXCLUDED.last_changed, sample = EXCLUDED.sample, note = EXCLUDED.note,"
    " object = EXCLUDED.object, method = EXCLUDED.method, operator = EXCLUDED.operator,"
    " temperature_tenths = EXCLUDED.temperature_tenths, verdict = EXCLUDED.verdict, valid = EXCLUDED.valid,"
    " station_change = EXCLUDED.station_change"
    // Not lower rather than higher: the same copy sent again (a retry after
    // a lost answer) is the same row.  A lower counter is an older copy.
    " WHERE zelt_tests.station_change <= EXCLUDED.station_change";

// Follows the SELECT in ReadServerTests column by column. The validity is an integer here because
// that statement casts it, and the station id is absent because it is the query's parameter.
constexpr Column kTestColumns[] = {Column::Integer, Column::Text, Column::Text,    Column::Integer, Column::Bytes,
                                   Column::Integer, Column::Integer, Column::Integer, Column::Text,   Column::Text,
                                   Column::Text,    Column::Text,    Column::Text,    Column::Integer, Column::Text,
                                   Column::Integer, Column::Integer};

// A verdict for which ConformityText has no words becomes NULL. The column's CHECK lets NULL
// through and otherwise accepts only its two phrases, so a change of wording there needs a schema
// step too.
Value VerdictOf(lab::Conformity verdict) {
    const char* text = lab::ConformityText(verdict);
    return text ? Value(std::string(text)) : Value(Null{});
}

// Looks the text up among the words VerdictOf writes, so both directions share one source. Text
// that matches neither phrase reads as not judged.
lab::Conformity ConformityOf(const Value& value) {
    for (lab::Conformity verdict : {lab::Conformity::Conforms, lab::Conformity::DoesNotConform})
        if (TextOf(value) == lab::ConformityText(verdict)) return verdict;
    return lab::Conformity::NotJudged;
}

// Three states in one nullable boolean: NULL for not judged, 1 for valid, 0 for the rest.
Value ValidOf(lab::Validity valid) {
    if (valid == lab::Validity::NotJudged) return Null{};
    return std::int64_t(valid == lab::Validity::Valid ? 1 : 0);
}

lab::Validity ValidityOf(const Value& value) {
    // NULL has to be told apart before the number is read, or a test not judged could pass for an
    // invalid one.
    if (!std::holds_alternative<std::int64_t>(value)) return lab::Validity::NotJudged;
    return IntegerOf(value) ? lab::Validity::Valid : lab::Validity::Invalid;
}

// Ends the transaction and hands back the failure that caused it, so the caller sees the first
// error and not the outcome of the rollback.
Status Rollback(Connection& connection, Status failure) {
    connection.Rollback();
    return failure;
}

}  // namespace

std::span<const Migration> ServerMigrations() { return kMigrations; }
// The version comes from the last step, so adding a step raises it with no second number to keep
// in line.
int ServerSchemaVersion() { return kMigrations.back().version; }

// A version of 0 can also mean that the read failed, so the status must be checked before the
// number is used.
Status ReadServerSchemaVersion(Connection& connection, int& version) {
    version = 0;
    std::vector<Row> rows;
    const Column exists[] = {Column::Integer};
    // to_regclass gives NULL for a table that does not exist, where selecting from it would be an
    // error. In PostgreSQL an error makes the rest of the transaction fail, and EnsureServerSchema
    // calls this inside the one in which it then creates the tables.
    Status status = connection.Execute("SELECT CASE WHEN to_regclass('zelt_schema') IS NULL THEN 0 ELSE 1 END", {},
                                       exists, &rows);
    if (!status) return status;
    if (rows.empty() || IntegerOf(rows[0][0]) == 0) return Status::Ok();
    status = connection.Execute("SELECT version FROM zelt_schema WHERE id = 1", {}, exists, &rows);
    if (status && !rows.empty()) version = int(IntegerOf(rows[0][0]));
    return status;
}

Status EnsureServerSchema(Connection& connection, std::span<const Migration> migrations) {
    // Checked first because back() on an empty span is undefined.
    if (migrations.empty()) return Status::Failed("no schema to create");
    const int target = migrations.back().version;
    Status status = connection.Begin();
    if (!status) return status;
    // The lock must be taken before the version is read. A second station then waits here until
    // the first commits or rolls back, and reads the version the first one left; reading earlier,
    // both could find 0 and both try to create the tables. The lock ends with the transaction, so
    // no path has to release it.
    status = connection.Execute(kLockSchema);
    if (!status) return Rollback(connection, status);
    int version = 0;
    status = ReadServerSchemaVersion(connection, version);
    if (!status) return Rollback(connection, status);
    if (version > target) {
        // Shown in the journal window as it is: Russian, as the window's texts.
        return Rollback(connection, Status::Failed("таблицы базы лаборатории версии " + std::to_string(version) +
                                                   ", новее, чем у этой программы (" + std::to_string(target) +
                                                   "): обновите программу на этой станции"));
    }
    // Nothing was changed, but the transaction still has to end for the lock to be let go.
    if (version == target) return connection.Commit();
    // No version is recorded yet. The CHECK on the id holds the table to one row, and that row is
    // inserted at 0 so that the UPDATE at the end has something to change.
    if (version == 0) {
        status = connection.Execute(
            "CREATE TABLE zelt_schema(id integer PRIMARY KEY CHECK (id = 1), version integer NOT NULL)");
        if (status) status = connection.Execute("INSERT INTO zelt_schema(id, version) VALUES(1, 0)");
        if (!status) return Rollback(connection, status);
    }
    for (const Migration& step : migrations) {
        // Steps already applied are passed over: tables at version 2 get steps 3 and 4, and new
        // ones get all four.
        if (step.version <= version) continue;
        for (std::string_view sql : step.statements) {
            status = connection.Execute(sql);
            if (!status) return Rollback(connection, status);
        }
    }
    // The version is written once, after the last step, and not after each. PostgreSQL rolls back
    // table changes too, so if step 4 fails on tables at version 2, step 3 is undone with it and
    // the recorded 2 is still true.
    const Value params[] = {std::int64_t(target)};
    status = connection.Execute("UPDATE zelt_schema SET version = ? WHERE id = 1", params);
    if (!status) return Rollback(connection, status);
    return connection.Commit();
}

// `now` is bound twice, for the first and the last contact, but a conflict updates only the last.
// A station seen at 100 and again at 250 keeps 100 as its first contact and has 250 as its last.
Status RegisterStation(Connection& connection, std::string_view stationId, std::string_view stationName,
                       std::int64_t now) {
    // The table would accept an empty text as a key, and stations without an id would then share
    // one row.
    if (stationId.empty()) return Status::Failed("the station has no id");
    const Value params[] = {std::string(stationId), std::string(stationName), now, now};
    return connection.Execute(
        "INSERT INTO zelt_stations(station_id, name, first_contact, last_contact) VALUES(?, ?, ?, ?)"
        " ON CONFLICT (station_id) DO UPDATE SET name = EXCLUDED.name, last_contact = EXCLUDED.last_contact",
        params);
}

Status ReadServerHolds(Connection& connection, std::string_view stationId, ServerHolds& holds) {
    holds = {};
    const Value params[] = {std::string(stationId)};
    const Column two[] = {Column::Integer, Column::Integer};
    std::vector<Row> rows;
    // The mark must be a pair from one row, hence the sort instead of two maximums. Rows (7, 3),
    // (7, 9) and (6, 12) give {7, 9}; separate maximums would give {7, 12}, which no row has. The
    // local id settles equal counters, such as the 0 that rows got when the column was added. The
    // index on station, counter and local id serves this order.
    Status status = connection.Execute(
        "SELECT station_change, local_id FROM zelt_tests WHERE station_id = ?"
        " ORDER BY station_change DESC, local_id DESC LIMIT 1",
        params, two, &rows);
    if (!status) return status;
    if (!rows.empty()) holds.mark = {IntegerOf(rows[0][0]), IntegerOf(rows[0][1])};
    const Column one[] = {Column::Integer};
    // If this count fails, the mark is already filled in, so `holds` is complete only when the
    // status is good.
    status = connection.Execute("SELECT count(*) FROM zelt_tests WHERE station_id = ?", params, one, &rows);
    if (status && !rows.empty()) holds.rows = IntegerOf(rows[0][0]);
    return status;
}

// The values stand in the order of the column list in kUpsertTest, the station id first and the
// change counter last. A value moved to a place of the same type would go into the wrong column
// without an error.
Status PushTests(Connection& connection, std::string_view stationId, std::span<const LabTest> tests) {
    return ExecuteForEach(connection, kUpsertTest, tests, [&](const LabTest& test) {
        return std::array<Value, 18>{std::string(stationId),
                                     test.localId,
                                     test.apparatus,
                                     test.serial,
                                     std::int64_t(test.testNumber),
                                     Bytes(test.record.begin(), test.record.end()),
                                     test.firstSeen,
                                     std::int64_t(test.seenFrom),
                                     test.lastChanged,
                                     test.sample,
                                     test.note,
                                     TextOrNull(test.object),
                                     TextOrNull(test.method),
                                     TextOrNull(test.operatorName),
                                     IntegerOrNull(test.temperatureTenths),
                                     VerdictOf(test.verdict),
                                     ValidOf(test.valid),
                                     test.change};
    });
}

// Reads back what PushTests wrote, undoing its conversions. Rows are decoded by position, so a new
// column needs its place in the SELECT, in kTestColumns and below.
Status ReadServerTests(Connection& connection, std::string_view stationId, std::vector<LabTest>& tests) {
    tests.clear();
    const Value params[] = {std::string(stationId)};
    std::vector<Row> rows;
    Status status = connection.Execute(
        "SELECT local_id, apparatus, serial, test_number, record, first_seen, seen_from, last_changed, sample, note,"
        " object, method, operator, temperature_tenths, verdict, CAST(valid AS integer), station_change"
        " FROM zelt_tests WHERE station_id = ? ORDER BY local_id",
        params, kTestColumns, &rows);
    if (!status) return status;
    for (const Row& row : rows) {
        LabTest test;
        test.localId = IntegerOf(row[0]);
        test.apparatus = TextOf(row[1]);
        test.serial = TextOf(row[2]);
        // The column's CHECK holds the number within 0 to 65535, so it fits.
        test.testNumber = std::uint16_t(IntegerOf(row[3]));
        // The copy is bounded by the shorter of the two sizes, so it cannot run past the record
        // whatever length arrives. A value that is not bytes leaves the record as the new LabTest
        // has it.
        if (const auto* bytes = std::get_if<Bytes>(&row[4]))
            std::copy_n(bytes->begin(), std::min(bytes->size(), test.record.size()), test.record.begin());
        test.firstSeen = IntegerOf(row[5]);
        test.seenFrom = std::uint8_t(IntegerOf(row[6]));
        test.lastChanged = IntegerOf(row[7]);
        test.sample = TextOf(row[8]);
        test.note = TextOf(row[9]);
        test.object = TextOf(row[10]);
        test.method = TextOf(row[11]);
        test.operatorName = TextOf(row[12]);
        test.temperatureTenths = OptionalInt32Of(row[13]);
        test.verdict = ConformityOf(row[14]);
        // The validity arrives as 1, 0 or NULL through the cast in the SELECT, which is the form
        // ValidityOf expects.
        test.valid = ValidityOf(row[15]);
        test.change = IntegerOf(row[16]);
        tests.push_back(std::move(test));
    }
    return Status::Ok();
}

}  // namespace labdb
