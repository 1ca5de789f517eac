/*
 * Turns rows read from the lab server into the journal entries and export fields used for the
 * program's own tests, and streams the whole lab through an export. ExportLab sets up the session,
 * begins a transaction and reads page after page, each starting after the last key of the one
 * before. AddLabRows feeds a page to the builder, whose bytes then go to the caller's callback.
 * Once the session is set up, every way out passes through EndSnapshot.
 */
#include "labsync/lab_rows.h"

#include <algorithm>

namespace labsync {

JournalEntry EntryOf(const labdb::LabTest& test) {
    JournalEntry entry;
    entry.apparatus = test.apparatus;
    entry.serial = test.serial;
    entry.testNumber = test.testNumber;
    // std::copy checks no bounds: the entry's byte array must be at least as long as test.record.
    std::copy(test.record.begin(), test.record.end(), entry.record.bytes.begin());
    entry.firstSeen = test.firstSeen;
    entry.lastChanged = test.lastChanged;
    // The server's column takes any small number; only 1 means seen running.
    entry.seenFrom = test.seenFrom == std::uint8_t(FirstSeenFrom::Running) ? FirstSeenFrom::Running
                                                                           : FirstSeenFrom::Archive;
    entry.sample = test.sample;
    entry.note = test.note;
    entry.rowId = test.localId;
    entry.lab.object = test.object;
    entry.lab.method = test.method;
    entry.lab.operatorName = test.operatorName;
    entry.lab.temperatureTenths = test.temperatureTenths;
    return entry;
}

results::TestFields FieldsOf(const labdb::LabRow& row, const results::UtcOffset& utcOffset) {
    results::TestFields fields = results::FieldsOf(EntryOf(row.test), utcOffset);
    // Set after results::FieldsOf, so the station's own verdicts replace whatever that call worked
    // out from the entry.
    fields.verdict.conformity = row.test.verdict;
    fields.verdict.validity = row.test.valid;
    return fields;
}

void AddLabRows(results::ExportBuilder& builder, const std::vector<labdb::LabRow>& rows,
                const results::UtcOffset& utcOffset) {
    for (const labdb::LabRow& row : rows) builder.Add(EntryOf(row.test), FieldsOf(row, utcOffset), row.stationName);
}

namespace {

// The snapshot's transaction is set up for the session before it starts:
// the ODBC driver may run each statement of a transaction inside a
// savepoint of its own, where SET TRANSACTION is refused.
constexpr std::string_view kSnapshotSession =
    "SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY";

// Ends the snapshot and gives the session its own defaults back; the
// reads' status stands.
labdb::Status EndSnapshot(labdb::Connection& connection, labdb::Status status) {
    // A failed transaction refuses further statements until it is rolled back, so the rollback
    // comes before the RESETs. They undo the two defaults that kSnapshotSession set.
    labdb::Status ended = connection.Rollback();
    if (ended) ended = connection.Execute("RESET default_transaction_isolation");
    if (ended) ended = connection.Execute("RESET default_transaction_read_only");
    return status ? ended : status;
}

}  // namespace

LabExportOutcome ExportLab(labdb::Connection& connection, results::ExportFormat format,
                           const results::UtcOffset& utcOffset, const std::function<bool(std::string_view)>& write,
                           std::size_t pageSize) {
    // With a page size of 0 no page could count as short, and page.back() would run on an empty
    // vector.
    pageSize = std::max<std::size_t>(pageSize, 1);
    LabExportOutcome outcome;
    outcome.server = connection.Execute(kSnapshotSession);
    if (!outcome.server) return outcome;
    outcome.server = connection.Begin();
    results::ExportBuilder builder(format, utcOffset, &results::kStationColumn);
    std::vector<labdb::LabRow> page;
    std::optional<labdb::LabViewKey> after;
    while (outcome.server) {
        outcome.server = labdb::ReadLabPage(connection, {}, after, pageSize, page);
        if (!outcome.server) break;
        AddLabRows(builder, page, utcOffset);
        outcome.rows += std::int64_t(page.size());
        // A short page is the last one: 2500 rows at 1000 a page come as 1000, 1000 and 500. With
        // exactly 2000, a third, empty page ends the export, so Finish still runs.
        if (page.size() < pageSize) {
            outcome.written = write(builder.Finish());
            break;
        }
        outcome.written = write(builder.Take());
        if (!outcome.written) break;
        after = labdb::KeyOf(page.back());
    }
    outcome.server = EndSnapshot(connection, outcome.server);
    return outcome;
}

}  // namespace labsync
