/*
 * Turns the lab push worker's state into one line of text for the journal window, and finds which
 * database setting applies. WithNewRows first corrects the pending count using the program's own
 * count of rows written; LabStatusLine then words the result through GroupedDigits and
 * LocalTimeText. The only state carried between calls is the caller's LabCount; the rest depends
 * on the arguments alone.
 */
#include "app/lab_link.h"

#include <cstdio>
#include <optional>

#include "journal/civil_time.h"
#include "journal/journal_location.h"
#include "protocol/cp1251.h"
#include "protocol/window_texts.h"

namespace {

template <typename... Args>
std::string Format(const char* format, Args... args) {
    char text[1024];
    const int length = std::snprintf(text, sizeof text, format, args...);
    // snprintf returns the length the whole text needed, so a longer text is cut to the 1023 bytes
    // that fit; an error or an empty result gives an empty string.
    return length <= 0 ? std::string() : std::string(text, std::size_t(length) < sizeof text ? std::size_t(length) : sizeof text - 1);
}

// Both times are shifted by the same offset before their dates are compared, so "today" is the
// local day: at 10800 seconds ahead, 22:30 UTC and 01:00 UTC the next day are 01:30 and 04:00 of
// one day.
std::string LocalTimeText(std::int64_t unixSeconds, std::int32_t utcOffset, std::int64_t now) {
    CivilTime at, today;
    // A time that has no civil form gives an empty text, and LabStatusLine then leaves out the
    // last push.
    if (!ToCivil(LocalSeconds(unixSeconds, utcOffset), at)) return {};
    const bool sameDay = ToCivil(LocalSeconds(now, utcOffset), today) && today.year == at.year &&
                         today.month == at.month && today.day == at.day;
    if (sameDay) return Format(texts::kLabTimeFormat, at.hour, at.minute);
    return Format(texts::kLabDateTimeFormat, at.day, at.month, at.year, at.hour, at.minute);
}

}  // namespace

labdb::LabDatabaseSetting ProgramLabDatabase(ws::WindowSystem& windowSystem, const char* settingsFile) {
    char value[2048];
    windowSystem.GetProfileString("lab", "database", "", value, sizeof value, settingsFile);
    std::optional<std::string> fromSettings;
    // An empty value counts as no setting: fromSettings then stays without a value.
    if (value[0] != '\0') fromSettings = cp1251::ToUtf8(value);
    return labdb::ResolveLabDatabase(EnvironmentUtf8(kLabDatabaseVariable), fromSettings);
}

std::string GroupedDigits(std::int64_t value) {
    // Unsigned, so that the lowest value's magnitude fits.
    std::uint64_t magnitude = value < 0 ? 0 - std::uint64_t(value) : std::uint64_t(value);
    std::string reversed;
    int digits = 0;
    do {
        // Digits are built from the last one, so the space goes in before every fourth: 1480 grows
        // as "084 1" and is turned round at the end.
        if (digits > 0 && digits % 3 == 0) reversed += ' ';
        reversed += char('0' + magnitude % 10);
        magnitude /= 10;
        ++digits;
    } while (magnitude != 0);
    if (value < 0) reversed += '-';
    return std::string(reversed.rbegin(), reversed.rend());
}

labdb::PushStatus WithNewRows(LabCount& count, labdb::PushStatus status, std::int64_t written) {
    const labdb::PushStatus& seen = count.seen;
    // A negative writtenWhenSeen marks the first call, which takes the state as it comes.
    const bool changed = count.writtenWhenSeen < 0 || status.connected != seen.connected ||
                         status.pushed != seen.pushed || status.pending != seen.pending ||
                         status.lastPushTime != seen.lastPushTime || status.lastError != seen.lastError;
    if (changed) {
        count.seen = status;
        count.writtenWhenSeen = written;
    } else if (status.pending >= 0) {
        // With 5 pending seen at 10 rows written, an unchanged state at 13 written gives 8.
        // count.seen keeps the worker's own 5, so nothing is added twice.
        status.pending += written - count.writtenWhenSeen;
    }
    return status;
}

std::string LabStatusLine(const labdb::PushStatus& status, std::int64_t journalRows, std::int32_t utcOffset,
                          std::int64_t now) {
    if (!status.lastError.empty()) {
        // One line: the driver's message may run over several.
        std::string error = labdb::WithoutPassword(status.lastError);
        for (char& c : error)
            if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        return Format(texts::kLabUnreachableFormat, error.c_str());
    }
    // A negative pending count means the worker has not counted yet; WithNewRows leaves it
    // negative for this test.
    if (status.pending < 0) return texts::kLabConnecting;
    const std::int64_t rows = journalRows < 0 ? 0 : journalRows;
    // The worker's count and the window's are taken at different moments:
    // never more held than the journal has, never fewer than none.
    const std::int64_t pending = status.pending > rows ? rows : status.pending;
    std::string line = pending == 0
                           ? Format(texts::kLabAllFormat, GroupedDigits(rows).c_str())
                           : Format(texts::kLabPendingFormat, GroupedDigits(rows - pending).c_str(),
                                    GroupedDigits(rows).c_str());
    if (status.lastPushTime > 0) {
        const std::string at = LocalTimeText(status.lastPushTime, utcOffset, now);
        if (!at.empty()) line += Format(texts::kLabLastPushFormat, at.c_str());
    }
    return line;
}
