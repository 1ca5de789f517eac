// How often the program reads the apparatus and how long it waits for it,
// in milliseconds; the counts follow from them.
#pragma once

// The poll timer's period: each tick takes the reports queued since the last.
inline constexpr unsigned kPollPeriodMs = 20;

// A tick's first read waits at most this long for a report, so that a tick
// does not outlast its period; the link backend waits no longer either.
inline constexpr unsigned kReadWaitMs = kPollPeriodMs;

// An apparatus that stays attached but sends nothing for this long is taken
// as lost, and searched for again.
inline constexpr unsigned kSilenceLimitMs = 3000;

// Timed-out first reads in a row, one a tick, that make up the silence limit.
inline constexpr unsigned kSilentReadLimit = kSilenceLimitMs / kPollPeriodMs;
static_assert(kSilenceLimitMs % kPollPeriodMs == 0, "the silence limit is whole ticks");
