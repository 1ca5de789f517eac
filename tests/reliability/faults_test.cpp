// Faults the program must survive: the cable pulled in the middle of a read,
// of a write, of the archive download and of a test; an apparatus that stops
// sending; enumeration errors; two apparatuses; devices that declare reports
// too short to be the apparatus.  After each, the program is back in its
// not-connected state and takes up the apparatus again when it returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/program_harness.h"

namespace {

using harness::ApparatusReport;
using harness::Program;

constexpr char kSearching[] = "Поиск аппарата";
constexpr char kSeveral[] = "Подключено несколько аппаратов";
constexpr char kManufacturer[] = "Испытательная техника";
constexpr char kProduct[] = "ЗЕЛТ-12К";

// The apparatus's descriptor with other report lengths: `inputCount` and
// `outputCount` data bytes after the report ID.
std::vector<std::uint8_t> DescriptorWithCounts(std::uint8_t inputCount, std::uint8_t outputCount) {
    return {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
            0x95, inputCount,  0x85, 0x07, 0x09, 0x01, 0x81, 0x02,  // input 7
            0x85, 0x08, 0x09, 0x01, 0x81, 0x02,                      // input 8
            0x95, outputCount, 0x85, 0x01, 0x09, 0x01, 0x91, 0x02,  // output 1
            0x85, 0x02, 0x09, 0x01, 0x91, 0x02,                      // output 2
            0xC0};
}

hidvirtual::DeviceConfig Foreign(std::uint16_t vendor, std::uint16_t product) {
    hidvirtual::DeviceConfig c = harness::ApparatusConfig();
    c.vendorId = vendor;
    c.productId = product;
    return c;
}

class Faults : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(p.Start()); }

    // The state right after a lost connection: not connected, lamp off, the
    // placeholder report in use, the download restarted, the archive and the
    // list kept.
    void ExpectReset() {
        EXPECT_FALSE(p.dialog.connected);
        EXPECT_FALSE(p.dialog.parametersDirty);
        EXPECT_EQ(p.dialog.highVoltageOn, 0);
        EXPECT_EQ(p.windows.Lamp(), "grey");
        EXPECT_EQ(p.dialog.currentReport, p.dialog.emptyReport.placeholder);
        EXPECT_TRUE(std::all_of(std::begin(p.dialog.emptyReport.placeholder),
                                std::end(p.dialog.emptyReport.placeholder),
                                [](std::uint8_t b) { return b == 2; }));
        EXPECT_EQ(p.dialog.archive.receivedCount, 0u);
        EXPECT_EQ(p.CheckInvariants(), "");
    }

    // After the next one-second tick, with no apparatus to be found.
    void ExpectSearching(const char* text = kSearching) {
        EXPECT_FALSE(p.dialog.connected);
        EXPECT_FALSE(p.TimerRunning(kPollTimer));
        EXPECT_TRUE(p.TimerRunning(kSecondTimer));
        EXPECT_EQ(p.Status(0), text);
        EXPECT_EQ(p.Status(2), "");
        EXPECT_EQ(p.bus.OpenHandleCount(), 0u);
        EXPECT_EQ(p.bus.OpenInterfaceSetCount(), 0u);
        EXPECT_EQ(p.bus.LivePreparsedCount(), 0u);
        EXPECT_EQ(p.CheckInvariants(), "");
    }

    // A (new) apparatus is taken up on the next one-second tick and its
    // reports are shown and merged again.
    hidvirtual::DeviceId ExpectReconnects() {
        const auto id = p.PlugAndConnect();
        EXPECT_TRUE(p.dialog.connected);
        EXPECT_TRUE(p.TimerRunning(kPollTimer));
        EXPECT_EQ(p.Status(0), kManufacturer);
        EXPECT_EQ(p.Status(2), kProduct);
        EXPECT_EQ(p.bus.OpenHandleCount(), 1u);
        EXPECT_EQ(p.bus.LivePreparsedCount(), 1u);
        p.Feed(id, ApparatusReport(report::IdIdle, 2, 4321));
        EXPECT_NE(p.windows.TextUtf8(1004).find("43,21"), std::string::npos)
            << p.windows.TextUtf8(1004);
        EXPECT_EQ(p.dialog.archive.receivedCount, 3u);
        EXPECT_EQ(p.CheckInvariants(), "");
        return id;
    }

    int WritesWith(hidvirtual::DeviceId id, std::uint8_t reportId, std::uint8_t command) const {
        const auto& writes = p.bus.Writes(id);
        return int(std::count_if(writes.begin(), writes.end(), [&](const auto& w) {
            return w.size() >= 2 && w[0] == reportId && w[1] == command;
        }));
    }

    Program p;
};

// ---- The cable pulled in the middle of a transfer --------------------------

struct UnplugCase {
    const char* name;
    // Brings the connected program into the situation; returns nothing.
    std::function<void(Program&, hidvirtual::DeviceId)> before;
    bool duringWrite;  // false: inside a read
};

class UnplugDuring : public Faults, public testing::WithParamInterface<UnplugCase> {};

TEST_P(UnplugDuring, ResetsThenSearchesAndReconnects) {
    const UnplugCase& c = GetParam();
    const auto id = p.PlugAndConnect();
    ASSERT_TRUE(p.dialog.connected);
    c.before(p, id);
    const std::size_t listed = p.windows.ComboItemsUtf8(ids::TestList).size();

    bool pulled = false;
    auto pull = [&] {
        if (!pulled) p.bus.Unplug(id);
        pulled = true;
    };
    if (c.duringWrite) {
        p.bus.duringWrite = pull;
        p.AdvanceToSecondTick();  // the command goes out into a pulled cable
        p.bus.duringWrite = nullptr;
        ASSERT_TRUE(pulled);
        p.Advance(kPollPeriodMs);  // the next read fails
    } else {
        p.bus.QueueInput(id, ApparatusReport(report::IdIdle, 100));
        p.bus.duringRead = pull;
        p.Advance(kPollPeriodMs);
        p.bus.duringRead = nullptr;
        ASSERT_TRUE(pulled);
    }
    ExpectReset();
    // The view of what was downloaded stays.
    EXPECT_EQ(p.windows.ComboItemsUtf8(ids::TestList).size(), listed);

    p.Advance(kPollPeriodMs);
    EXPECT_FALSE(p.TimerRunning(kPollTimer));  // stopped by the first tick without connection
    p.AdvanceToSecondTick();
    ExpectSearching();

    const auto again = ExpectReconnects();
    // Edits and a START caught by the pull are not sent to the new connection.
    p.Advance(2500);
    EXPECT_EQ(WritesWith(again, report::IdSetParameters, report::SetParametersTag), 0);
    EXPECT_EQ(WritesWith(again, report::IdStartStop, report::CommandStart), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Reliability, UnplugDuring,
    testing::Values(
        UnplugCase{"ReadWhileIdle",
                   [](Program& p, hidvirtual::DeviceId id) {
                       for (unsigned slot : {2u, 5u, 8u}) p.Feed(id, ApparatusReport(7, slot));
                   },
                   false},
        UnplugCase{"ReadDuringDownload",
                   [](Program& p, hidvirtual::DeviceId id) {
                       for (unsigned slot = 2; slot < 1200; slot += 3)
                           p.Feed(id, ApparatusReport(report::IdIdle, slot));
                       ASSERT_EQ(p.dialog.archive.receivedCount, 1200u);
                       ASSERT_EQ(p.windows.ProgressPos(40128), 50);
                   },
                   false},
        UnplugCase{"ReadDuringTest",
                   [](Program& p, hidvirtual::DeviceId id) {
                       for (int k = 0; k < 5; ++k)
                           p.Feed(id, ApparatusReport(report::IdTesting, 40, 6000 + k,
                                                      report::StatusHighVoltage));
                       ASSERT_EQ(p.windows.Lamp(), "red");
                       ASSERT_EQ(p.windows.ComboItemsUtf8(ids::TestList),
                                 std::vector<std::string>{"01040"});
                   },
                   false},
        UnplugCase{"WriteOfParameters",
                   [](Program& p, hidvirtual::DeviceId id) {
                       p.Feed(id, ApparatusReport(report::IdIdle, 2));
                       ASSERT_TRUE(p.windows.Click(ids::Rates[3]));
                       ASSERT_TRUE(p.dialog.parametersDirty);
                   },
                   true},
        UnplugCase{"WriteOfStart",
                   [](Program& p, hidvirtual::DeviceId id) {
                       p.Feed(id, ApparatusReport(report::IdIdle, 2));
                       ASSERT_TRUE(p.windows.Click(ids::Start));
                       ASSERT_EQ(p.dialog.startPending, 1);
                   },
                   true}),
    [](const testing::TestParamInfo<UnplugCase>& info) { return std::string(info.param.name); });

TEST_F(Faults, DownloadStartsAfreshAfterReconnectionWithoutListingTwice) {
    auto id = p.PlugAndConnect();
    for (unsigned slot = 2; slot < 600; slot += 3) p.Feed(id, ApparatusReport(7, slot));
    const std::size_t listed = p.windows.ComboItemsUtf8(ids::TestList).size();
    ASSERT_EQ(listed, 600u);
    p.bus.Unplug(id);
    p.Advance(kPollPeriodMs);
    p.AdvanceToSecondTick();

    id = p.PlugAndConnect();
    p.Download(id);
    EXPECT_EQ(p.dialog.archive.receivedCount, 2400u);
    EXPECT_EQ(p.windows.ProgressPos(40128), 100);
    EXPECT_EQ(p.windows.ComboItemsUtf8(ids::TestList).size(), 2400u);
    EXPECT_EQ(p.CheckInvariants(), "");
}

// ---- An apparatus that stays attached and goes silent ----------------------

TEST_F(Faults, SilentApparatusIsDroppedAtTheSilenceLimitAndTakenUpAgain) {
    const auto id = p.PlugAndConnect();
    p.Feed(id, ApparatusReport(report::IdIdle, 2, 1234, report::StatusHighVoltage));
    ASSERT_EQ(p.windows.Lamp(), "red");
    const std::size_t opens = p.bus.OpensOf(id);

    // While it is silent the window goes on: the clock moves every second.
    std::vector<std::string> clock;
    for (unsigned t = 0; t + 100 < kSilenceLimitMs; t += 100) {
        p.Advance(100);
        if (clock.empty() || clock.back() != p.Status(4)) clock.push_back(p.Status(4));
    }
    EXPECT_GE(clock.size(), 3u);
    EXPECT_TRUE(p.dialog.connected) << "dropped 0.1 s before the silence limit";
    EXPECT_EQ(p.windows.Lamp(), "red");

    p.Advance(200);
    EXPECT_FALSE(p.dialog.connected) << "still connected 0.1 s after the silence limit";
    EXPECT_EQ(p.windows.Lamp(), "grey");
    EXPECT_EQ(p.dialog.archive.receivedCount, 0u);

    // Still attached, so the next search finds and opens it again.
    p.AdvanceToSecondTick();
    EXPECT_TRUE(p.dialog.connected);
    EXPECT_GT(p.bus.OpensOf(id), opens);
    EXPECT_EQ(p.bus.OpenHandleCount(), 1u);
    p.Feed(id, ApparatusReport(report::IdIdle, 2, 4321));
    EXPECT_NE(p.windows.TextUtf8(1004).find("43,21"), std::string::npos);
    EXPECT_EQ(p.dialog.archive.receivedCount, 3u);
}

TEST_F(Faults, ReportsNowAndThenKeepTheConnection) {
    const auto id = p.PlugAndConnect();
    // One report every 2.5 s: each resets the silence count.
    for (int k = 0; k < 6; ++k) {
        p.Feed(id, ApparatusReport(report::IdIdle, 2));
        p.Advance(2500);
        ASSERT_TRUE(p.dialog.connected) << "after " << k + 1 << " reports";
    }
    EXPECT_EQ(p.bus.OpensOf(id), 2u);  // the probe and the one read-write open
}

// ---- Enumeration errors ------------------------------------------------------

struct EnumerationCase {
    const char* name;
    std::function<void(Program&, hidvirtual::DeviceId)> inject;
    std::function<void(Program&, hidvirtual::DeviceId)> clear;
    const char* status;  // part 0 while the fault lasts; null: connects without a name
};

class EnumerationFault : public Faults, public testing::WithParamInterface<EnumerationCase> {};

TEST_P(EnumerationFault, ShowsItsTextThenConnectsOnceItClears) {
    const EnumerationCase& c = GetParam();
    p.bus.Plug(Foreign(0x046D, 0xC077));
    const auto id = p.bus.Plug(harness::ApparatusConfig());
    c.inject(p, id);
    for (int k = 0; k < 3; ++k) {
        p.AdvanceToSecondTick();
        if (c.status != nullptr) {
            ExpectSearching(c.status);
        } else {
            // Found, but the read-write open failed: the first read drops it.
            EXPECT_EQ(p.Status(0), "");
            p.Advance(kPollPeriodMs);
            ExpectReset();
            EXPECT_EQ(p.bus.OpenHandleCount(), 0u);
            EXPECT_EQ(p.bus.LivePreparsedCount(), 0u);
        }
    }
    c.clear(p, id);
    p.AdvanceToSecondTick();
    EXPECT_TRUE(p.dialog.connected);
    EXPECT_EQ(p.Status(0), kManufacturer);
    p.Feed(id, ApparatusReport(report::IdIdle, 2, 4321));
    EXPECT_EQ(p.dialog.archive.receivedCount, 3u);
    EXPECT_EQ(p.bus.OpenHandleCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Reliability, EnumerationFault,
    testing::Values(
        EnumerationCase{"InterfaceSetFails",
                        [](Program& p, hidvirtual::DeviceId) { p.bus.FailInterfaceSet(true); },
                        [](Program& p, hidvirtual::DeviceId) { p.bus.FailInterfaceSet(false); },
                        kSeveral},
        EnumerationCase{"FirstQueryFails",
                        [](Program& p, hidvirtual::DeviceId) { p.bus.FailEnumerationAt(0, 13); },
                        [](Program& p, hidvirtual::DeviceId) { p.bus.ClearEnumerationFault(); },
                        kSeveral},
        EnumerationCase{"QueryBeforeTheApparatusFails",
                        [](Program& p, hidvirtual::DeviceId) { p.bus.FailEnumerationAt(1, 1784); },
                        [](Program& p, hidvirtual::DeviceId) { p.bus.ClearEnumerationFault(); },
                        kSeveral},
        EnumerationCase{"DetailSizeFails",
                        [](Program& p, hidvirtual::DeviceId id) {
                            p.bus.Faults(id).failDetailSize = true;
                        },
                        [](Program& p, hidvirtual::DeviceId id) {
                            p.bus.Faults(id).failDetailSize = false;
                        },
                        kSearching},
        EnumerationCase{"DetailFails",
                        [](Program& p, hidvirtual::DeviceId id) { p.bus.Faults(id).failDetail = true; },
                        [](Program& p, hidvirtual::DeviceId id) { p.bus.Faults(id).failDetail = false; },
                        kSearching},
        EnumerationCase{"ProbeOpenFails",
                        [](Program& p, hidvirtual::DeviceId id) {
                            p.bus.Faults(id).failOpenWithoutAccess = true;
                        },
                        [](Program& p, hidvirtual::DeviceId id) {
                            p.bus.Faults(id).failOpenWithoutAccess = false;
                        },
                        kSearching},
        EnumerationCase{"AttributesFail",
                        [](Program& p, hidvirtual::DeviceId id) {
                            p.bus.Faults(id).failAttributes = true;
                        },
                        [](Program& p, hidvirtual::DeviceId id) {
                            p.bus.Faults(id).failAttributes = false;
                        },
                        kSearching},
        EnumerationCase{"DescriptorFails",
                        [](Program& p, hidvirtual::DeviceId id) {
                            p.bus.Faults(id).failPreparsed = true;
                        },
                        [](Program& p, hidvirtual::DeviceId id) {
                            p.bus.Faults(id).failPreparsed = false;
                        },
                        kSearching},
        EnumerationCase{"ReadWriteOpenFails",
                        [](Program& p, hidvirtual::DeviceId id) {
                            p.bus.Faults(id).failOpenWithAccess = true;
                        },
                        [](Program& p, hidvirtual::DeviceId id) {
                            p.bus.Faults(id).failOpenWithAccess = false;
                        },
                        nullptr}),
    [](const testing::TestParamInfo<EnumerationCase>& info) {
        return std::string(info.param.name);
    });

// ---- Two apparatuses ---------------------------------------------------------

TEST_F(Faults, TwoApparatusesTheFirstIsUsedTheSecondTakesOverWhenItGoes) {
    const auto first = p.bus.Plug(harness::ApparatusConfig());
    const auto second = p.bus.Plug(harness::ApparatusConfig());
    p.AdvanceToSecondTick();
    ASSERT_TRUE(p.dialog.connected);
    EXPECT_EQ(p.bus.OpensOf(second), 0u);
    p.Feed(first, ApparatusReport(report::IdIdle, 2, 1111));
    EXPECT_NE(p.windows.TextUtf8(1004).find("11,11"), std::string::npos);
    // Reports of the other one are never read.
    p.bus.QueueInput(second, ApparatusReport(report::IdIdle, 5, 2222));
    p.Feed(first, ApparatusReport(report::IdIdle, 5, 1112));
    EXPECT_NE(p.windows.TextUtf8(1004).find("11,12"), std::string::npos);

    p.bus.Unplug(first);
    p.Advance(kPollPeriodMs);
    ExpectReset();
    p.AdvanceToSecondTick();
    ASSERT_TRUE(p.dialog.connected);
    EXPECT_EQ(p.bus.OpenHandleCount(), 1u);
    p.Advance(kPollPeriodMs);  // the report queued before the switch
    EXPECT_NE(p.windows.TextUtf8(1004).find("22,22"), std::string::npos);

    // The first one back: the connection to the second one stays.
    const auto back = p.bus.Plug(harness::ApparatusConfig());
    p.Feed(second, ApparatusReport(report::IdIdle, 8, 2223));
    p.Advance(2000);
    EXPECT_TRUE(p.dialog.connected);
    EXPECT_EQ(p.bus.OpensOf(back), 0u);
}

// ---- Devices declaring reports too short for the apparatus's ---------------

struct LengthCase {
    const char* name;
    std::uint8_t inputCount, outputCount;  // data bytes after the report ID
    bool accepted;
};

class DeclaredLengths : public Faults, public testing::WithParamInterface<LengthCase> {};

TEST_P(DeclaredLengths, ShortReportsMakeAForeignDevice) {
    const LengthCase& c = GetParam();
    hidvirtual::DeviceConfig config = harness::ApparatusConfig();
    config.reportDescriptor = DescriptorWithCounts(c.inputCount, c.outputCount);
    const auto odd = p.bus.Plug(config);
    p.AdvanceToSecondTick();
    EXPECT_EQ(p.dialog.connected, c.accepted);
    if (c.accepted) {
        // Reports of the declared length carry every byte the program reads.
        std::vector<std::uint8_t> r = ApparatusReport(report::IdIdle, 2, 4321);
        r.resize(std::size_t(c.inputCount) + 1);
        p.Feed(odd, r);
        EXPECT_NE(p.windows.TextUtf8(1004).find("43,21"), std::string::npos);
        EXPECT_EQ(p.dialog.archive.receivedCount, 3u);
        return;
    }
    ExpectSearching();
    EXPECT_EQ(p.bus.OpensOf(odd), 1u);  // probed once, released, never opened for reading
    ExpectReconnects();
    EXPECT_EQ(p.bus.OpensOf(odd), 2u);  // probed again and passed over
}

INSTANTIATE_TEST_SUITE_P(Reliability, DeclaredLengths,
                         testing::Values(LengthCase{"InputOneByteShort", 60, 63, false},
                                         LengthCase{"InputTiny", 1, 63, false},
                                         LengthCase{"OutputOneByteShort", 63, 2, false},
                                         LengthCase{"ExactlyLongEnough", 61, 3, true}),
                         [](const testing::TestParamInfo<LengthCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
