/*
 * Reads the list page by page into an ExportBuilder and writes the file once at the end, on a
 * worker thread or the caller's, with finished_ set last so that a poller finds the plain result
 * members complete.
 */
#include "results/export_job.h"

namespace results {

ExportJob::ExportJob(std::unique_ptr<JournalList> rows, ExportFormat format, UtcOffset utcOffset,
                     std::filesystem::path target, std::vector<std::filesystem::path> protectedFiles)
    : rows_(std::move(rows)),
      format_(format),
      utcOffset_(std::move(utcOffset)),
      target_(std::move(target)),
      protectedFiles_(std::move(protectedFiles)),
      total_(rows_ != nullptr ? std::size_t(rows_->RowCount()) : 0) {}

ExportJob::~ExportJob() {
    cancel_ = true;
    // Destroying a joinable std::thread ends the program, and the thread uses this object's
    // members.
    if (thread_.joinable()) thread_.join();
}

void ExportJob::Start() {
    if (!thread_.joinable() && !finished_) thread_ = std::thread([this] { Run(); });
}

void ExportJob::RunHere() {
    if (!thread_.joinable() && !finished_) Run();
}

void ExportJob::Run() {
    ExportBuilder builder(format_, utcOffset_);
    std::vector<JournalEntry> page;
    const int count = rows_ != nullptr ? rows_->RowCount() : 0;
    for (int row = 0; row < count && !cancel_; row += JournalList::kPageRows) {
        page.clear();
        for (int r = row; r < std::min(count, row + JournalList::kPageRows); ++r)
            if (const JournalEntry* entry = rows_->EntryAt(r)) page.push_back(*entry);
        builder.Add(page);
        done_ = std::size_t(std::min(count, row + JournalList::kPageRows));
    }
    // A read error discards what was gathered, so no partial file replaces the target. A null list
    // has nothing to read and still writes an export without rows.
    if (cancel_) {
        cancelled_ = true;
    } else if (rows_ != nullptr && rows_->Status() != JournalStatus::Ok) {
        result_ = {false, std::string(JournalStatusText(rows_->Status()))};
    } else {
        result_ = WriteFileReplacing(target_, builder.Finish(), protectedFiles_);
    }
    rows_.reset();  // its connection and pages go now, not with the job
    finished_ = true;
}

}  // namespace results
