// The push worker while its server goes away: down at the start, killed in
// the middle of a push.  Each test has a cluster of its own, since it stops it.
#include <chrono>

#include "tests/labdb/lab_fixture.h"

namespace {

using labtest::JournalFile;
using labtest::MakeTest;
using labtest::WaitFor;
using namespace std::chrono_literals;

// Each test fills a JournalFile, lets a PushWorker send it in batches, and uses Cluster to stop,
// kill or pause PostgreSQL at a moment picked from the worker's status or its count of journal
// reads. Where the server comes back, the test waits for pending to reach zero and compares the
// server's rows with the whole journal. The journal is declared before the worker that reads it,
// so it outlives it.
class LabFaults : public labtest::LabServer {
protected:
    // LabServer::SetUp starts the cluster of this name, and the test's own name keeps it apart
    // from "main".
    std::string ClusterName() const override {
        return std::string("fault-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override {
        labtest::Cluster("stop", dir);
        std::error_code ignored;
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(Journal().string() + suffix, ignored);
    }
    // The database name holds the process id and the test name, so parallel runs do not share a
    // file.
    std::filesystem::path Journal() const {
        return std::filesystem::temp_directory_path() / (database + ".sqlite");
    }
    labdb::PushSettings Settings(std::size_t batch) const {
        labdb::PushSettings s;
        s.connection = connection;
        s.stationId = "station-a";
        s.timeouts = labtest::Quick();
        // Short retry delays let a test see the reconnect soon after the server is back.
        s.firstRetry = 100ms;
        s.longestRetry = 300ms;
        s.batchRows = batch;
        return s;
    }
};

std::vector<labdb::LabTest> Tests(std::int64_t count) {
    std::vector<labdb::LabTest> tests;
    // Ten neighbouring ids share a change time: 10 to 19 all get 1760000001. The push therefore
    // cannot rely on times being distinct.
    for (std::int64_t id = 1; id <= count; ++id) tests.push_back(MakeTest(id, 1'760'000'000 + id / 10, "проба"));
    return tests;
}

TEST_F(LabFaults, ServerDownAtStartGetsEverythingOnceItIsUp) {
    JournalFile journal(Journal());
    journal.PutMany(Tests(200));
    ASSERT_TRUE(labtest::Cluster("stop", dir));
    labdb::PushWorker worker(Settings(50), journal);
    // Waiting for an error proves that the worker has tried and failed before the server is
    // started.
    ASSERT_TRUE(WaitFor([&] { return !worker.Status().lastError.empty(); }));
    EXPECT_FALSE(worker.Status().connected);
    EXPECT_EQ(worker.Status().pushed, 0);

    ASSERT_TRUE(labtest::Cluster("start", dir));
    ASSERT_TRUE(WaitFor([&] { return worker.Status().pending == 0; })) << worker.Status().lastError;
    EXPECT_EQ(worker.Status().lastError, "");
    EXPECT_TRUE(worker.Close().finished);
    EXPECT_EQ(ServerRows("station-a"), journal.All());
}

TEST_F(LabFaults, ServerKilledMidPushLosesNothingAndDuplicatesNothing) {
    JournalFile journal(Journal());
    journal.PutMany(Tests(3000));
    // Atomic because the hook runs on the worker's thread while the test polls the value.
    std::atomic<int> reads{0};
    journal.beforeRead = [&] { ++reads; };
    labdb::PushWorker worker(Settings(500), journal);
    // The third batch is being sent when the server dies.
    ASSERT_TRUE(WaitFor([&] { return reads >= 3; }));
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(labtest::Cluster("kill", dir));
    ASSERT_TRUE(WaitFor([&] { return !worker.Status().connected; }));
    const labdb::PushStatus killed = worker.Status();
    RecordProperty("pushed_before_the_kill", std::to_string(killed.pushed));
    // Six batches of 500 are needed, so a kill around the third must leave work to do.
    EXPECT_LT(killed.pushed, 3000);
    EXPECT_FALSE(killed.lastError.empty());

    ASSERT_TRUE(labtest::Cluster("start", dir));
    ASSERT_TRUE(WaitFor([&] { return worker.Status().pending == 0; })) << worker.Status().lastError;
    EXPECT_TRUE(worker.Close().finished);
    EXPECT_EQ(ServerRows("station-a"), journal.All());
    // ServerRows looks at one station. This counts the whole table, so a duplicate stored
    // elsewhere would show too.
    EXPECT_EQ(CountOnServer("SELECT count(*) FROM zelt_tests"), 3000);
}

TEST_F(LabFaults, ServerThatStopsAnsweringMidPushCannotHoldClose) {
    JournalFile journal(Journal());
    journal.PutMany(Tests(3000));
    std::atomic<int> reads{0};
    journal.beforeRead = [&] { ++reads; };
    labdb::PushWorker worker(Settings(500), journal);
    ASSERT_TRUE(WaitFor([&] { return reads >= 2; }));
    // A paused server keeps the connection but sends nothing, so the worker gets no error to react
    // to.
    ASSERT_TRUE(labtest::Cluster("pause", dir));

    const auto start = std::chrono::steady_clock::now();
    const labdb::CloseOutcome closed = worker.Close();
    const auto took = std::chrono::steady_clock::now() - start;
    RecordProperty("close_ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, 2000ms + 1500ms);
    // Close must admit that rows were left unsent.
    EXPECT_FALSE(closed.finished);
    EXPECT_LT(closed.status.pushed, 3000);
    const int readsAtClose = reads;
    // Let the server go on: the worker left behind ends on its own and never
    // reads the journal again.
    ASSERT_TRUE(labtest::Cluster("resume", dir));
    // The hook and the journal are locals of this test, so a read after it returns would touch
    // destroyed objects. Half a second gives a late read the chance to show up.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(reads.load(), readsAtClose);
}

}  // namespace
