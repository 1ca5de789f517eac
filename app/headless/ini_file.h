// A small reader of Windows INI files with GetPrivateProfileString's rules
// for a single key: section and key names match without regard to ASCII
// case, blanks around names and values are dropped, the first matching key of
// the first matching section wins, and a value enclosed in a pair of matching
// quotes loses them.  Lines are ended by LF or CR LF; a UTF-8 byte-order mark
// at the start is skipped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace headless {

std::optional<std::string> FindIniValue(std::string_view contents, std::string_view section,
                                        std::string_view key);

}  // namespace headless
