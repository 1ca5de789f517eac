// The link transport allocates nothing per report: against an in-process
// zelt-sim (on its own threads, outside this thread's count) the program's
// transport reads a stream of reports, queued ones with zero wait as a poll
// tick does, without a heap block on the reading thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hid/hid_device.h"
#include "hid/link/link_hid_platform.h"
#include "sim/link_server.h"
#include "tests/reliability/alloc_counter.h"

namespace {

TEST(LinkAllocations, NoneWhileReportsAreRead) {
    sim::ServerOptions options;
    options.model.reportRateHz = 1000;
    std::string error;
    ASSERT_TRUE(sim::ParseDeviceList("apparatus", options.devices, error)) << error;
    sim::LinkServer server(options, [](const std::string&) {});
    ASSERT_TRUE(server.Start().ok);
    LinkHidPlatform platform(server.Port(), 2000);
    CHidDevice hid(platform);
    ASSERT_EQ(hid.FindDevice(), 1u);

    // Reads `count` reports, each after a wait as needed, then whatever is
    // queued behind it.
    const auto read = [&](int count) {
        int got = 0;
        const std::uint8_t* report = nullptr;
        for (int tries = 0; got < count && tries < 100 * count; ++tries) {
            if (hid.ReceiveInputReport(report) != ReceiveStatus::Received) continue;
            ++got;
            while (got < count && hid.ReceiveQueuedReport(report) == ReceiveStatus::Received) ++got;
        }
        return got;
    };
    ASSERT_EQ(read(1000), 1000);  // the ring, decoder and socket buffers settle

    const alloccount::Totals before = alloccount::Now();
    const int got = read(1000);
    const alloccount::Totals after = alloccount::Now();
    EXPECT_EQ(got, 1000);
    EXPECT_EQ(after.allocations - before.allocations, 0u);
}

}  // namespace
