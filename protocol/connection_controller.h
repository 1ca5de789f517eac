// The connection controller's decisions, as functions of values: which
// command goes out on a second tick, how a report acknowledges parameters,
// whether START arms, and the command bytes.  The dialog applies them
// (app/connection_dialog.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/report_format.h"

namespace controller {

enum class Command : std::uint8_t { None, Stop, Parameters, Start };

// At most one command a second.  STOP goes first: the apparatus ignores
// parameters during its own test, so parameters repeated every second must
// never hold it back.  Parameters are repeated until acknowledged; START
// waits behind them.
constexpr Command NextCommand(bool stopPending, bool parametersDirty, bool startPending) {
    if (stopPending) return Command::Stop;
    if (parametersDirty) return Command::Parameters;
    if (startPending) return Command::Start;
    return Command::None;
}

// The bytes of `command` (not None) into `out`, which holds at least
// report::ParametersCommandLength bytes; returns the length written.  Bytes
// after it are left as they are.
std::size_t EncodeCommand(Command command, TestParameters parameters, std::uint8_t* out);

// The program's copy of the parameters after a report: while nothing is
// being sent the apparatus's own parameters are taken; new parameters count
// as acknowledged only when the apparatus reports them back.
struct ParameterState {
    TestParameters pending;
    bool dirty;
    friend constexpr bool operator==(const ParameterState&, const ParameterState&) = default;
};
constexpr ParameterState AcknowledgeParameters(ParameterState state, TestParameters reported) {
    if (!state.dirty) return {reported, false};
    if (reported == state.pending) return {state.pending, false};
    return state;
}

constexpr bool IsApparatusReport(std::uint8_t reportId) {
    return reportId == report::IdIdle || reportId == report::IdTesting;
}

// How long an armed START may wait for its one-second tick.  Pressed with
// new parameters pending, the parameters go out on the first tick after the
// press (within a second), the apparatus reports them back in its next
// report and START goes out on the tick after that, within two seconds; the
// third second allows for one late tick or one repeated parameters command.
// A START that has waited longer no longer belongs to the moment the
// operator pressed it: the cell may have been opened since, or a test run
// and ended from the apparatus's own panel.
inline constexpr std::uint64_t kStartDeadlineMs = 3000;

// What becomes of START, pressed now or armed `msSincePress` ago: it stands
// only for a connected apparatus whose own report is the idle one with the
// lid closed, and only until kStartDeadlineMs after the press.  Without a
// connection or an apparatus report (searching, no report yet, another
// report ID) it is ignored.  The lid bit is read before the report ID, so a
// report of another ID with it set still says the lid is open.
enum class StartOutcome : std::uint8_t { Ignored, LidOpen, TestRunning, Expired, Armed };
constexpr StartOutcome DecideStart(bool connected, const std::uint8_t* lastReport,
                                   std::uint64_t msSincePress = 0) {
    if (!connected) return StartOutcome::Ignored;
    if (lastReport[report::OffStatus] & report::StatusLidOpen) return StartOutcome::LidOpen;
    if (!IsApparatusReport(lastReport[report::OffReportId])) return StartOutcome::Ignored;
    if (lastReport[report::OffReportId] == report::IdTesting) return StartOutcome::TestRunning;
    if (msSincePress > kStartDeadlineMs) return StartOutcome::Expired;
    return StartOutcome::Armed;
}

}  // namespace controller
