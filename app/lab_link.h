// The program's side of the lab database: where the setting comes from, and
// the journal window's line on what the push worker reached.
#pragma once

#include <cstdint>
#include <string>

#include "app/window_system.h"
#include "labdb/lab_settings.h"
#include "labdb/push_worker.h"

// The environment variable that names the lab database; it wins over the
// settings file's `[lab] database=`.
inline constexpr char kLabDatabaseVariable[] = "ZELT_LAB_DB";

// ZELT_LAB_DB, else `[lab] database=` of `settingsFile` (read through the
// window system, never written).  An empty connection: no server.
labdb::LabDatabaseSetting ProgramLabDatabase(ws::WindowSystem& windowSystem, const char* settingsFile);

// `value` with its digits in groups of three, a space between groups:
// 1480 -> "1 480", -12345 -> "-12 345".
std::string GroupedDigits(std::int64_t value);

// The worker's count of what is pending is as old as its state: one held by
// an unanswering server says nothing new.  The rows the journal wrote since
// that state last changed are pending too: a test written in several
// flushes counts once for each until the worker says more, so the line may
// say fewer held than there are, never more.
struct LabCount {
    labdb::PushStatus seen;           // the worker's state when it last changed
    std::int64_t writtenWhenSeen = -1;  // the program's rows written by then
};
// `status` with those rows added to its pending; `written`: the rows the
// program has written to the journal so far (flushed or edited), never
// less than at the last call.  `count` follows the state.
labdb::PushStatus WithNewRows(LabCount& count, labdb::PushStatus status, std::int64_t written);

// The journal window's line on the lab database: the server's error (its
// password hidden) while the last attempt failed; else how many of the
// journal's `journalRows` tests it holds, and the local time (`utcOffset`
// seconds ahead of UTC) of the last push, with its date when not on the day
// of `now`.
std::string LabStatusLine(const labdb::PushStatus& status, std::int64_t journalRows, std::int32_t utcOffset,
                          std::int64_t now);
