// The computer's time zone by the C library's rules (TZ on POSIX): the
// headless window system's answer in real-time mode, and the command-line
// tools' (which have no window system to ask), given to results/ as its
// UtcOffset.  Host code, kept out of the portable libraries.
#pragma once

#include <cstdint>

// Seconds local time is ahead of UTC at `unixSeconds` (daylight saving
// included); 0 when the C library cannot tell.
std::int32_t SystemUtcOffset(std::int64_t unixSeconds);
