// The computer's time zone for the command-line tools, which have no window
// system to ask: the C library's rules (TZ on POSIX), given to results/ as its
// UtcOffset.
#pragma once

#include <cstdint>

// Seconds local time is ahead of UTC at `unixSeconds` (daylight saving
// included); 0 when the C library cannot tell.
std::int32_t SystemUtcOffset(std::int64_t unixSeconds);
