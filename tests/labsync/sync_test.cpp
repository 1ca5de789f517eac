// The station's journal (a real SQLite file written by the journal's own
// code) pushed to a real PostgreSQL server: once, by the worker while rows
// arrive, after a restart, through a server crash, and by zelt-journal sync.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include <sqlite3.h>

#include "journal/journal.h"
#include "labdb/lab_registers.h"
#include "labsync/journal_outbox.h"
#include "labsync/station.h"
#include "labsync/sync_once.h"
#include "tests/labdb/lab_fixture.h"

namespace {

using labtest::WaitFor;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::int64_t kNow = 1767400000;

// A record of test `number` with `values` (hundredths of a kV).
ArchiveRecord Record(std::uint16_t number, std::initializer_list<std::uint16_t> values) {
    ArchiveRecord r{};
    r.bytes.fill(0xFF);
    r.bytes[report::RecOffSetupA] = 0x8D;
    r.bytes[report::RecOffSetupB] = 0x21;
    report::WriteBigEndian(r.bytes.data(), report::RecOffTestNumber, number);
    std::size_t k = 0;
    for (std::uint16_t v : values) report::WriteBigEndian(r.bytes.data(), report::RecOffMeasurements + 2 * k++, v);
    return r;
}

class LabSync : public labtest::LabServer {
protected:
    void SetUp() override {
        LabServer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        file = fs::temp_directory_path() / (database + ".journal.db");
        Remove();
        location.from = JournalLocation::From::Environment;
        location.path = file.string();
        ASSERT_EQ(journal.Open(location, kNow).status, JournalStatus::Ok);
        journal.SetApparatus("ZELT-12K", "SN-7");
        ASSERT_EQ(labsync::StationIdOf(journal, station), JournalStatus::Ok);
    }
    void TearDown() override {
        journal.Close();
        Remove();
    }
    void Remove() {
        std::error_code ignored;
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix, ignored);
    }
    // Tests first..first+count-1, noted and written.
    void Add(std::uint16_t first, std::uint16_t count, std::int64_t time = kNow) {
        for (std::uint16_t n = first; n < first + count; ++n)
            journal.Note(Record(n, {3000, std::uint16_t(3000 + n % 500)}), FirstSeenFrom::Archive, time);
        ASSERT_EQ(journal.Flush(time).status, JournalStatus::Ok);
    }
    labdb::PushSettings Settings() const {
        labdb::PushSettings s;
        s.connection = connection;
        s.stationId = station;
        s.stationName = "Стенд 1";
        s.timeouts = labtest::Quick();
        s.firstRetry = 100ms;
        s.longestRetry = 300ms;
        s.batchRows = 50;
        return s;
    }
    // The journal as the server should hold it: every test, by local id.
    std::vector<labdb::LabTest> Expected() {
        std::vector<JournalEntry> entries;
        EXPECT_EQ(journal.LoadAll(entries), JournalStatus::Ok);
        std::vector<labdb::LabTest> tests;
        for (const JournalEntry& e : entries) tests.push_back(labsync::LabTestOf(e));
        std::sort(tests.begin(), tests.end(),
                  [](const labdb::LabTest& a, const labdb::LabTest& b) { return a.localId < b.localId; });
        return tests;
    }
    std::int64_t RowOf(std::uint16_t number) {
        std::vector<JournalEntry> entries;
        EXPECT_EQ(journal.LoadAll(entries), JournalStatus::Ok);
        for (const JournalEntry& e : entries)
            if (e.testNumber == number) return e.rowId;
        return 0;
    }

    fs::path file;
    JournalLocation location;
    Journal journal;
    std::string station;
};

TEST_F(LabSync, AJournalItsEditsAndNewTestsArriveAndTheServerEqualsTheJournal) {
    Add(1, 30);
    lab::LabObject object;
    object.name = "Т-1 ПС Северная";
    object.norm = lab::Norm{3050, std::nullopt};
    ASSERT_EQ(journal.SaveObject(object, kNow), JournalStatus::Ok);
    labsync::SyncOutcome outcome = labsync::PushOnce(location, Settings());
    ASSERT_TRUE(outcome.status) << outcome.status.text;
    EXPECT_EQ(outcome.pushed, 30);
    EXPECT_EQ(outcome.left, 0);
    EXPECT_EQ(ServerRows(station), Expected());

    // Edits of pushed tests, a record continuing one, a new test: exactly those go.
    ASSERT_EQ(journal.SetSampleAndNote(RowOf(5), "масло ГК", "повтор «б»"), JournalStatus::Ok);
    ASSERT_EQ(journal.Assign(RowOf(7), {object.id, 0, "Иванова А. П.", 215}, kNow), JournalStatus::Ok);
    ASSERT_EQ(journal.Assign(RowOf(8), {object.id, 0, "", std::nullopt}, kNow), JournalStatus::Ok);
    journal.Note(Record(9, {3000, 3009, 2500}), FirstSeenFrom::Archive, kNow - 3600);  // the clock set back
    ASSERT_EQ(journal.Flush(kNow - 3600).written, 1u);
    Add(100, 1);
    outcome = labsync::PushOnce(location, Settings());
    ASSERT_TRUE(outcome.status) << outcome.status.text;
    EXPECT_EQ(outcome.pushed, 5);
    EXPECT_EQ(outcome.left, 0);
    const std::vector<labdb::LabTest> server = ServerRows(station);
    EXPECT_EQ(server, Expected());
    // The verdicts are the journal window's: test 7 (mean 30,04 kV) fails
    // its object's norm of 30,5 kV, test 8 (30,04) too; unassigned ones are not judged.
    ASSERT_EQ(server.size(), 31u);
    for (const labdb::LabTest& t : server) {
        const bool assigned = t.testNumber == 7 || t.testNumber == 8;
        EXPECT_EQ(t.verdict, assigned ? lab::Conformity::DoesNotConform : lab::Conformity::NotJudged) << t.testNumber;
        EXPECT_EQ(t.object, assigned ? object.name : "") << t.testNumber;
    }
    EXPECT_EQ(labsync::PushOnce(location, Settings()).pushed, 0);
    EXPECT_EQ(CountOnServer("SELECT count(*) FROM zelt_tests"), 31);
}

TEST_F(LabSync, TheStationIdIsMadeOnceAndKeptInTheJournal) {
    EXPECT_EQ(station.size(), 36u);
    EXPECT_EQ(station[14], '4');  // a version-4 UUID
    std::string again;
    ASSERT_EQ(labsync::StationIdOf(journal, again), JournalStatus::Ok);
    EXPECT_EQ(again, station);
    journal.Close();
    Journal reopened;
    ASSERT_EQ(reopened.Open(location, kNow).status, JournalStatus::Ok);
    ASSERT_EQ(labsync::StationIdOf(reopened, again), JournalStatus::Ok);
    EXPECT_EQ(again, station);
    // Another journal is another station.
    Journal other;
    JournalLocation elsewhere = location;
    elsewhere.path += ".other";
    ASSERT_EQ(other.Open(elsewhere, kNow).status, JournalStatus::Ok);
    std::string otherId;
    ASSERT_EQ(labsync::StationIdOf(other, otherId), JournalStatus::Ok);
    EXPECT_NE(otherId, station);
    other.Close();
    // A journal that can only be read and has no id yet gives none.
    Journal readOnly;
    ASSERT_EQ(readOnly.OpenReadOnly(elsewhere).status, JournalStatus::Ok);
    std::string kept;
    ASSERT_EQ(labsync::StationIdOf(readOnly, kept), JournalStatus::Ok);
    EXPECT_EQ(kept, otherId);
    readOnly.Close();
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(elsewhere.path + suffix);
    Journal fresh;
    ASSERT_EQ(fresh.Open(elsewhere, kNow).status, JournalStatus::Ok);
    fresh.Close();
    ASSERT_EQ(readOnly.OpenReadOnly(elsewhere).status, JournalStatus::Ok);
    EXPECT_EQ(labsync::StationIdOf(readOnly, kept), JournalStatus::ReadOnly);
    EXPECT_EQ(kept, "");
    readOnly.Close();
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(elsewhere.path + suffix);
}

bool Settled(const labdb::PushWorker& worker, std::int64_t pushed) {
    const labdb::PushStatus s = worker.Status();
    return s.pending == 0 && s.pushed == pushed;
}

TEST_F(LabSync, RowsWrittenWhileTheWorkerPushesGoOnceAndARestartSendsExactlyWhatIsLeft) {
    Add(1, 100);
    {
        labsync::JournalOutbox outbox(location);
        labdb::PushWorker worker(Settings(), outbox);
        // The window thread goes on writing while the worker reads and pushes.
        for (std::uint16_t batch = 0; batch < 20; ++batch) {
            Add(std::uint16_t(1000 + batch * 10), 10);
            worker.Wake();
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(WaitFor([&] { return Settled(worker, 300); })) << worker.Status().pushed << " "
                                                                   << worker.Status().lastError;
        EXPECT_TRUE(worker.Close().finished);
        EXPECT_EQ(worker.Status().pushed, 300);
    }
    EXPECT_EQ(ServerRows(station), Expected());

    // Written while no worker ran: a new outbox and a new worker send exactly these.
    Add(5000, 15);
    ASSERT_EQ(journal.SetSampleAndNote(RowOf(3), "после перезапуска", ""), JournalStatus::Ok);
    labsync::JournalOutbox outbox(location);
    labdb::PushWorker worker(Settings(), outbox);
    ASSERT_TRUE(WaitFor([&] { return Settled(worker, 16); })) << worker.Status().pushed << " "
                                                              << worker.Status().lastError;
    EXPECT_TRUE(worker.Close().finished);
    EXPECT_EQ(worker.Status().pushed, 16);
    EXPECT_EQ(ServerRows(station), Expected());
}

TEST_F(LabSync, AServerThatLostRowsGetsTheWholeJournalOnceMore) {
    Add(1, 40);
    ASSERT_TRUE(labsync::PushOnce(location, Settings()).status);
    // Restored from a backup taken before the last rows, and one row deleted.
    {
        labdb::Connection c;
        ASSERT_TRUE(Open(c));
        ASSERT_TRUE(c.Execute("DELETE FROM zelt_tests WHERE station_change > 30 OR station_change = 3"));
    }
    const labsync::SyncOutcome outcome = labsync::PushOnce(location, Settings());
    ASSERT_TRUE(outcome.status) << outcome.status.text;
    EXPECT_EQ(outcome.left, 0);
    EXPECT_EQ(ServerRows(station), Expected());
}

const lab::LabObject* Named(const std::vector<lab::LabObject>& objects, const std::string& name) {
    for (const lab::LabObject& o : objects)
        if (o.name == name) return &o;
    return nullptr;
}

std::vector<lab::LabObject> ObjectsOf(Journal& journal) {
    std::vector<lab::LabObject> objects;
    EXPECT_EQ(journal.LoadObjects(objects), JournalStatus::Ok);
    return objects;
}

// Names and last changes, which both sides must agree on.
std::vector<std::pair<std::string, std::int64_t>> Copies(const std::vector<lab::LabObject>& objects) {
    std::vector<std::pair<std::string, std::int64_t>> copies;
    for (const lab::LabObject& o : objects) copies.emplace_back(o.name, o.lastChanged);
    std::sort(copies.begin(), copies.end());
    return copies;
}

// Two stations, each with its own journal and worker: A looks at the
// server's registers often, B only at its connection and its own changes.
TEST_F(LabSync, TwoStationsShareTheirObjectsAndMethodsByNameTheLaterChangeWinningBothWays) {
    Add(1, 2);
    lab::LabObject transformer;
    transformer.name = "Т-1 ПС Северная";
    transformer.norm = lab::Norm{3000, std::nullopt};
    ASSERT_EQ(journal.SaveObject(transformer, kNow), JournalStatus::Ok);
    lab::LabMethod method;
    method.name = "Своя методика 1";
    method.parameters = {0x8D, 0x21};
    ASSERT_EQ(journal.SaveMethod(method, kNow), JournalStatus::Ok);
    ASSERT_EQ(journal.Assign(RowOf(1), {transformer.id, method.id, "", std::nullopt}, kNow), JournalStatus::Ok);

    JournalLocation atB = location;
    atB.path += ".b";
    Journal b;
    ASSERT_EQ(b.Open(atB, kNow).status, JournalStatus::Ok);
    std::string stationB;
    ASSERT_EQ(labsync::StationIdOf(b, stationB), JournalStatus::Ok);
    lab::LabObject reactor;
    reactor.name = "Реактор Р-3";
    ASSERT_EQ(b.SaveObject(reactor, kNow + 5), JournalStatus::Ok);

    labdb::PushSettings settingsA = Settings();
    settingsA.registersEvery = 100ms;
    labdb::PushSettings settingsB = Settings();
    settingsB.stationId = stationB;
    settingsB.stationName = "Стенд 2";
    settingsB.registersEvery = std::chrono::hours(1);
    labsync::JournalOutbox outboxA(location), outboxB(atB);
    auto workerA = std::make_unique<labdb::PushWorker>(settingsA, outboxA);
    ASSERT_TRUE(WaitFor([&] { return workerA->Status().registersSent == 2; })) << workerA->Status().registersProblem;
    labdb::PushWorker workerB(settingsB, outboxB);

    // After the pushes both journals hold both objects, and B the method.
    std::vector<lab::LabMethod> methodsB;
    ASSERT_TRUE(WaitFor([&] {
        return Named(ObjectsOf(journal), reactor.name) && Named(ObjectsOf(b), transformer.name) &&
               b.LoadMethods(methodsB) == JournalStatus::Ok && methodsB.size() == 1;
    })) << workerA->Status().registersProblem << workerB.Status().registersProblem;
    EXPECT_EQ(methodsB[0].parameters, method.parameters);
    EXPECT_EQ(methodsB[0].lastChanged, kNow);

    // B edits the shared object later; its own save wakes its worker (its
    // period is an hour), and A takes the edit in: the row keeps A's id, so
    // A's test stays assigned to it and is judged by the new norm.
    lab::LabObject edited = *Named(ObjectsOf(b), transformer.name);
    edited.place = "ПС Южная";
    edited.norm = lab::Norm{3500, 6};
    ASSERT_EQ(b.SaveObject(edited, kNow + 100), JournalStatus::Ok);
    workerB.Wake();
    ASSERT_TRUE(WaitFor([&] {
        const auto objects = ObjectsOf(journal);
        const lab::LabObject* o = Named(objects, transformer.name);
        return o && o->place == "ПС Южная";
    })) << workerA->Status().registersProblem;
    const lab::LabObject atA = *Named(ObjectsOf(journal), transformer.name);
    EXPECT_EQ(atA.id, transformer.id);
    EXPECT_EQ(atA.norm, edited.norm);
    EXPECT_EQ(atA.lastChanged, kNow + 100);
    std::vector<JournalEntry> assigned;
    ASSERT_EQ(journal.LoadTestsOf(transformer.id, assigned), JournalStatus::Ok);
    ASSERT_EQ(assigned.size(), 1u);
    EXPECT_EQ(assigned[0].lab.objectNorm, edited.norm);

    // Equal copies converge: each station sent its object (B its edit too)
    // and took in the other's rows; A looks at the server many times over
    // and neither sends or takes in anything more.
    const auto counts = [](const labdb::PushWorker& w) {
        const labdb::PushStatus st = w.Status();
        return std::pair{st.registersSent, st.registersTakenIn};
    };
    const std::pair<std::int64_t, std::int64_t> settledA{2, 2}, settledB{2, 2};
    ASSERT_TRUE(WaitFor([&] { return counts(*workerA) == settledA && counts(workerB) == settledB; }))
        << counts(*workerA).first << " " << counts(*workerA).second << " " << counts(workerB).first << " "
        << counts(workerB).second;
    for (int i = 0; i < 10; ++i) {
        workerA->Wake();
        workerB.Wake();
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(counts(*workerA), settledA);
    EXPECT_EQ(counts(workerB), settledB);
    EXPECT_EQ(workerA->Status().registersProblem, "");
    labdb::Connection c;
    ASSERT_TRUE(Open(c));
    std::vector<lab::LabObject> onServer;
    ASSERT_TRUE(labdb::ReadObjects(c, 0, onServer));
    EXPECT_EQ(Copies(onServer), Copies(ObjectsOf(journal)));
    EXPECT_EQ(Copies(onServer), Copies(ObjectsOf(b)));

    // A name on the server that the journal holds only trimmed, as another
    // object's: refused and said, the station's row and the server's kept.
    lab::LabObject spaced = reactor;
    spaced.name = " Реактор Р-3";
    spaced.lastChanged = kNow + 200;
    ASSERT_TRUE(labdb::PushObjects(c, stationB, std::span<const lab::LabObject>(&spaced, 1)));
    ASSERT_TRUE(WaitFor([&] { return !workerA->Status().registersProblem.empty(); }));
    const std::string problem = workerA->Status().registersProblem;
    EXPECT_NE(problem.find("« Реактор Р-3»"), std::string::npos) << problem;
    EXPECT_NE(problem.find(std::string(JournalStatusText(JournalStatus::NameTaken))), std::string::npos) << problem;
    EXPECT_EQ(ObjectsOf(journal).size(), 2u);
    EXPECT_EQ(Named(ObjectsOf(journal), reactor.name)->lastChanged, kNow + 5);
    ASSERT_TRUE(labdb::ReadObjects(c, 0, onServer));
    EXPECT_EQ(onServer.size(), 3u);

    // A restart sends nothing and takes nothing in: the two sides agree.
    EXPECT_TRUE(workerA->Close().finished);
    workerA.reset();
    labsync::JournalOutbox again(location);
    labdb::PushWorker restarted(settingsA, again);
    ASSERT_TRUE(WaitFor([&] { return !restarted.Status().registersProblem.empty(); }));
    EXPECT_EQ(restarted.Status().registersSent, 0);
    EXPECT_EQ(restarted.Status().registersTakenIn, 0);
    EXPECT_TRUE(restarted.Close().finished);
    EXPECT_TRUE(workerB.Close().finished);
    b.Close();
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(atB.path + suffix);
}

// The program writing at the moment a copy is to be taken in: the worker
// waits no longer than the journal's few milliseconds, says so, and takes
// the copy in at a later look.
TEST_F(LabSync, ACopyThatFindsTheJournalBusyIsSaidAndTakenInLater) {
    lab::LabObject object;
    object.name = "Т-1 ПС Северная";
    ASSERT_EQ(journal.SaveObject(object, kNow), JournalStatus::Ok);
    {
        labdb::Connection c;
        ASSERT_TRUE(Open(c));
        ASSERT_TRUE(labdb::EnsureServerSchema(c));
        ASSERT_TRUE(labdb::RegisterStation(c, "station-b", "Стенд 2", kNow));
        lab::LabObject later = object;
        later.id = 0;
        later.place = "ПС Южная";
        later.lastChanged = kNow + 10;
        ASSERT_TRUE(labdb::PushObjects(c, "station-b", std::span<const lab::LabObject>(&later, 1)));
    }
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(file.string().c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    labdb::PushSettings settings = Settings();
    settings.registersEvery = 100ms;
    labsync::JournalOutbox outbox(location);
    labdb::PushWorker worker(settings, outbox);
    const std::string busy(JournalStatusText(JournalStatus::Locked));
    ASSERT_TRUE(WaitFor([&] { return worker.Status().registersProblem.find(busy) != std::string::npos; }))
        << worker.Status().registersProblem;
    EXPECT_EQ(Named(ObjectsOf(journal), object.name)->place, "");
    EXPECT_EQ(worker.Status().registersTakenIn, 0);
    ASSERT_EQ(sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
    ASSERT_TRUE(WaitFor([&] { return worker.Status().registersTakenIn == 1; })) << worker.Status().registersProblem;
    EXPECT_EQ(Named(ObjectsOf(journal), object.name)->place, "ПС Южная");
    EXPECT_EQ(Named(ObjectsOf(journal), object.name)->id, object.id);
    EXPECT_TRUE(WaitFor([&] { return worker.Status().registersProblem.empty(); }));
    EXPECT_TRUE(worker.Close().finished);
}

// The journal tool, run with `arguments` (and `environment` before it):
// its exit code, what it wrote on standard output and on standard error.
struct ToolRun {
    int code = -1;
    std::string out, err;
};
ToolRun JournalTool(const std::string& environment, const std::string& arguments, const fs::path& errFile) {
    const std::string command =
        environment + " '" ZELT_JOURNAL_TOOL "' " + arguments + " 2>'" + errFile.string() + "'";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.out += buffer;
    const int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errFile);
    std::stringstream err;
    err << in.rdbuf();
    run.err = err.str();
    return run;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

TEST_F(LabSync, TheJournalToolPushesOnceAndSaysWhatWentAndWhatIsLeft) {
    Add(1, 12);
    const fs::path err = file.string() + ".err";
    const std::string journalOption = "--journal " + Quoted(file.string());
    const std::string unreachable = "DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=1;UID=zelt;PWD=s3cr3t-word;";
    const struct {
        const char* what;
        std::string environment, arguments;
        int code;
        std::string out;       // the whole of standard output
        std::string inError;   // a part of standard error
    } cases[] = {
        {"an unknown option", "", "sync --bogus", 2, "", "неизвестный аргумент"},
        {"no journal there", "", "sync --journal /nonexistent/j.db --database " + Quoted(connection), 1, "",
         "нет файла журнала"},
        {"no lab database set", "ZELT_LAB_DB=", "sync " + journalOption, 2, "", "ZELT_LAB_DB"},
        {"a server out of reach", "", "sync " + journalOption + " --database " + Quoted(unreachable), 1, "",
         "PWD=***"},
        {"the journal pushed", "", "sync " + journalOption + " --database " + Quoted(connection), 0,
         "отправлено 12, осталось 0\n", ""},
        {"nothing new", "", "sync " + journalOption + " --database " + Quoted(connection), 0,
         "отправлено 0, осталось 0\n", ""},
        {"the setting from the environment", "ZELT_LAB_DB=" + Quoted(connection), "sync " + journalOption, 0,
         "отправлено 0, осталось 0\n", ""},
    };
    for (const auto& c : cases) {
        const ToolRun run = JournalTool(c.environment, c.arguments, err);
        EXPECT_EQ(run.code, c.code) << c.what << ": " << run.err;
        EXPECT_EQ(run.out, c.out) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.inError), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(run.err.find("s3cr3t"), std::string::npos) << c.what << ": " << run.err;
    }
    fs::remove(err);
    EXPECT_EQ(ServerRows(station), Expected());
}

// A server of its own, since the test kills it.
class LabSyncFault : public LabSync {
protected:
    std::string ClusterName() const override { return "labsync-fault"; }
    void TearDown() override {
        LabSync::TearDown();
        labtest::Cluster("stop", dir);
    }
};

// The journal's outbox, with a call before each read of rows, on the worker's thread.
class HookedOutbox final : public labdb::Outbox {
public:
    HookedOutbox(labdb::Outbox& inner, std::function<void(int)> beforeRead)
        : inner_(inner), beforeRead_(std::move(beforeRead)) {}
    bool RowsAfter(labdb::PushMark mark, std::size_t limit, std::vector<labdb::LabTest>& rows,
                   std::string& error) override {
        beforeRead_(++reads_);
        return inner_.RowsAfter(mark, limit, rows, error);
    }
    bool CountAfter(labdb::PushMark mark, std::int64_t& count, std::string& error) override {
        return inner_.CountAfter(mark, count, error);
    }

private:
    labdb::Outbox& inner_;
    std::function<void(int)> beforeRead_;
    int reads_ = 0;
};

TEST_F(LabSyncFault, AServerKilledInTheMiddleOfAPushEndsWithEveryTestExactlyOnce) {
    Add(1, 3000);
    labdb::PushSettings settings = Settings();
    settings.batchRows = 250;
    labsync::JournalOutbox journalOutbox(location);
    // The server dies as the worker reads its third batch: that batch goes
    // to a server that is gone, after two it took.
    std::atomic<bool> killed{false};
    HookedOutbox outbox(journalOutbox, [&](int read) {
        if (read == 3) killed = labtest::Cluster("kill", dir);
    });
    labdb::PushWorker worker(settings, outbox);
    ASSERT_TRUE(WaitFor([&] { return killed && !worker.Status().connected; })) << worker.Status().lastError;
    const std::int64_t pushedBeforeTheKill = worker.Status().pushed;
    EXPECT_EQ(pushedBeforeTheKill, 500);
    EXPECT_FALSE(worker.Status().lastError.empty());
    // Written while the server is down: they wait in the journal.
    Add(4000, 20);
    worker.Wake();
    ASSERT_TRUE(labtest::Cluster("start", dir));
    ASSERT_TRUE(WaitFor([&] { return worker.Status().pending == 0 && worker.Status().connected; }))
        << worker.Status().lastError;
    EXPECT_TRUE(worker.Close().finished);
    EXPECT_EQ(ServerRows(station), Expected());
    EXPECT_EQ(CountOnServer("SELECT count(*) FROM zelt_tests"), 3020);
    EXPECT_EQ(CountOnServer("SELECT count(DISTINCT local_id) FROM zelt_tests"), 3020);
}

}  // namespace
