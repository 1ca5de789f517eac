// The journal window's export on its own thread, over a real journal file:
// the bytes the formats make of the rows in the order shown, its progress,
// and a cancel or a refused target that leaves no file and no temporary.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "journal/journal_list.h"
#include "results/export_job.h"
#include "tests/journal/journal_fixture.h"

namespace {

namespace fs = std::filesystem;
using journaltest::MakeRecord;

// A fixed offset of 10800 seconds for every instant, so the expected text doesn't depend on the
// time zone of the machine running the test.
const results::UtcOffset kMoscow = [](std::int64_t) { return 3 * 3600; };

// Gives each test a folder with a real journal of 1500 records, enough rows for an export to be
// cancelled while it is under way.
class ExportJobTest : public journaltest::TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        file = folder / "journal.db";
        ASSERT_EQ(journal.Open(At(file), 1000).status, JournalStatus::Ok);
        journal.SetApparatus("ZELT-12K", "SN1");
        // The values rise with the number: record 1 has 3001 and 3101, record 1500 has 4500 and
        // 4600. Sorting by the mean therefore has one definite order.
        for (std::uint16_t n = 1; n <= 1500; ++n)
            journal.Note(MakeRecord(n, {std::uint16_t(3000 + n), std::uint16_t(3100 + n)}), FirstSeenFrom::Archive,
                         1000 + n);
        ASSERT_EQ(journal.Flush(3000).status, JournalStatus::Ok);
        // The semicolon, the quotes and the leading equals sign are characters that a CSV or JSON
        // writer may have to treat specially, so the exported bytes cover them too.
        ASSERT_EQ(journal.SetSampleAndNote(7, "Масло; \"ГК\"", "=1+1"), JournalStatus::Ok);
    }
    // The rows a search shows, as the window hands them to the job.
    std::unique_ptr<JournalList> Rows(const char* query, std::vector<JournalEntry>& shown) {
        // This list does the searching and sorting, and its entries are copied to shown as the
        // expected content. The job gets a second list, which is only handed the resulting IDs in
        // their order.
        JournalList searched;
        EXPECT_TRUE(searched.Open(journal, kMoscow));
        searched.Start(query, JournalColumn::Mean, true);
        // The search advances in portions and returns true once it is complete; the row count is
        // read only after that.
        while (!searched.Continue(1000)) {
        }
        shown.clear();
        for (int row = 0; row < searched.RowCount(); ++row) shown.push_back(*searched.EntryAt(row));
        auto rows = std::make_unique<JournalList>();
        EXPECT_TRUE(rows->Open(journal, {}));
        rows->Show(searched.Ids());
        return rows;
    }
    // Polls for at most 2000 * 5 ms, about 10 seconds, so a stuck job fails the test instead of
    // hanging it. The ASSERT leaves only this function; the calling test carries on.
    static void Wait(const results::ExportJob& job) {
        for (int i = 0; i < 2000 && !job.Finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(job.Finished());
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            // rfind with position 0 can match only at the start, so this skips the journal and any
            // companion file whose name begins the same way. What remains is what the export left
            // behind.
            if (name.rfind("journal.db", 0) != 0) names.push_back(name);
        }
        // A directory is listed in no particular order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path file;
    Journal journal;
};

TEST_F(ExportJobTest, WritesWhatTheFormatsMakeOfTheRowsShownInTheirOrder) {
    for (const results::ExportFormat format : {results::ExportFormat::Csv, results::ExportFormat::Json}) {
        std::vector<JournalEntry> shown;
        // The CSV round exports every row, the JSON round only those that a search for 1 finds.
        const char* query = format == results::ExportFormat::Csv ? "" : "1";
        results::ExportJob job(Rows(query, shown), format, kMoscow, folder / "out", {file});
        EXPECT_EQ(job.Total(), shown.size());
        EXPECT_EQ(job.Done(), 0u);
        job.Start();
        Wait(job);
        EXPECT_TRUE(job.Result().ok) << job.Result().message;
        EXPECT_FALSE(job.Cancelled());
        EXPECT_EQ(job.Done(), shown.size());
        const std::vector<char> bytes = journaltest::Bytes(folder / "out");
        const std::string expected = format == results::ExportFormat::Csv ? results::Csv(shown, kMoscow)
                                                                          : results::Json(shown, kMoscow);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
        // Both rounds write to the same name, so the second also replaces an existing file. Either
        // way exactly one file may remain.
        EXPECT_EQ(Files(), std::vector<std::string>{"out"});
    }
}

TEST_F(ExportJobTest, ACancelOrARefusedTargetLeavesNoFileAndNoTemporary) {
    std::vector<JournalEntry> shown;
    {
        results::ExportJob job(Rows("", shown), results::ExportFormat::Csv, kMoscow, folder / "out", {file});
        // Cancelled before the thread exists: the job must still start, finish and report the
        // cancel without writing anything.
        job.Cancel();
        job.Start();
        Wait(job);
        EXPECT_TRUE(job.Cancelled());
        EXPECT_TRUE(Files().empty());
    }
    {
        // Cancelled while it runs: either before it writes, or not at all.
        results::ExportJob job(Rows("", shown), results::ExportFormat::Json, kMoscow, folder / "out", {file});
        job.Start();
        job.Cancel();
        Wait(job);
        // Which call wins depends on thread timing, so both outcomes are accepted, but nothing
        // between them: no file at all, or the complete one.
        if (job.Cancelled()) {
            EXPECT_LT(job.Done(), shown.size());
            EXPECT_TRUE(Files().empty());
        } else {
            EXPECT_EQ(journaltest::Bytes(folder / "out").size(), results::Json(shown, kMoscow).size());
            // Removed so that the next block, which expects an empty folder, doesn't trip over
            // this file.
            fs::remove(folder / "out");
        }
    }
    {
        // Never over the journal, whatever it is called.
        const auto before = journaltest::Bytes(file);
        // The journal is both the target and the protected path in the last argument, so the job
        // has to refuse and leave its bytes unchanged.
        results::ExportJob job(Rows("", shown), results::ExportFormat::Csv, kMoscow, file, {file});
        job.Start();
        Wait(job);
        EXPECT_FALSE(job.Result().ok);
        EXPECT_FALSE(job.Result().message.empty());
        EXPECT_EQ(journaltest::Bytes(file), before);
        EXPECT_TRUE(Files().empty());
    }
    // Destroyed while running: it stops and is waited for.
    auto job = std::make_unique<results::ExportJob>(Rows("", shown), results::ExportFormat::Csv, kMoscow,
                                                    folder / "late", std::vector<fs::path>{file});
    job->Start();
    // The destructor has to wait for the thread; otherwise the listing below could run while the
    // file is still being written.
    job.reset();
    const std::vector<std::string> left = Files();
    // The export may have finished before it was stopped, so the complete name is allowed, but a
    // temporary file is not.
    EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"late"});
}

}  // namespace
