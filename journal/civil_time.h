// A moment as a calendar and a clock show it, in no time zone of its own:
// add the zone's offset to the Unix time first.  One conversion for the
// journal's cells, its search, its file names and the exports.
#pragma once

#include <cstdint>

struct CivilTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The proleptic Gregorian date and time of `unixSeconds`; false outside the
// years 1 to 9999, which no text of four-digit years can show.
bool ToCivil(std::int64_t unixSeconds, CivilTime& out);

// `unixSeconds` moved by a zone's `offsetSeconds`, held at the ends of the
// range instead of overflowing: a time read from a file may be anything,
// and one past the ends is one ToCivil refuses either way.
std::int64_t LocalSeconds(std::int64_t unixSeconds, std::int64_t offsetSeconds);
