// The lab's tests as the server holds them, every station's together: read a
// page at a time, newest first, so that neither a window nor an export ever
// holds more than a page of a server that keeps growing.  A page starts
// after the key of the row before it (keyset paging over one index), so a
// page deep in costs what the first one does and a row added meanwhile
// neither repeats nor hides another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "labdb/lab_test.h"
#include "labdb/odbc.h"

namespace labdb {

// One station's test as the lab sees it.
struct LabRow {
    std::string stationId;
    std::string stationName;  // as the station last registered it; UTF-8
    LabTest test;

    bool operator==(const LabRow&) const = default;
};

// Where a row stands in the view's order: newest first by first_seen, then
// by station id, then by the station's local id (both descending), so rows
// of the same second keep one order across pages.
struct LabViewKey {
    std::int64_t firstSeen = 0;
    std::string stationId;
    std::int64_t localId = 0;

    bool operator==(const LabViewKey&) const = default;
};

inline LabViewKey KeyOf(const LabRow& row) { return {row.test.firstSeen, row.stationId, row.test.localId}; }

// Which rows the view shows.
struct LabViewFilter {
    // Only this object's tests (its name as the stations assigned it): an
    // object's trend across every station.  None: every test.
    std::optional<std::string> object;
};

// A row the view may change from this station: its own.  Every other
// station's row is shown read-only.
inline bool IsOwnRow(const LabRow& row, std::string_view thisStationId) {
    return !thisStationId.empty() && row.stationId == thisStationId;
}

// Up to `limit` rows of the view after `after` (from the newest when none),
// in the view's order, into `rows` (emptied first).  Fewer than `limit`
// rows: the view ends there.
Status ReadLabPage(Connection& connection, const LabViewFilter& filter, const std::optional<LabViewKey>& after,
                   std::size_t limit, std::vector<LabRow>& rows);

// How many tests the view holds.
Status CountLabTests(Connection& connection, const LabViewFilter& filter, std::int64_t& count);

}  // namespace labdb
