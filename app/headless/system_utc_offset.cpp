/*
 * Finds the zone's offset by turning the moment into local calendar fields and counting those back
 * into seconds.
 */
#include "system_utc_offset.h"

#include <chrono>
#include <ctime>

std::int32_t SystemUtcOffset(std::int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
#if defined(_WIN32)
    if (localtime_s(&local, &t) != 0) return 0;
#else
    if (localtime_r(&t, &local) == nullptr) return 0;
#endif
    // The local fields read as UTC, minus the moment itself.
    using namespace std::chrono;
    const sys_days day = year_month_day{year{local.tm_year + 1900}, month{unsigned(local.tm_mon + 1)},
                                        std::chrono::day{unsigned(local.tm_mday)}};
    // At moment 0 in a zone one hour ahead the fields read 01:00, so the result is 3600 - 0 =
    // 3600.
    const std::int64_t asIfUtc = duration_cast<seconds>(day.time_since_epoch()).count() +
                                 local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return static_cast<std::int32_t>(asIfUtc - unixSeconds);
}
