// A small reader of Windows INI files with GetPrivateProfileString's rules
// for a single key: section and key names match without regard to ASCII
// case, blanks around names and values are dropped, the first matching key of
// the first matching section wins, and a value enclosed in a pair of matching
// quotes loses them.  Lines are ended by LF or CR LF; a UTF-8 byte-order mark
// at the start is skipped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace headless {

// Settings files larger than this are not read.
inline constexpr std::size_t MaxSettingsFileBytes = 1 << 20;

// The contents of the settings file at `path`, or nothing when it is not a
// regular file of at most MaxSettingsFileBytes that can be read: a
// directory, a device such as /dev/zero or a FIFO is passed over at once,
// without blocking, as a missing file is.
std::optional<std::string> ReadSettingsFile(const std::string& path);

std::optional<std::string> FindIniValue(std::string_view contents, std::string_view section,
                                        std::string_view key);

}  // namespace headless
