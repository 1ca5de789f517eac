/*
 * Feeds the push worker from the journal file and writes the server's register rows back into it.
 * Tests are read and counted through journal_, while registers are loaded and taken in through
 * writer_; Ready and WriterReady open each connection when a call first needs it. Failures that
 * end a call pass through Failed, which words the reason and decides whether that connection must
 * be reopened. Nothing here locks, so calls must not overlap.
 */
#include "labsync/journal_outbox.h"

#include <algorithm>
#include <array>
#include <chrono>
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
    // std::copy checks no length: t.record must have room for all of the entry's bytes.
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
    // The verdict is worked out anew from the entry's lab data, its measurements and their
    // statistics at each conversion. The last argument is left empty, so no separately supplied
    // value takes part.
    const results::TestVerdict verdict =
        results::VerdictOf(entry.lab, values, FiguresOf(entry.record).statistics, std::nullopt);
    t.verdict = verdict.conformity;
    t.valid = verdict.validity;
    // Together with localId this is the position RowsAfter and CountAfter resume from. The worker
    // takes its next mark from the last row of a batch, so a wrong value would make it skip or
    // repeat tests.
    t.change = entry.change;
    return t;
}

namespace {

// A server row the journal cannot hold, said in the worker's status.
constexpr std::string_view kObjectRefused = "объект";
constexpr std::string_view kMethodRefused = "методика";
constexpr std::string_view kRefusedFromLab = "из базы лаборатории не принят";

// Builds one entry of the refused list; the worker joins the entries with "; " into
// registersProblem.
std::string Refused(std::string_view what, const std::string& name, JournalStatus status) {
    return std::string(what) + " «" + name + "» " + std::string(kRefusedFromLab) + ": " +
           std::string(JournalStatusText(status));
}

// What the journal says of a row it cannot hold as it is; anything else
// (busy, full, read only) stops the taking in until the next exchange.
bool IsRefusal(JournalStatus status) {
    // These statuses concern the one row, so TakeIn notes it and goes on with the next. A status
    // that affects the whole file does not belong here: each remaining row would then be tried and
    // reported too.
    return status == JournalStatus::NameTaken || status == JournalStatus::InvalidValue ||
           status == JournalStatus::InvalidText;
}

std::int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

JournalOutbox::JournalOutbox(JournalLocation location) : location_(std::move(location)) {}

// Returns false in every case, so callers can end with it directly or after ||. Only the
// connection passed in is closed, so a failed register write leaves the test reader open.
bool JournalOutbox::Failed(Journal& journal, JournalStatus status, std::string& error) {
    error = "журнал «" + location_.path + "»: " + std::string(JournalStatusText(status));
    if (status == JournalStatus::CannotOpen) error += " (или он ранней версии и ещё не обновлён программой)";
    // Opened again at the next call: the file may have been moved or
    // replaced.  A busy, full or read-only one stays open (opening checks
    // the whole file).
    if (status != JournalStatus::Locked && status != JournalStatus::DiskFull && status != JournalStatus::ReadOnly)
        journal.Close();
    return false;
}

bool JournalOutbox::Ready(std::string& error) {
    if (journal_.IsOpen()) return true;
    const JournalStatus status = journal_.OpenReadOnly(location_, true).status;
    return status == JournalStatus::Ok || Failed(journal_, status, error);
}

// A file the station cannot write opens read only: its registers still go
// up, and taking in says ReadOnly.
bool JournalOutbox::WriterReady(std::string& error) {
    if (writer_.IsOpen()) return true;
    const JournalStatus status = writer_.OpenExisting(location_, UnixNow()).status;
    // ReadOnly counts as ready only if the connection did open. Otherwise Failed reports it, and
    // the next call tries to open again because IsOpen is still false.
    return status == JournalStatus::Ok || (status == JournalStatus::ReadOnly && writer_.IsOpen()) ||
           Failed(writer_, status, error);
}

bool JournalOutbox::LoadRegisters(labdb::LocalRegisters& registers, std::string& error) {
    registers = {};
    if (!WriterReady(error)) return false;
    // The change first: a write between it and the rows only makes the next
    // look find a change.
    JournalStatus status = writer_.RegistersChange(registers.change);
    // Suppose the counter reads 7 and a write then raises it to 8: the rows may already include
    // that write, but the worker remembers 7, sees 8 at its next look and exchanges once more.
    if (status == JournalStatus::Ok) status = writer_.LoadObjects(registers.objects);
    if (status == JournalStatus::Ok) status = writer_.LoadMethods(registers.methods);
    if (status == JournalStatus::Ok) return true;
    // Clears a partial load, so objects read before the methods failed are not left looking like a
    // complete set.
    registers = {};
    return Failed(writer_, status, error);
}

// Each row is written on its own, with no transaction around the lists, so a stop midway keeps the
// rows already written. If the first object is written, the second has a taken name and the third
// finds the journal locked, the result is false with taken 1 and one refusal, and no method is
// tried. The worker adds taken to its status even then.
bool JournalOutbox::TakeIn(std::span<const lab::LabObject> objects, std::span<const lab::LabMethod> methods,
                           std::int64_t& taken, std::vector<std::string>& refused, std::string& error) {
    taken = 0;
    refused.clear();
    if (!WriterReady(error)) return false;
    // The result says whether to go on, not whether the row was written: a refused row gives true
    // too.
    const auto take = [&](const auto& row, std::string_view what, auto write) {
        bool written = false;
        const JournalStatus status = write(row, written);
        if (status == JournalStatus::Ok) {
            // Ok without a write means the journal left its own row in place. Such rows must not
            // count, because the worker runs another exchange round whenever taken is above zero.
            taken += written ? 1 : 0;
            return true;
        }
        if (IsRefusal(status)) {
            refused.push_back(Refused(what, row.name, status));
            return true;
        }
        return Failed(writer_, status, error);
    };
    for (const lab::LabObject& object : objects)
        if (!take(object, kObjectRefused, [&](const lab::LabObject& o, bool& w) { return writer_.TakeInObject(o, w); }))
            return false;
    for (const lab::LabMethod& method : methods)
        if (!take(method, kMethodRefused, [&](const lab::LabMethod& m, bool& w) { return writer_.TakeInMethod(m, w); }))
            return false;
    return true;
}

// True with no rows tells the worker that nothing lies after the mark, and it then compares counts
// with the server. An unreadable journal must therefore return false rather than an empty batch.
bool JournalOutbox::RowsAfter(labdb::PushMark mark, std::size_t limit, std::vector<labdb::LabTest>& rows,
                              std::string& error) {
    rows.clear();
    if (!Ready(error)) return false;
    std::vector<JournalEntry> entries;
    // The entries must come in ascending order of change, then rowId, since the worker moves its
    // mark to the last one and would pass over any earlier row left out.
    const JournalStatus status = journal_.LoadChangedAfter(mark.change, mark.localId, limit, entries);
    if (status != JournalStatus::Ok) return Failed(journal_, status, error);
    rows.reserve(entries.size());
    for (const JournalEntry& entry : entries) rows.push_back(LabTestOf(entry));
    return true;
}

// Uses the same mark as RowsAfter, so the two agree on what is still to send; with the lowest
// possible mark it counts the whole journal.
bool JournalOutbox::CountAfter(labdb::PushMark mark, std::int64_t& count, std::string& error) {
    count = -1;
    if (!Ready(error)) return false;
    const JournalStatus status = journal_.CountChangedAfter(mark.change, mark.localId, count);
    return status == JournalStatus::Ok || Failed(journal_, status, error);
}

}  // namespace labsync
