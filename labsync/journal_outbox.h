// The station's journal as the push worker's outbox: the tests in the order
// of the journal's change counter, each as the lab database keeps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/journal_location.h"
#include "labdb/lab_test.h"
#include "labdb/push_worker.h"

namespace labsync {

// One journal test as the server keeps it, with the verdict and validity
// results::VerdictOf gives it by its object's and method's norms (the
// verdict the journal window shows when no norm is typed for the protocol:
// a norm typed there is the user's of the moment, not the lab's).
labdb::LabTest LabTestOf(const JournalEntry& entry);

// Its own read-only SQLite connection to the journal file, opened on the
// worker's thread at the first call (and again after a failed one), so the
// window thread's journal is never touched from another thread.  It sees
// what the program writes after it opened.  The registers go through a
// second, writable connection (Journal::OpenExisting), also opened on the
// worker's thread, whose writes are one short statement per row taken in.
class JournalOutbox final : public labdb::Outbox {
public:
    explicit JournalOutbox(JournalLocation location);

    bool RowsAfter(labdb::PushMark mark, std::size_t limit, std::vector<labdb::LabTest>& rows,
                   std::string& error) override;
    bool CountAfter(labdb::PushMark mark, std::int64_t& count, std::string& error) override;

    bool KeepsRegisters() const override { return true; }
    bool LoadRegisters(labdb::LocalRegisters& registers, std::string& error) override;
    bool TakeIn(std::span<const lab::LabObject> objects, std::span<const lab::LabMethod> methods,
                std::int64_t& taken, std::vector<std::string>& refused, std::string& error) override;

private:
    bool Ready(std::string& error);
    bool WriterReady(std::string& error);
    bool Failed(Journal& journal, JournalStatus status, std::string& error);

    JournalLocation location_;
    Journal journal_;
    Journal writer_;
};

}  // namespace labsync
