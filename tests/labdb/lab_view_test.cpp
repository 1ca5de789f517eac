// The lab-wide view on a real PostgreSQL server: every station's tests read
// page by page, one object's across stations, and `zelt-journal export
// --lab` run as a user runs it.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include "labdb/lab_view.h"
#include "labsync/lab_rows.h"
#include "tests/labdb/lab_fixture.h"

namespace {

using labtest::MakeTest;

// The view's order, as the server must give it.
bool NewerFirst(const labdb::LabRow& a, const labdb::LabRow& b) {
    // The arguments are swapped on purpose: comparing b with a makes all three keys descend. Rows
    // of the same second go by station id, "station-c" before "station-b" before "station-a", then
    // by the higher local id.
    return std::tie(b.test.firstSeen, b.stationId, b.test.localId) <
           std::tie(a.test.firstSeen, a.stationId, a.test.localId);
}

// Everything pushed through Push is mirrored in `sent`, so a test compares what the server returns
// with `sent` or a filtered part of it. A row pushed around Push is missing there and breaks such
// a comparison.
class LabView : public labtest::LabServer {
protected:
    void SetUp() override {
        LabServer::SetUp();
        // A skip or a failed ASSERT in the base SetUp returns only from that function, so it has
        // to be checked here before the connection is used.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(Open(c));
        ASSERT_TRUE(labdb::EnsureServerSchema(c));
    }

    // Sends the rows as their stations do, and keeps them as expected.
    void Push(const std::string& station, const std::string& name, std::vector<labdb::LabTest> tests) {
        // ASSERT leaves only this helper, not the test that called it. A failed push therefore
        // also leaves `sent` without the rows.
        ASSERT_TRUE(labdb::RegisterStation(c, station, name, 1));
        const labdb::Status status = labdb::PushTests(c, station, tests);
        ASSERT_TRUE(status) << status.text;
        // The tests are moved out only now, after PushTests has read them.
        for (labdb::LabTest& test : tests) sent.push_back({station, name, std::move(test)});
        // Sorted again after each push, because the rows of a later station fall between those
        // already held.
        std::sort(sent.begin(), sent.end(), NewerFirst);
    }

    // The whole view read `pageSize` rows at a time.
    std::vector<labdb::LabRow> AllPages(const labdb::LabViewFilter& filter, std::size_t pageSize) {
        // `page` is reused and not cleared here, so the result is right only if ReadLabPage
        // replaces its content instead of adding to it.
        std::vector<labdb::LabRow> all, page;
        std::optional<labdb::LabViewKey> after;
        // The bound ends the test if the key ever fails to advance. The largest real need is 22
        // reads, for 21 rows at one row a page.
        for (int pages = 0; pages < 1000; ++pages) {
            const labdb::Status status = labdb::ReadLabPage(c, filter, after, pageSize, page);
            EXPECT_TRUE(status) << status.text;
            EXPECT_LE(page.size(), pageSize);
            all.insert(all.end(), page.begin(), page.end());
            // Only a short page proves the end: 21 rows by 7 take three full pages and then an
            // empty one. Leaving here also keeps back() off an empty page, as long as pageSize is
            // at least 1.
            if (!status || page.size() < pageSize) break;
            // The next page starts after the key of the last row, not at an offset, so a key that
            // left out one of the tie-breaking parts would lose or repeat rows within a tie.
            after = labdb::KeyOf(page.back());
        }
        return all;
    }

    std::int64_t Count(const labdb::LabViewFilter& filter) {
        // Starts at a value no count can have, so a failed query cannot pass for an empty result.
        std::int64_t count = -1;
        const labdb::Status status = labdb::CountLabTests(c, filter, count);
        EXPECT_TRUE(status) << status.text;
        return count;
    }

    // Three stations whose local ids overlap, many rows in the same second.
    void PushTiedRows() {
        // The stations are pushed out of id order, so the order of insertion cannot pass for the
        // view's order.
        for (const auto& [station, name] : {std::pair{"station-b", "Стенд Б"}, std::pair{"station-a", "Стенд А"},
                                            std::pair{"station-c", "Стенд В"}}) {
            std::vector<labdb::LabTest> tests;
            for (std::int64_t id = 1; id <= 7; ++id) {
                labdb::LabTest t = MakeTest(id, 10 + id);
                // Ids 1, 5 and 7 fall 60 seconds after the base and ids 2, 3, 4 and 6 on it. Over
                // three stations that makes ties of 9 and 12 rows, which small pages have to cut
                // through.
                t.firstSeen = 1'760'000'000 + (id % 3 == 0 ? 0 : 60 * (id % 2));  // three seconds, many ties
                // In each station four odd ids get the first object, ids 2 and 6 the second, and
                // id 4 none. OneObjectsPagesSpanEveryStation counts on these numbers.
                t.object = id % 2 ? "Т-1 ПС Северная" : (id == 4 ? "" : "Т-2");
                tests.push_back(t);
            }
            Push(station, name, tests);
        }
    }

    labdb::Connection c;
    std::vector<labdb::LabRow> sent;  // in the view's order
};

TEST_F(LabView, PagesAcrossTiesHoldEveryRowOnceInOrderAtAnyPageSize) {
    PushTiedRows();
    // Of 21 rows, sizes 1, 3, 7 and 21 divide evenly and need a last empty read, 2 and 20 end on a
    // short page, and 1000 takes all at once.
    for (std::size_t pageSize : {1u, 2u, 3u, 7u, 20u, 21u, 1000u}) {
        SCOPED_TRACE(pageSize);
        EXPECT_EQ(AllPages({}, pageSize), sent);
    }
    EXPECT_EQ(Count({}), 21);
    // Only this station's rows may be changed from it.
    const auto own = std::count_if(sent.begin(), sent.end(), [](const auto& r) { return IsOwnRow(r, "station-a"); });
    EXPECT_EQ(own, 7);
    // An empty station id must own nothing, or a program without an id could edit rows of others.
    EXPECT_FALSE(IsOwnRow(sent.front(), ""));
}

TEST_F(LabView, OneObjectsPagesSpanEveryStation) {
    PushTiedRows();
    struct Case {
        std::string object;
        std::int64_t rows;
    };
    // Four odd ids in three stations give 12 rows, ids 2 and 6 give 6, and the last object is on
    // no test, so its first page is empty.
    for (const Case& k : {Case{"Т-1 ПС Северная", 12}, Case{"Т-2", 6}, Case{"Т-3", 0}}) {
        SCOPED_TRACE(k.object);
        std::vector<labdb::LabRow> expected;
        // copy_if keeps the order of `sent`, so the expected rows need no sorting.
        std::copy_if(sent.begin(), sent.end(), std::back_inserter(expected),
                     [&](const labdb::LabRow& r) { return r.test.object == k.object; });
        // Checks the expectation itself: if PushTiedRows changes, this fails first instead of two
        // equally wrong lists agreeing.
        ASSERT_EQ(std::int64_t(expected.size()), k.rows);
        EXPECT_EQ(AllPages({k.object}, 2), expected);
        EXPECT_EQ(Count({k.object}), k.rows);
    }
}

TEST_F(LabView, CyrillicNamesAndAbsentLabFieldsComeBackAsSent) {
    labdb::LabTest bare = MakeTest(1, 10, "", "");  // nothing assigned, nothing judged: NULL on the server
    labdb::LabTest full = MakeTest(2, 20, "Масло ГК «проба 2»", "пробой; повтор\nзавтра");
    full.object = "Т-1 ПС Северная";
    full.method = "ГОСТ 6581-75";
    full.operatorName = "Иванова А. П.";
    full.temperatureTenths = -35;
    full.verdict = lab::Conformity::DoesNotConform;
    full.valid = lab::Validity::Invalid;
    Push("станция-1", "Стенд «Юг» №1", {bare, full});
    EXPECT_EQ(AllPages({}, 10), sent);
    // Asks the table itself, because a round trip alone would also pass if absent fields were
    // stored as empty strings. Only the bare test may match.
    EXPECT_EQ(CountOnServer("SELECT count(*) FROM zelt_tests WHERE object IS NULL AND method IS NULL AND operator "
                            "IS NULL AND temperature_tenths IS NULL AND verdict IS NULL AND valid IS NULL"),
              1);
}

// What a run of zelt-journal gave.
struct ToolRun {
    // Stays -1 when the shell could not be started, and is -1 too when it was ended by a signal,
    // so neither matches an expected code.
    int exitCode = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Makes one shell word of any text. Connection strings need it for their semicolons, braces and
// spaces, which the shell would otherwise act on.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (char ch : text) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return quoted + "'";
}

// `arguments` and `environment` go into the command as they are, so callers quote the values in
// them. The tool runs with `dir` as its working directory.
ToolRun Journal(const std::string& arguments, const std::filesystem::path& dir, const std::string& environment = "") {
    const std::filesystem::path err = dir / "stderr.txt";
    // env first drops a ZELT_LAB_DB inherited from the developer's shell, then applies the one the
    // test gives. The pipe carries standard output alone, so standard error goes to a file that
    // each run overwrites.
    const std::string command = "cd " + Quoted(dir.string()) + " && env -u ZELT_LAB_DB " + environment + " '" +
                                ZELT_JOURNAL_CLI + "' " + arguments + " 2>" + Quoted(err.string());
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    // Called only after the output was read to its end; a tool still writing to a full pipe would
    // otherwise never finish.
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read after pclose, when the tool has ended and the file is complete.
    std::ifstream in(err);
    run.err.assign(std::istreambuf_iterator<char>(in), {});
    return run;
}

// Splits at CRLF only. A lone line feed stays inside its line, and text after the last CRLF is
// dropped: "a\r\nb\r\nc" gives a and b.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

class LabExport : public LabView {
protected:
    void SetUp() override {
        LabView::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The database name keeps the folders of different databases apart, and what an earlier
        // run left there is removed before use.
        dir = std::filesystem::temp_directory_path() / ("zelt-lab-export-" + database);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // Two stations; the first station's test has measurements a norm
        // would pass, yet the station judged it not to conform: the export
        // says what the station said.
        labdb::LabTest judged = MakeTest(1, 10, "Масло ГК", "повтор");
        judged.record = {0x00, 0x00, 0x00, 0x01, 0x13, 0x88, 0x13, 0x88, 0xFF, 0xFF,
                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        judged.object = "Т-1 ПС Северная";
        judged.operatorName = "Иванова А. П.";
        judged.temperatureTenths = 215;
        judged.verdict = lab::Conformity::DoesNotConform;
        judged.valid = lab::Validity::Valid;
        Push("station-a", "Стенд А; склад", {judged, MakeTest(2, 11)});
        Push("station-b", "=Стенд Б", {MakeTest(1, 12)});
    }
    void TearDown() override {
        // `dir` is still empty when SetUp stopped early, and then there is nothing to remove.
        if (!dir.empty()) std::filesystem::remove_all(dir);
        LabView::TearDown();
    }

    std::filesystem::path dir;
};

TEST_F(LabExport, CsvAndJsonHoldEveryStationsRowsWithTheStationFirst) {
    const ToolRun csv = Journal("export --lab --database " + Quoted(connection) + " --format csv", dir);
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    const std::vector<std::string> lines = Lines(csv.out);
    ASSERT_EQ(lines.size(), 4u) << csv.out;
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // header must open with the UTF-8 byte order mark.
    EXPECT_EQ(lines[0].rfind("\xEF\xBB\xBF" "Станция;Испытание №;Аппарат;", 0), 0u) << lines[0];
    // N separators mean N + 1 columns: those of results::Columns() and the station before them.
    EXPECT_EQ(std::size_t(std::count(lines[0].begin(), lines[0].end(), ';')), results::Columns().size()) << lines[0];
    // Newest first, ties by station; a name with ';' quoted, one a
    // spreadsheet would run guarded.
    EXPECT_EQ(lines[1].rfind("\"Стенд А; склад\";00002;", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("'=Стенд Б;00001;", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("\"Стенд А; склад\";00001;", 0), 0u) << lines[3];
    EXPECT_NE(lines[3].find(";50,00;50,00;;;;;50,00;"), std::string::npos) << lines[3];
    EXPECT_NE(lines[3].find(";Т-1 ПС Северная;;Иванова А. П.;21,5;не соответствует;серия достоверна"),
              std::string::npos)
        << lines[3];
    EXPECT_NE(csv.err.find("«" + connection + "» (из --database)"), std::string::npos) << csv.err;

    // The same rows as JSON, the database from the environment, into a file.
    const std::filesystem::path target = dir / "лаборатория.json";
    const ToolRun json = Journal("export --lab --format json --out " + Quoted(target.string()), dir,
                             "ZELT_LAB_DB=" + Quoted(connection));
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_TRUE(json.out.empty());
    std::ifstream in(target);
    // With exceptions off, bad JSON gives a discarded value, which the is_array check reports
    // along with the tool's messages. The ordered type keeps the keys as written, so the first key
    // can be checked.
    const nlohmann::ordered_json rows = nlohmann::ordered_json::parse(in, nullptr, false);
    ASSERT_TRUE(rows.is_array()) << json.err;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].begin().key(), "station");
    EXPECT_EQ(rows[0]["station"], "Стенд А; склад");
    // The guard before "=" belongs to the CSV alone; JSON carries the name unchanged.
    EXPECT_EQ(rows[1]["station"], "=Стенд Б");
    EXPECT_EQ(rows[2]["station"], "Стенд А; склад");
    EXPECT_EQ(rows[2]["object"], "Т-1 ПС Северная");
    EXPECT_EQ(rows[2]["verdict"], "не соответствует");
    EXPECT_EQ(rows[2]["valid"], true);
    EXPECT_EQ(rows[2]["measurementsKv"][0], 50.0);
    EXPECT_TRUE(rows[1]["object"].is_null());
    EXPECT_TRUE(rows[1]["verdict"].is_null());
    EXPECT_TRUE(rows[1]["valid"].is_null());
    EXPECT_TRUE(rows[1]["temperatureC"].is_null());
    EXPECT_NE(json.err.find("(из ZELT_LAB_DB)"), std::string::npos) << json.err;

    // The program's settings file, as the program reads it.
    std::ofstream(dir / "ZELT_USB.ini") << "[journal]\r\nfile=off\r\n[lab]\r\ndatabase=" << connection << "\r\n";
    // Neither a format nor a target is given, and the output must equal the first run's, so CSV on
    // standard output is the default.
    const ToolRun settings = Journal("export --lab", dir);
    ASSERT_EQ(settings.exitCode, 0) << settings.err;
    EXPECT_EQ(settings.out, csv.out);
    EXPECT_NE(settings.err.find("(из [lab] database= в ZELT_USB.ini)"), std::string::npos) << settings.err;
}

TEST_F(LabExport, PagedExportIsTheWholeExportWrittenAsItGoes) {
    for (results::ExportFormat format : {results::ExportFormat::Csv, results::ExportFormat::Json}) {
        std::vector<std::string> pieces;
        const auto collect = [&](std::string_view bytes) {
            pieces.emplace_back(bytes);
            return true;
        };
        labsync::LabExportOutcome outcome = labsync::ExportLab(c, format, {}, collect, 1);
        ASSERT_TRUE(outcome.server) << outcome.server.text;
        EXPECT_EQ(outcome.rows, 3);
        EXPECT_EQ(pieces.size(), 4u);  // a page a write, then the end
        std::string paged;
        for (const std::string& piece : pieces) paged += piece;
        pieces.clear();
        // Without a page size all three rows and the end arrive in one write, and their bytes must
        // equal the joined pieces.
        outcome = labsync::ExportLab(c, format, {}, collect);
        ASSERT_TRUE(outcome.server) << outcome.server.text;
        ASSERT_EQ(pieces.size(), 1u);
        EXPECT_EQ(paged, pieces[0]);

        // A write that fails stops the export there.
        int writes = 0;
        // The second write returns false and no third may follow. The server did nothing wrong, so
        // only `written` tells of the failure.
        outcome = labsync::ExportLab(c, format, {}, [&](std::string_view) { return ++writes < 2; }, 1);
        EXPECT_TRUE(outcome.server);
        EXPECT_FALSE(outcome.written);
        EXPECT_EQ(writes, 2);
    }

    // A row pushed while the export runs, older than every row read so far,
    // is not in it: the pages are of one snapshot.
    labdb::Connection other;
    // A second session is needed, since `c` is in the middle of the export when the push happens.
    ASSERT_TRUE(Open(other));
    labdb::LabTest older = MakeTest(9, 13);
    // The oldest time puts the row on the last page, where reads without a common snapshot would
    // still find it and count 4 rows.
    older.firstSeen = 1;
    const auto pushMeanwhile = [&](std::string_view) {
        if (older.localId != 0) {
            EXPECT_TRUE(labdb::PushTests(other, "station-b", {&older, 1}));
        }
        // A local id of 0 marks the push as done, so only the first write makes it, while pages
        // are still to be read.
        older.localId = 0;
        return true;
    };
    EXPECT_EQ(labsync::ExportLab(c, results::ExportFormat::Csv, {}, pushMeanwhile, 1).rows, 3);
    // Shows that the push did arrive, so the 3 rows above come from the snapshot and not from a
    // lost row.
    EXPECT_EQ(Count({}), 4);
    // The session writes again afterwards.
    const labdb::LabTest later = MakeTest(10, 14);
    EXPECT_TRUE(labdb::PushTests(c, "station-b", {&later, 1}));
}

TEST_F(LabExport, FailuresAndUsageErrorsHaveTheirExitCodesAndWriteNothing) {
    // The target already has content, so a run that opens or truncates it before failing is
    // noticed.
    const std::filesystem::path target = dir / "out.csv";
    {
        std::ofstream before(target);
        before << "before";
    }
    const std::string unreachable = "DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=1;UID=zelt;PWD=secret;";
    // This server answers but the database has no test tables, unlike the connection above, which
    // fails before any query.
    const std::string empty = server + "DATABASE=postgres;";
    struct Case {
        std::string arguments, environment;
        int exitCode;
        std::string said;
    };
    // Code 1 is for a database that was tried and failed, code 2 for arguments or settings refused
    // beforehand.
    const Case cases[] = {
        {"export --lab --database " + Quoted(unreachable), "", 1, "PWD=***"},
        {"export --lab --database " + Quoted(empty), "", 1, "нет таблиц испытаний"},
        {"export --lab", "", 2, "база лаборатории не задана"},
        {"export --lab", "ZELT_LAB_DB=off", 2, "база лаборатории выключена"},
        {"export --database " + Quoted(connection), "", 2, "только с --lab"},
        {"export --lab --journal j.db", "", 2, "--journal"},
        {"export --lab --format xml --database " + Quoted(connection), "", 2, "--format xml"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.arguments);
        const ToolRun run = Journal(k.arguments + " --out " + Quoted(target.string()), dir, k.environment);
        EXPECT_EQ(run.exitCode, k.exitCode) << run.err;
        EXPECT_NE(run.err.find(k.said), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("secret"), std::string::npos) << run.err;
        std::ifstream in(target);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "before");
    }
    // Counts the folder's entries, so a partial or temporary output file left by any of the runs
    // fails the test.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);  // out.csv, stderr.txt
}

}  // namespace
