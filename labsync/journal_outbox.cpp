#include "labsync/journal_outbox.h"

#include <algorithm>
#include <array>
#include <optional>

#include "journal/journal_rows.h"
#include "results/verdict.h"

namespace labsync {

labdb::LabTest LabTestOf(const JournalEntry& entry) {
    labdb::LabTest t;
    t.localId = entry.rowId;
    t.apparatus = entry.apparatus;
    t.serial = entry.serial;
    t.testNumber = entry.testNumber;
    std::copy(entry.record.bytes.begin(), entry.record.bytes.end(), t.record.begin());
    t.firstSeen = entry.firstSeen;
    t.lastChanged = entry.lastChanged;
    t.seenFrom = std::uint8_t(entry.seenFrom);
    t.sample = entry.sample;
    t.note = entry.note;
    t.object = entry.lab.object;
    t.method = entry.lab.method;
    t.operatorName = entry.lab.operatorName;
    t.temperatureTenths = entry.lab.temperatureTenths;
    std::array<std::uint16_t, report::MeasurementCount> values{};
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = entry.record.Measurement(k);
    const results::TestVerdict verdict =
        results::VerdictOf(entry.lab, values, FiguresOf(entry.record).statistics, std::nullopt);
    t.verdict = verdict.conformity;
    t.valid = verdict.validity;
    t.change = entry.change;
    return t;
}

JournalOutbox::JournalOutbox(JournalLocation location) : location_(std::move(location)) {}

bool JournalOutbox::Failed(JournalStatus status, std::string& error) {
    error = "журнал «" + location_.path + "»: " + std::string(JournalStatusText(status));
    if (status == JournalStatus::CannotOpen) error += " (или он ранней версии и ещё не обновлён программой)";
    // Opened again at the next call: the file may have been moved or replaced.
    journal_.Close();
    return false;
}

bool JournalOutbox::Ready(std::string& error) {
    if (journal_.IsOpen()) return true;
    const JournalStatus status = journal_.OpenReadOnly(location_, true).status;
    return status == JournalStatus::Ok || Failed(status, error);
}

bool JournalOutbox::RowsAfter(labdb::PushMark mark, std::size_t limit, std::vector<labdb::LabTest>& rows,
                              std::string& error) {
    rows.clear();
    if (!Ready(error)) return false;
    std::vector<JournalEntry> entries;
    const JournalStatus status = journal_.LoadChangedAfter(mark.change, mark.localId, limit, entries);
    if (status != JournalStatus::Ok) return Failed(status, error);
    rows.reserve(entries.size());
    for (const JournalEntry& entry : entries) rows.push_back(LabTestOf(entry));
    return true;
}

bool JournalOutbox::CountAfter(labdb::PushMark mark, std::int64_t& count, std::string& error) {
    count = -1;
    if (!Ready(error)) return false;
    const JournalStatus status = journal_.CountChangedAfter(mark.change, mark.localId, count);
    return status == JournalStatus::Ok || Failed(status, error);
}

}  // namespace labsync
