// What the lab database's tests share: a real PostgreSQL cluster made by
// pg_cluster.sh (one per build tree, another for the tests that stop it), a
// fresh database per test, a station's journal as a real SQLite file read
// by an outbox of the test's own, and a loopback listener that accepts and
// never answers.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "labdb/lab_server.h"
#include "labdb/odbc.h"
#include "labdb/push_worker.h"

namespace labtest {

// Runs pg_cluster.sh; its output (the URL for "url") or nothing when it failed.
inline bool Cluster(const std::string& action, const std::string& dir, std::string* output = nullptr) {
    // Error output is merged into the normal output, so a failed script's message reaches the
    // caller.
    const std::string command = "bash '" ZELT_PG_CLUSTER_SCRIPT "' " + action + " '" + dir + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    // The output has been read to its end first, so the script cannot block on a full pipe. pclose
    // then waits for it and gives its exit status.
    const int status = pclose(pipe);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // Filled in before the status is judged, which lets SetUp show why a start failed. The line
    // ends are gone by now, so the URL can be joined directly to "DATABASE=".
    if (output) *output = text;
    return status == 0;
}

inline std::string ClusterDir(const std::string& name) { return std::string(ZELT_PG_CLUSTER_BASE) + "/" + name; }

inline labdb::Timeouts Quick() { return {3, 3, 5}; }

// A fresh database for the running test on the cluster `name`.
class LabServer : public ::testing::Test {
protected:
    // Read once in SetUp. A derived fixture overrides it to get a cluster it may stop.
    virtual std::string ClusterName() const { return "main"; }

    void SetUp() override {
        dir = ClusterDir(ClusterName());
        std::string output;
        // The URL is asked for only after the start succeeded, and goes into server.
        if (!Cluster("start", dir, &output) || !Cluster("url", dir, &server)) {
            // Any value of the variable counts, since only its presence is checked. Without it a
            // machine lacking PostgreSQL skips these tests instead of failing them.
            if (std::getenv("ZELT_LABDB_REQUIRE"))
                FAIL() << "the test PostgreSQL server did not start: " << output;
            GTEST_SKIP() << "no PostgreSQL server for the lab database's tests (set ZELT_LABDB_REQUIRE=1 to fail "
                            "instead): "
                         << output;
        }
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test programs that share a cluster apart. The leading letter is
        // needed because an unquoted SQL name cannot start with a digit.
        database = "t" + std::to_string(::getpid()) + "_";
        // Everything but letters and digits becomes an underscore and letters become lower case,
        // so the name works unquoted in SQL. Process 123 running suite LabFaults gives a name
        // starting "t123_labfaults_".
        for (char c : std::string(info->test_suite_name()) + "_" + info->name())
            database += std::isalnum(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : '_';
        // PostgreSQL cuts names to 63 bytes. Staying below that keeps the created name and the one
        // in the connection string equal.
        database = database.substr(0, 60);
        // The connection goes to "postgres" because a database cannot be dropped or created from
        // within itself.
        labdb::Connection admin;
        ASSERT_TRUE(Open(admin, "postgres")) << admin.IsOpen();
        ASSERT_TRUE(admin.Execute("DROP DATABASE IF EXISTS " + database));
        // template0 accepts an encoding other than the cluster's default, which template1 may
        // refuse.
        ASSERT_TRUE(admin.Execute("CREATE DATABASE " + database + " ENCODING 'UTF8' TEMPLATE template0"));
        connection = server + "DATABASE=" + database + ";";
    }

    // An empty db means this test's own database. A failure is recorded here, so callers need only
    // check the result and stop.
    labdb::Status Open(labdb::Connection& c, const std::string& db = {}) const {
        const labdb::Status status =
            c.Open(server + "DATABASE=" + (db.empty() ? database : db) + ";", Quick());
        if (!status) ADD_FAILURE() << status.text;
        return status;
    }

    // When the connection fails the result is empty, but the test has already been marked as
    // failed by Open.
    std::vector<labdb::LabTest> ServerRows(const std::string& station) const {
        labdb::Connection c;
        std::vector<labdb::LabTest> rows;
        if (Open(c)) {
            const labdb::Status status = labdb::ReadServerTests(c, station, rows);
            EXPECT_TRUE(status) << status.text;
        }
        return rows;
    }

    // Expects a query with one row of one integer. Anything else gives -1, which no count can
    // equal.
    std::int64_t CountOnServer(const std::string& sql) const {
        labdb::Connection c;
        std::vector<labdb::Row> rows;
        const labdb::Column one[] = {labdb::Column::Integer};
        if (!Open(c)) return -1;
        const labdb::Status status = c.Execute(sql, {}, one, &rows);
        EXPECT_TRUE(status) << status.text;
        return status && rows.size() == 1 ? std::get<std::int64_t>(rows[0][0]) : -1;
    }

    std::string dir;
    std::string server;      // the URL without DATABASE
    std::string database;
    std::string connection;  // to this test's database
};

// Everything not passed in follows from localId, so two tests with different ids are easy to tell
// apart. Id 3 gives number 3, first seen 1760000003, seenFrom 1 and record bytes 21, 22, 23 and so
// on.
inline labdb::LabTest MakeTest(std::int64_t localId, std::int64_t lastChanged, std::string sample = "",
                               std::string note = "") {
    labdb::LabTest t;
    t.localId = localId;
    t.apparatus = "ZELT-12K";
    t.serial = "SN-0042";
    // Numbers wrap as 16 bits do: id 65537 gets number 1, the same as id 1.
    t.testNumber = std::uint16_t(localId % 65536);
    // The sum is cut to one byte, so id 40 starts its record with 280 - 256 = 24.
    for (std::size_t i = 0; i < t.record.size(); ++i) t.record[i] = std::uint8_t(localId * 7 + i);
    t.firstSeen = 1'760'000'000 + localId;
    t.lastChanged = lastChanged;
    t.change = lastChanged;  // a journal's counter grows with its changes
    t.seenFrom = std::uint8_t(localId % 2);
    t.sample = std::move(sample);
    t.note = std::move(note);
    return t;
}

// A station's journal: a real SQLite file with the journal's tests table
// (its id is the local id; several rows may share a test number; each write
// sets the row's change counter above every other's, as the journal does),
// written with plain SQLite calls, and the outbox over it.
class JournalFile : public labdb::Outbox {
public:
    explicit JournalFile(const std::filesystem::path& path) {
        std::filesystem::remove(path);
        // Writing and reading use separate connections, so the worker can read while the test
        // writes, which WAL mode allows.
        writer_ = OpenFile(path);
        Exec(writer_,
             "PRAGMA journal_mode=WAL;"
             "CREATE TABLE tests(id INTEGER PRIMARY KEY, apparatus TEXT NOT NULL, serial TEXT NOT NULL,"
             " test_number INTEGER NOT NULL CHECK(test_number BETWEEN 0 AND 65535),"
             " record BLOB NOT NULL CHECK(length(record) = 16), first_seen INTEGER NOT NULL,"
             " seen_from INTEGER NOT NULL, last_changed INTEGER NOT NULL, sample TEXT NOT NULL DEFAULT '',"
             " note TEXT NOT NULL DEFAULT '', change_seq INTEGER NOT NULL DEFAULT 0)");
        // Opened once the table exists. The outbox calls and All read through this connection.
        reader_ = OpenFile(path);
    }
    ~JournalFile() override {
        sqlite3_close(reader_);
        sqlite3_close(writer_);
    }

    // Adds or replaces a test; its id is the local id, its change counter
    // the journal's next.
    void Put(const labdb::LabTest& t) {
        sqlite3_stmt* s = nullptr;
        // The counter is computed in the statement and t.change is not used: with a highest value
        // of 5 the row gets 6, and in an empty table 1. Replacing a row therefore lifts it above a
        // mark that had already passed it, and it is pushed again.
        sqlite3_prepare_v2(writer_,
                           "INSERT OR REPLACE INTO tests(id, apparatus, serial, test_number, record, first_seen,"
                           " seen_from, last_changed, sample, note, change_seq) VALUES(?,?,?,?,?,?,?,?,?,?,"
                           " (SELECT ifnull(max(change_seq), 0) + 1 FROM tests))",
                           -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, t.localId);
        sqlite3_bind_text(s, 2, t.apparatus.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 3, t.serial.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 4, t.testNumber);
        sqlite3_bind_blob(s, 5, t.record.data(), int(t.record.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 6, t.firstSeen);
        sqlite3_bind_int(s, 7, t.seenFrom);
        sqlite3_bind_int64(s, 8, t.lastChanged);
        sqlite3_bind_text(s, 9, t.sample.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 10, t.note.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(s), SQLITE_DONE) << sqlite3_errmsg(writer_);
        sqlite3_finalize(s);
    }
    void PutMany(const std::vector<labdb::LabTest>& tests) {
        // One transaction saves a commit per row, and a reader sees either none of the new rows or
        // all of them.
        Exec(writer_, "BEGIN");
        for (const auto& t : tests) Put(t);
        Exec(writer_, "COMMIT");
    }

    std::vector<labdb::LabTest> All() {
        std::vector<labdb::LabTest> rows;
        std::string error;
        // Counters start at 1, so the mark of -1 lets every row through. Sorting by id, not by
        // change, gives an order that does not depend on when a row was last written.
        EXPECT_TRUE(Read({-1, -1}, 1'000'000'000, rows, error, "ORDER BY id")) << error;
        return rows;
    }

    bool RowsAfter(labdb::PushMark mark, std::size_t limit, std::vector<labdb::LabTest>& rows,
                   std::string& error) override {
        if (beforeRead) beforeRead();
        // The order matches the comparison with the mark, so the last row of a batch can serve as
        // the next mark without skipping a row.
        return Read(mark, limit, rows, error, "ORDER BY change_seq, id");
    }

    bool CountAfter(labdb::PushMark mark, std::int64_t& count, std::string& error) override {
        if (beforeCount) beforeCount(mark);
        sqlite3_stmt* s = nullptr;
        // The pair is compared left to right: after mark (5, 7), the row (5, 9) counts and (4, 99)
        // does not. RowsAfter uses the same condition, so the count agrees with what is still to
        // be read.
        sqlite3_prepare_v2(reader_, "SELECT count(*) FROM tests WHERE (change_seq, id) > (?, ?)", -1, &s,
                           nullptr);
        sqlite3_bind_int64(s, 1, mark.change);
        sqlite3_bind_int64(s, 2, mark.localId);
        const bool ok = sqlite3_step(s) == SQLITE_ROW;
        count = ok ? sqlite3_column_int64(s, 0) : -1;
        if (!ok) error = sqlite3_errmsg(reader_);
        sqlite3_finalize(s);
        return ok;
    }

    // Called before each read or count of the outbox, on the worker's thread.
    std::function<void()> beforeRead;
    // Both hooks may stay empty. They are read without a lock, so set them before the worker
    // starts.
    std::function<void(labdb::PushMark)> beforeCount;

private:
    static sqlite3* OpenFile(const std::filesystem::path& path) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path.string().c_str(), &db), SQLITE_OK);
        // A connection that meets a lock waits up to five seconds instead of failing at once with
        // SQLITE_BUSY.
        sqlite3_busy_timeout(db, 5000);
        return db;
    }
    static void Exec(sqlite3* db, const char* sql) {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        // Freeing a null message, as after a success, does nothing.
        sqlite3_free(error);
    }

    bool Read(labdb::PushMark mark, std::size_t limit, std::vector<labdb::LabTest>& rows, std::string& error,
              const std::string& order) {
        rows.clear();
        sqlite3_stmt* s = nullptr;
        // The order clause is joined in as text because SQL cannot bind it. The callers pass fixed
        // strings, and all values are bound.
        const std::string sql =
            "SELECT id, apparatus, serial, test_number, record, first_seen, seen_from, last_changed, sample, note,"
            " change_seq FROM tests WHERE (change_seq, id) > (?, ?) " + order + " LIMIT ?";
        if (sqlite3_prepare_v2(reader_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            error = sqlite3_errmsg(reader_);
            return false;
        }
        sqlite3_bind_int64(s, 1, mark.change);
        sqlite3_bind_int64(s, 2, mark.localId);
        sqlite3_bind_int64(s, 3, std::int64_t(limit));
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            labdb::LabTest t;
            t.localId = sqlite3_column_int64(s, 0);
            // The text columns are declared NOT NULL, so the pointer can go straight into a
            // string.
            t.apparatus = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
            t.serial = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
            t.testNumber = std::uint16_t(sqlite3_column_int(s, 3));
            const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 4));
            // A blob of another length is not copied, which keeps the copy within both buffers.
            if (blob && sqlite3_column_bytes(s, 4) == int(t.record.size()))
                std::copy_n(blob, t.record.size(), t.record.begin());
            t.firstSeen = sqlite3_column_int64(s, 5);
            t.seenFrom = std::uint8_t(sqlite3_column_int(s, 6));
            t.lastChanged = sqlite3_column_int64(s, 7);
            t.sample = reinterpret_cast<const char*>(sqlite3_column_text(s, 8));
            t.note = reinterpret_cast<const char*>(sqlite3_column_text(s, 9));
            t.change = sqlite3_column_int64(s, 10);
            rows.push_back(std::move(t));
        }
        // Rows read before an error stay in the vector, so the result must be checked before they
        // are used.
        if (rc != SQLITE_DONE) error = sqlite3_errmsg(reader_);
        sqlite3_finalize(s);
        return rc == SQLITE_DONE;
    }

    sqlite3* writer_ = nullptr;
    sqlite3* reader_ = nullptr;
};

// Accepts TCP connections on loopback and never answers them.
class StalledListener {
public:
    StalledListener() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in address is still zero, so the system picks a free one, and getsockname then
        // tells which. Parallel tests thus never compete for a fixed port.
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        listen(listener_, 16);
        thread_ = std::thread([this] {
            for (;;) {
                const int peer = accept(listener_, nullptr, nullptr);
                // accept fails once the destructor has shut the socket down, and that ends the
                // thread.
                if (peer < 0) return;
                std::lock_guard lock(mutex_);
                // The connection is kept open, so the client meets silence. Closing it would give
                // the client an error at once.
                peers_.push_back(peer);
            }
        });
    }
    ~StalledListener() {
        // The shutdown wakes a thread blocked in accept, which closing the descriptor alone does
        // not do on Linux. The peers are closed after the join, when no other thread can add to
        // them, so no lock is needed.
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
        for (int peer : peers_) close(peer);
    }
    int Accepted() {
        // The accepting thread may be adding a peer at this moment.
        std::lock_guard lock(mutex_);
        return int(peers_.size());
    }

    int port = 0;

private:
    int listener_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<int> peers_;
};

// Waits for `done` for at most `limit`; what `done` said last.
template <typename Done>
bool WaitFor(Done done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    // A steady clock keeps the limit right even if the system time is changed during the wait.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // Asked once more past the limit, so a condition that came true during the last sleep
        // still counts.
        if (std::chrono::steady_clock::now() > end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace labtest
