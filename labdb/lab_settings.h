// Where the lab database is, as the user set it, and what may be said or
// written about it.  Pure: the caller reads the environment and the settings
// file, and draws the random bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace labdb {

struct LabDatabaseSetting {
    enum class From : std::uint8_t { None, Environment, Settings };
    From from = From::None;
    std::string connection;  // an ODBC connection string; empty: no server
};

// The value that turns the lab database off where one is set elsewhere.
inline constexpr std::string_view kLabDatabaseOff = "off";

// ZELT_LAB_DB wins over `[lab] database=` of the settings file; an empty
// value counts as not given, "off" (any case) as no server.  A bare DSN name
// becomes "DSN=name;" (ConnectionStringOf).
LabDatabaseSetting ResolveLabDatabase(const std::optional<std::string>& environment,
                                      const std::optional<std::string>& settingsFile);

// True when the connection string carries a password of its own (PWD= or
// PASSWORD=, in any case, with a value that is not empty): the journal
// window warns once, since the lab's DSN or the server's own authentication
// would keep it out of a file.
bool HoldsPassword(std::string_view connection);

// The connection string with every password's value replaced by "***", for
// messages and logs.  Braced values ({...}, "}}" for a brace) are taken
// whole, so a ';' inside one hides nothing.
std::string WithoutPassword(std::string_view connection);

// A station's id: 16 random bytes as a version-4 UUID in lower-case hex
// (8-4-4-4-12).
std::string StationIdOf(const std::array<std::uint8_t, 16>& random);

}  // namespace labdb
