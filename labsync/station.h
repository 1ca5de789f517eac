// The station's id: what tells the lab database one station's journal rows
// from another's, made once and kept in the journal.
#pragma once

#include <string>
#include <string_view>

#include "journal/journal.h"

namespace labsync {

inline constexpr std::string_view kStationIdKey = "lab.station_id";

// The station's id, kept in the journal's settings under kStationIdKey;
// made (labdb::StationIdOf with 16 random bytes from std::random_device)
// and written at the first call.  Empty, with the journal's status, when it
// cannot be read or written.
JournalStatus StationIdOf(Journal& journal, std::string& stationId);

}  // namespace labsync
