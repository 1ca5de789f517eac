/*
 * Turns Unix seconds into calendar and clock fields by integer arithmetic alone, once the caller
 * has applied any zone offset.
 */
#include "journal/civil_time.h"

#include <limits>

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// 0001-01-01T00:00:00 and 9999-12-31T23:59:59.
constexpr std::int64_t kEarliest = -62135596800;
constexpr std::int64_t kLatest = 253402300799;

}  // namespace

std::int64_t LocalSeconds(std::int64_t unixSeconds, std::int64_t offsetSeconds) {
    std::int64_t local = 0;
    if (!__builtin_add_overflow(unixSeconds, offsetSeconds, &local)) return local;
    // A sum overflows only when both terms share a sign, so the offset's sign tells which end was
    // passed.
    return offsetSeconds > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// Days to civil date after H. Hinnant's days_from_civil inverse.
bool ToCivil(std::int64_t t, CivilTime& out) {
    if (t < kEarliest || t > kLatest) return false;
    std::int64_t days = t / kSecondsPerDay;
    std::int64_t rest = t % kSecondsPerDay;
    // Division truncates toward zero: -1 gives day 0, rest -1, corrected here to day -1, 23:59:59.
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    // Counting from 0000-03-01 puts a leap day last in its year.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    out.day = int(doy - (153 * mp + 2) / 5 + 1);
    out.month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February end the March-based year: t = 0 gives yoe 369, era 4, month 1, so 1970.
    out.year = int(static_cast<std::int64_t>(yoe) + era * 400 + (out.month <= 2));
    out.hour = int(rest / 3600);
    out.minute = int(rest / 60 % 60);
    out.second = int(rest % 60);
    return true;
}
