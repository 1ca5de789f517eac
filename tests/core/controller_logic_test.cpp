/*
 * Runs the connection controller's decision functions over tables of inputs and expected results,
 * with no device or clock: reports, states and ages are plain values in the rows. The tests cover
 * choosing the next command, encoding it, clearing sent parameters once they are reported back,
 * and deciding whether a START may still stand.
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
    // All eight combinations are listed, so the priority is fixed completely: stop beats both
    // others, and dirty parameters go before a start. With dirty and start both set the result is
    // Parameters; Start comes out only when it is the sole request.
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
    // The two setup bytes differ, so an encoder that swapped them would fail the first row.
    const TestParameters p{0x35, 0xC7};
    const Case kCases[] = {
        {Command::Parameters, 4, {0x01, 0x04, 0x35, 0xC7}},
        {Command::Stop, 2, {0x02, 0x04, 0xEE, 0xEE}},
        {Command::Start, 2, {0x02, 0x80, 0xEE, 0xEE}},
        {Command::None, 0, {0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const Case& c : kCases) {
        std::uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};  // bytes past the command stay
        EXPECT_EQ(controller::EncodeCommand(c.command, p, out), c.length);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], c.bytes[k]) << "byte " << k;
    }
}

TEST(ControllerLogic, ParametersAreAcknowledgedOnlyByBeingReportedBack) {
    // The sets differ only in one bit of the first byte, so a comparison that skipped that byte
    // would wrongly acknowledge the second row.
    const TestParameters mine{0x15, 0x05}, theirs{0x05, 0x05};
    struct Case {
        controller::ParameterState before;
        TestParameters reported;
        controller::ParameterState after;
    };
    const Case kCases[] = {
        {{mine, false}, theirs, {theirs, false}},  // nothing sent: the apparatus's own are taken
        {{mine, true}, theirs, {mine, true}},      // still sending: kept, not taken over
        {{mine, true}, mine, {mine, false}},       // reported back: acknowledged
    };
    for (const Case& c : kCases)
        EXPECT_EQ(controller::AcknowledgeParameters(c.before, c.reported), c.after);
}

// START pressed now (age 0) or armed earlier: it stands only for a connected
// apparatus whose own report is idle with the lid closed, within the deadline.
TEST(ControllerLogic, StartStandsOnlyForAConnectedIdleClosedApparatusInTime) {
    using controller::StartOutcome;
    // One past the limit; a START aged exactly kStartDeadlineMs is still Armed, so the deadline is
    // inclusive.
    constexpr std::uint64_t kLate = controller::kStartDeadlineMs + 1;
    struct Case {
        const char* what;
        bool connected;
        std::uint8_t id, status;
        std::uint64_t age;
        StartOutcome expected;
    };
    // The rows also fix which reason wins. On a connected apparatus the lid bit comes before the
    // report ID: ID 8 with status 0x03 gives LidOpen, not TestRunning. Age counts only for an idle
    // report with the lid closed, so ID 8 with status 0x02 past the deadline is still TestRunning.
    const Case kCases[] = {
        {"idle", true, 7, 0x00, 0, StartOutcome::Armed},
        {"idle at the deadline", true, 7, 0x00, controller::kStartDeadlineMs, StartOutcome::Armed},
        {"idle, expired", true, 7, 0x00, kLate, StartOutcome::Expired},
        {"running", true, 8, 0x02, 0, StartOutcome::TestRunning},
        {"running, high voltage off", true, 8, 0x00, 0, StartOutcome::TestRunning},
        {"running, expired", true, 8, 0x02, kLate, StartOutcome::TestRunning},
        {"lid open", true, 7, 0x01, 0, StartOutcome::LidOpen},
        {"lid open, running", true, 8, 0x03, 0, StartOutcome::LidOpen},
        {"unplugged", false, 7, 0x00, 0, StartOutcome::Ignored},
        {"reset: the placeholder", true, 2, 0x02, 0, StartOutcome::Ignored},
        {"unplugged, expired", false, 7, 0x00, kLate, StartOutcome::Ignored},
        {"another report ID", true, 9, 0x00, 0, StartOutcome::Ignored},
        {"another report ID, lid bit set", true, 2, 0x01, 0, StartOutcome::LidOpen},
    };
    for (const Case& c : kCases) {
        std::uint8_t reportBytes[report::UsedInputLength] = {};
        reportBytes[report::OffReportId] = c.id;
        reportBytes[report::OffStatus] = c.status;
        EXPECT_EQ(controller::DecideStart(c.connected, reportBytes, c.age), c.expected) << c.what;
    }
}

}  // namespace
