// The connection controller's decisions, as functions of values: which
// command goes out on a second tick, how a report acknowledges parameters,
// whether START arms, and the command bytes.  The dialog applies them
// (app/protocol_dialog.cpp).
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

// What pressing START does, from the connection and the last report: START
// arms only against a connected apparatus whose own report says the lid is
// closed; without one (searching, or no report yet) nothing happens.
enum class StartOutcome : std::uint8_t { Ignored, LidOpen, Armed };
constexpr StartOutcome DecideStart(bool connected, const std::uint8_t* lastReport) {
    if (!connected) return StartOutcome::Ignored;
    if (lastReport[report::OffStatus] & report::StatusLidOpen) return StartOutcome::LidOpen;
    if (!IsApparatusReport(lastReport[report::OffReportId])) return StartOutcome::Ignored;
    return StartOutcome::Armed;
}

}  // namespace controller
