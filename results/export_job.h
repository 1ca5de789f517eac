// An export of the rows the journal window shows, made on a thread of its
// own so that the window answers throughout: the rows are read a page at a
// time through the job's own connection, formatted (ExportBuilder) and
// written in one replacing write (WriteFileReplacing), so a cancelled or
// failed export leaves no file and no temporary behind.  The window polls
// its progress and its end on a timer.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "journal/journal_list.h"
#include "results/export.h"
#include "results/safe_write.h"

namespace results {

class ExportJob {
public:
    // `rows`: an open list showing the rows to export, in order; the job
    // reads it on its thread from Start on.
    ExportJob(std::unique_ptr<JournalList> rows, ExportFormat format, UtcOffset utcOffset,
              std::filesystem::path target, std::vector<std::filesystem::path> protectedFiles);
    ~ExportJob();  // cancels and waits for the thread
    ExportJob(const ExportJob&) = delete;
    ExportJob& operator=(const ExportJob&) = delete;

    // Runs on a thread of its own; RunHere on the caller's, to its end.
    void Start();
    void RunHere();
    // Asks the thread to stop; it stops before the next page, and writes
    // nothing once asked.
    void Cancel() { cancel_ = true; }
    bool Finished() const { return finished_; }
    std::size_t Done() const { return done_; }
    std::size_t Total() const { return total_; }
    // After Finished: whether it stopped at Cancel, and what the write said.
    bool Cancelled() const { return cancelled_; }
    const WriteResult& Result() const { return result_; }

private:
    void Run();

    std::unique_ptr<JournalList> rows_;
    ExportFormat format_;
    UtcOffset utcOffset_;
    std::filesystem::path target_;
    std::vector<std::filesystem::path> protectedFiles_;
    std::size_t total_ = 0;
    std::atomic<std::size_t> done_{0};
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
    bool cancelled_ = false;  // written by the thread before finished_
    WriteResult result_;
    std::thread thread_;
};

}  // namespace results
