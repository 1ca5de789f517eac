// What the platform's own file system says about a path beyond what the
// standard library tells: one declaration, one implementation per platform
// (platform_file_win32.cpp, platform_file_posix.cpp), so the replacing write
// stays free of system headers.
#pragma once

#include <filesystem>

namespace results {

// True when `a` and `b` are one file by the system's own file identity
// where std::filesystem::equivalent can miss it; false when they are not or
// it cannot tell.
bool SameFileByIdentity(const std::filesystem::path& a, const std::filesystem::path& b);

// True for the names the system gives its devices in every folder (on
// Windows CON, NUL, COM1 and the like, with any extension).
bool IsDeviceName(const std::filesystem::path& path);

}  // namespace results
