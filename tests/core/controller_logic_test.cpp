/*
 * Checks the controller's decisions as plain functions, with no device and no timers: which
 * command goes out next, how it is encoded, when sent parameters count as accepted and whether a
 * click on START arms it. The first two form a chain, since NextCommand picks the command that
 * EncodeCommand turns into bytes. The other two decide from a report what happens to the dirty and
 * start flags.
 */
#include "protocol/connection_controller.h"

#include <gtest/gtest.h>

namespace {

using controller::Command;

TEST(ControllerLogic, StopFirstThenParametersThenStart) {
    struct Case {
        bool stop, dirty, start;
        Command expected;
    };
    // The eight rows cover every combination of the flags. A waiting START yields to dirty
    // parameters, so a test does not begin with settings the apparatus has not confirmed.
    const Case kCases[] = {
        {false, false, false, Command::None},     {false, false, true, Command::Start},
        {false, true, false, Command::Parameters}, {false, true, true, Command::Parameters},
        {true, false, false, Command::Stop},      {true, false, true, Command::Stop},
        {true, true, false, Command::Stop},       {true, true, true, Command::Stop},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "stop " << c.stop << " dirty " << c.dirty << " start " << c.start);
        EXPECT_EQ(controller::NextCommand(c.stop, c.dirty, c.start), c.expected);
    }
}

TEST(ControllerLogic, CommandBytes) {
    struct Case {
        Command command;
        std::size_t length;
        std::uint8_t bytes[4];
    };
    const TestParameters p{0x35, 0xC7};
    const Case kCases[] = {
        {Command::Parameters, 4, {0x01, 0x04, 0x35, 0xC7}},
        {Command::Stop, 2, {0x02, 0x04, 0xEE, 0xEE}},
        {Command::Start, 2, {0x02, 0x80, 0xEE, 0xEE}},
        {Command::None, 0, {0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const Case& c : kCases) {
        // The 0xEE fill shows how far the encoder writes: STOP and START touch two bytes, and None
        // returns length 0 and touches nothing.
        std::uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};  // bytes past the command stay
        EXPECT_EQ(controller::EncodeCommand(c.command, p, out), c.length);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], c.bytes[k]) << "byte " << k;
    }
}

TEST(ControllerLogic, ParametersAreAcknowledgedOnlyByBeingReportedBack) {
    const TestParameters mine{0x15, 0x05}, theirs{0x05, 0x05};
    struct Case {
        controller::ParameterState before;
        TestParameters reported;
        controller::ParameterState after;
    };
    // The flag in each state means that the user's values are still unconfirmed. While it is set,
    // a different report changes neither the values nor the flag.
    const Case kCases[] = {
        {{mine, false}, theirs, {theirs, false}},  // nothing sent: the apparatus's own are taken
        {{mine, true}, theirs, {mine, true}},      // still sending: kept, not taken over
        {{mine, true}, mine, {mine, false}},       // reported back: acknowledged
    };
    for (const Case& c : kCases)
        EXPECT_EQ(controller::AcknowledgeParameters(c.before, c.reported), c.after);
}

TEST(ControllerLogic, StartArmsOnlyOnAConnectedApparatusWithTheLidClosed) {
    using controller::StartOutcome;
    struct Case {
        bool connected;
        std::uint8_t id, status;
        StartOutcome expected;
    };
    // The connection is checked first, then the lid bit, then the ID. Status 0x02 does not prevent
    // arming, as the row with ID 8 shows.
    const Case kCases[] = {
        {false, 7, 0x00, StartOutcome::Ignored}, {true, 7, 0x00, StartOutcome::Armed},
        {true, 8, 0x02, StartOutcome::Armed},    {true, 7, 0x01, StartOutcome::LidOpen},
        {true, 2, 0x02, StartOutcome::Ignored},  // the placeholder: no report yet
        {true, 2, 0x01, StartOutcome::LidOpen},  // the lid bit is read before the ID
    };
    for (const Case& c : kCases) {
        std::uint8_t reportBytes[report::UsedInputLength] = {};
        reportBytes[report::OffReportId] = c.id;
        reportBytes[report::OffStatus] = c.status;
        EXPECT_EQ(controller::DecideStart(c.connected, reportBytes), c.expected)
            << "id " << int(c.id) << " status " << int(c.status);
    }
}

}  // namespace
