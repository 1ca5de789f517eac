// The lab database's side: its tables, kept at a schema version recorded on
// the server, and the statements a station sends.  PostgreSQL (its
// advisory locks and ON CONFLICT); every value goes in as a bound parameter.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "labdb/lab_test.h"
#include "labdb/odbc.h"

namespace labdb {

// One step of the server schema: what takes the tables from version - 1
// to `version`.
struct Migration {
    int version;
    std::vector<std::string_view> statements;
};

// The steps this program knows, oldest first; the last one's version is the
// schema this program writes.
std::span<const Migration> ServerMigrations();
int ServerSchemaVersion();

// Creates the tables when absent, upgrades older ones step by step in one
// transaction, refuses tables of a newer version (the text says so).  Safe
// when several stations connect at once.  `migrations` is for tests.
Status EnsureServerSchema(Connection& connection, std::span<const Migration> migrations = ServerMigrations());

// The version the server's tables are at: 0 when it has none of ours.
Status ReadServerSchemaVersion(Connection& connection, int& version);

// The station's row: added at its first contact, its name and last contact
// kept up to date.
Status RegisterStation(Connection& connection, std::string_view stationId, std::string_view stationName,
                       std::int64_t now);

// Where the server stands for a station: the mark of the last row it holds
// in push order, by the station's change counter ({0, 0} when none), and
// how many rows it holds.
struct ServerHolds {
    PushMark mark;
    std::int64_t rows = 0;
};
Status ReadServerHolds(Connection& connection, std::string_view stationId, ServerHolds& holds);

// Sends `tests` of a station in one transaction: a row already there is
// replaced unless the server's copy has a higher change counter; a row sent
// twice stays one row.  All or nothing.
Status PushTests(Connection& connection, std::string_view stationId, std::span<const LabTest> tests);

// A station's rows as the server holds them, by local id.
Status ReadServerTests(Connection& connection, std::string_view stationId, std::vector<LabTest>& tests);

}  // namespace labdb
