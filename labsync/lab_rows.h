// The lab's rows, every station's as the server holds them, out of the
// program as the journal's own tests go: the same columns (results/), the
// station's name first, and the verdicts as the station judged them (the
// server keeps no norms to judge by again).
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "journal/journal_entry.h"
#include "labdb/lab_view.h"
#include "results/choices.h"
#include "results/export.h"
#include "results/fields.h"

namespace labsync {

// The journal's entry of a station's test: its row id is the station's
// local id; what the lab added, without norms.
JournalEntry EntryOf(const labdb::LabTest& test);

// The exports' fields of a lab row, with its verdict and validity as the
// station sent them.
results::TestFields FieldsOf(const labdb::LabRow& row, const results::UtcOffset& utcOffset);

// Adds `rows` to an export made with results::kStationColumn.
void AddLabRows(results::ExportBuilder& builder, const std::vector<labdb::LabRow>& rows,
                const results::UtcOffset& utcOffset);

// Rows a lab-wide export reads at a time.
inline constexpr std::size_t kLabExportPage = 1000;

struct LabExportOutcome {
    labdb::Status server;  // what the server said when a read failed
    bool written = true;   // false: `write` refused bytes, the export stopped there
    std::int64_t rows = 0;
};

// Every test of the lab, newest first, in `format` with the station's name
// first: read a page at a time in one read-only snapshot (rows the stations
// push meanwhile neither repeat nor shift a page), each page's bytes handed
// to `write` before the next is read, so memory holds one page whatever
// the server holds.
LabExportOutcome ExportLab(labdb::Connection& connection, results::ExportFormat format,
                           const results::UtcOffset& utcOffset, const std::function<bool(std::string_view)>& write,
                           std::size_t pageSize = kLabExportPage);

}  // namespace labsync
