// The push worker on a real PostgreSQL server, fed from a real SQLite
// journal file: what it pushes, what it resumes, what it says.
#include <chrono>

#include "tests/labdb/lab_fixture.h"

namespace {

using labtest::JournalFile;
using labtest::MakeTest;
using labtest::WaitFor;
using namespace std::chrono_literals;

class LabWorker : public labtest::LabServer {
protected:
    labdb::PushSettings Settings(const std::string& station) const {
        labdb::PushSettings s;
        s.connection = connection;
        s.stationId = station;
        s.stationName = "Стенд " + station;
        s.timeouts = labtest::Quick();
        s.firstRetry = 100ms;
        s.longestRetry = 400ms;
        s.batchRows = 50;
        return s;
    }
    std::filesystem::path JournalPath(const std::string& name) const {
        return std::filesystem::temp_directory_path() / (database + "_" + name + ".sqlite");
    }
    void TearDown() override {
        for (const char* name : {"a", "b"}) {
            std::error_code ignored;
            for (const char* suffix : {"", "-wal", "-shm"})
                std::filesystem::remove(JournalPath(name).string() + suffix, ignored);
        }
    }
};

// Rows as a journal gets them: each changed later than the one before.
std::vector<labdb::LabTest> Tests(std::int64_t first, std::int64_t count, const std::string& serial = "SN-0042") {
    std::vector<labdb::LabTest> tests;
    for (std::int64_t id = first; id < first + count; ++id) {
        auto t = MakeTest(id, 1'760'000'000 + id * 10, id % 3 ? "" : "масло №" + std::to_string(id));
        t.serial = serial;
        tests.push_back(t);
    }
    return tests;
}

bool Settled(const labdb::PushWorker& worker, std::int64_t pushed) {
    const labdb::PushStatus s = worker.Status();
    return s.pending == 0 && s.pushed == pushed;
}

TEST_F(LabWorker, PushesTheJournalItsEditsAndAfterARestartOnlyWhatIsLeft) {
    JournalFile journal(JournalPath("a"));
    journal.PutMany(Tests(1, 120));
    {
        labdb::PushWorker worker(Settings("station-a"), journal);
        ASSERT_TRUE(WaitFor([&] { return Settled(worker, 120); })) << worker.Status().lastError;
        EXPECT_TRUE(worker.Status().connected);
        EXPECT_GT(worker.Status().lastPushTime, 0);
        EXPECT_EQ(worker.Status().lastError, "");

        journal.Put(MakeTest(5, 1'760'005'000, "правка", "после отправки"));
        journal.Put(MakeTest(121, 1'760'005'000));
        worker.Wake();
        worker.Wake();  // wake-ups before the worker looks are one
        ASSERT_TRUE(WaitFor([&] { return Settled(worker, 122); })) << worker.Status().lastError;
        const labdb::CloseOutcome closed = worker.Close();
        EXPECT_TRUE(closed.finished);
    }
    EXPECT_EQ(ServerRows("station-a"), journal.All());

    std::vector<labdb::LabTest> later = Tests(1000, 30);
    for (auto& t : later) t.lastChanged += 10'000;
    journal.PutMany(later);
    labdb::PushWorker again(Settings("station-a"), journal);
    ASSERT_TRUE(WaitFor([&] { return Settled(again, 30); })) << again.Status().lastError;
    EXPECT_EQ(ServerRows("station-a"), journal.All());
    EXPECT_EQ(CountOnServer("SELECT count(*) FROM zelt_tests"), 151);

    // A row whose last change sorts before what the server has (the clock
    // was set back) still arrives, since the mark follows the change
    // counter, and nothing else doubles.
    journal.Put(MakeTest(2000, 1'000, "часы назад"));
    again.Wake();
    ASSERT_TRUE(WaitFor([&] { return again.Status().pending == 0 && again.Status().pushed > 30; }));
    EXPECT_TRUE(again.Close().finished);
    EXPECT_EQ(ServerRows("station-a"), journal.All());
    EXPECT_EQ(CountOnServer("SELECT count(*) FROM zelt_tests"), 152);
}

// A test the journal takes just as the worker, finding nothing after its
// mark, compares the journal's count with the server's: it is pushed alone,
// not taken for a gap that sends the whole journal again.
TEST_F(LabWorker, ATestArrivingDuringTheGapCheckIsPushedAlone) {
    JournalFile journal(JournalPath("a"));
    journal.PutMany(Tests(1, 20));
    labdb::PushWorker worker(Settings("station-a"), journal);
    ASSERT_TRUE(WaitFor([&] { return Settled(worker, 20); })) << worker.Status().lastError;
    bool arrived = false;
    journal.beforeCount = [&](labdb::PushMark mark) {
        if (arrived || mark.localId != INT64_MIN) return;  // the count of the whole journal
        arrived = true;
        journal.Put(MakeTest(21, 1'760'009'000));
    };
    worker.Wake();
    ASSERT_TRUE(WaitFor([&] { return Settled(worker, 21); })) << worker.Status().pushed;
    EXPECT_TRUE(worker.Close().finished);
    EXPECT_TRUE(arrived);
    EXPECT_EQ(worker.Status().pushed, 21);
    EXPECT_EQ(ServerRows("station-a"), journal.All());
}

TEST_F(LabWorker, TwoStationsPushingAtOnceKeepTheirOwnRows) {
    JournalFile a(JournalPath("a")), b(JournalPath("b"));
    a.PutMany(Tests(1, 400, "SN-A"));
    b.PutMany(Tests(1, 300, "SN-B"));
    // Both start on an empty database: both find no tables at once.
    labdb::PushWorker first(Settings("station-a"), a);
    labdb::PushWorker second(Settings("station-b"), b);
    ASSERT_TRUE(WaitFor([&] { return Settled(first, 400) && Settled(second, 300); }))
        << first.Status().lastError << " / " << second.Status().lastError;
    EXPECT_TRUE(first.Close().finished);
    EXPECT_TRUE(second.Close().finished);
    EXPECT_EQ(ServerRows("station-a"), a.All());
    EXPECT_EQ(ServerRows("station-b"), b.All());
    EXPECT_EQ(CountOnServer("SELECT count(*) FROM zelt_stations"), 2);
    EXPECT_EQ(CountOnServer("SELECT count(*) FROM zelt_stations WHERE name LIKE 'Стенд %'"), 2);
}

TEST_F(LabWorker, NewerServerTablesAreRefusedAndNothingIsPushed) {
    {
        labdb::Connection c;
        ASSERT_TRUE(Open(c));
        ASSERT_TRUE(labdb::EnsureServerSchema(c));
        ASSERT_TRUE(c.Execute("UPDATE zelt_schema SET version = version + 1"));
    }
    JournalFile journal(JournalPath("a"));
    journal.PutMany(Tests(1, 10));
    labdb::PushWorker worker(Settings("station-a"), journal);
    ASSERT_TRUE(WaitFor([&] { return !worker.Status().lastError.empty(); }));
    const labdb::PushStatus status = worker.Status();
    EXPECT_NE(status.lastError.find("новее, чем у этой программы"), std::string::npos) << status.lastError;
    EXPECT_FALSE(status.connected);
    EXPECT_EQ(status.pending, -1);
    EXPECT_TRUE(worker.Close().finished);
    EXPECT_EQ(CountOnServer("SELECT count(*) FROM zelt_tests"), 0);
}

TEST_F(LabWorker, CloseGivesPendingRowsALastPush) {
    JournalFile journal(JournalPath("a"));
    labdb::PushWorker worker(Settings("station-a"), journal);
    ASSERT_TRUE(WaitFor([&] { return Settled(worker, 0); })) << worker.Status().lastError;
    journal.PutMany(Tests(1, 40));
    // No wake-up: the rows go out only because the worker is closing.
    const labdb::CloseOutcome closed = worker.Close();
    EXPECT_TRUE(closed.finished);
    EXPECT_EQ(closed.status.pushed, 40);
    EXPECT_EQ(ServerRows("station-a"), journal.All());
}

TEST_F(LabWorker, AServerThatNeverAnswersCannotHoldClose) {
    labtest::StalledListener stalled;
    JournalFile journal(JournalPath("a"));
    journal.PutMany(Tests(1, 10));
    std::atomic<int> reads{0};
    journal.beforeRead = [&] { ++reads; };
    labdb::PushSettings settings = Settings("station-a");
    settings.connection = "DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=" + std::to_string(stalled.port) +
                          ";UID=zelt;DATABASE=" + database + ";";
    settings.timeouts = {20, 20, 20};  // longer than the close bound
    labdb::PushWorker worker(settings, journal);
    ASSERT_TRUE(WaitFor([&] { return stalled.Accepted() >= 1; }));
    // The window thread's calls do not wait for the worker held in its login.
    const auto calls = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) {
        worker.Wake();
        EXPECT_FALSE(worker.Status().connected);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - calls, 1s);

    const auto start = std::chrono::steady_clock::now();
    const labdb::CloseOutcome closed = worker.Close();
    const auto took = std::chrono::steady_clock::now() - start;
    RecordProperty("close_ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, settings.closeBound + 1500ms);
    EXPECT_FALSE(closed.finished);
    EXPECT_FALSE(closed.status.connected);
    EXPECT_EQ(reads.load(), 0);
}

// A journal that counts one row more than it gives: a gap no resend closes.
class OverCountingJournal : public JournalFile {
public:
    using JournalFile::JournalFile;
    bool CountAfter(labdb::PushMark mark, std::int64_t& count, std::string& error) override {
        const bool ok = JournalFile::CountAfter(mark, count, error);
        if (mark.change == INT64_MIN) ++count;
        return ok;
    }
};

TEST_F(LabWorker, AGapNoResendClosesDoesNotMakeTheWorkerLoop) {
    OverCountingJournal journal(JournalPath("a"));
    journal.PutMany(Tests(1, 20));
    std::atomic<int> reads{0};
    journal.beforeRead = [&] { ++reads; };
    labdb::PushWorker worker(Settings("station-a"), journal);
    ASSERT_TRUE(WaitFor([&] { return worker.Status().pending == 1; })) << worker.Status().lastError;
    const int settled = reads;
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(reads.load(), settled);
    EXPECT_TRUE(worker.Close().finished);
    EXPECT_EQ(ServerRows("station-a"), journal.All());
}

TEST_F(LabWorker, ARowTheServerRefusesBacksOffAndHoldsBackNoFormerRow) {
    JournalFile journal(JournalPath("a"));
    journal.PutMany(Tests(1, 10));
    journal.Put(MakeTest(11, 1'770'000'000, "bad \xC3"));
    std::atomic<int> reads{0};
    journal.beforeRead = [&] { ++reads; };
    labdb::PushSettings settings = Settings("station-a");
    settings.batchRows = 5;
    labdb::PushWorker worker(settings, journal);
    ASSERT_TRUE(WaitFor([&] { return worker.Status().lastError.find("не в UTF-8") != std::string::npos; }));
    EXPECT_EQ(worker.Status().pushed, 10);
    EXPECT_EQ(worker.Status().pending, 1);
    // Retries wait 100, 200, 400, 400 ... ms; starting over at 100 ms each
    // time would read the journal about fifteen times in 1.5 s.
    const int before = reads;
    std::this_thread::sleep_for(1500ms);
    EXPECT_LE(reads - before, 8);
    EXPECT_TRUE(worker.Close().finished);
    EXPECT_EQ(ServerRows("station-a").size(), 10u);
}

}  // namespace
