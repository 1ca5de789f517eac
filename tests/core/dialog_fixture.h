// The whole program on the headless window system and the virtual HID bus,
// driven as a user and the apparatus would drive it: the gtest fixture over
// the program harness.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/program_harness.h"

namespace testing_support {

using harness::ApparatusConfig;
using harness::Idle;
using harness::InputReport;
using harness::kEmptyRecord;
using harness::Record;
using harness::Testing;

class DialogTest : public testing::Test, protected harness::Program {
protected:
    void SetUp() override { ASSERT_TRUE(Start()); }
    void TearDown() override { activeDialog = nullptr; }

    std::string Text(int controlId) const { return windows.TextUtf8(controlId); }

    // From just after the poll tick that follows a one-second tick (a
    // Connect and one Feed) to the next one-second tick.
    static constexpr std::uint64_t kToNextSecondTick = kSecondPeriodMs - kPollPeriodMs;

    // Plugs the apparatus in and lets the next one-second tick connect it.
    hidvirtual::DeviceId Connect() {
        const auto id = bus.Plug(ApparatusConfig());
        Advance(1000);
        EXPECT_TRUE(dialog.connected);
        return id;
    }
    // Queues one report and lets one poll tick take it.
    using Program::Feed;
    void Feed(hidvirtual::DeviceId id, const InputReport& r) { Program::Feed(id, r.bytes); }
    // Queues the same report for every poll tick of the next `ms`, as the
    // apparatus sends one every 20 ms, and lets the time pass.
    void Play(hidvirtual::DeviceId id, const InputReport& r, std::uint64_t ms) {
        for (std::uint64_t t = 0; t < ms; t += kPollPeriodMs) bus.QueueInput(id, r.bytes);
        Advance(ms);
    }
    // Output reports written so far, each cut to its first four bytes.
    std::vector<std::vector<std::uint8_t>> Commands(hidvirtual::DeviceId id) const {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& w : bus.Writes(id)) out.emplace_back(w.begin(), w.begin() + 4);
        return out;
    }
};

}  // namespace testing_support
