/*
 * Turns the records of an idle report into changes of the archive table in two steps. PlanIdleStep
 * only reads the table and decides; ApplyIdleStep then writes. The plan must come first, because
 * applying overwrites the bytes and the received flag it compares with. Both index the table
 * unchecked, so slots of 2400 and above must be dropped beforehand.
 */
#include "archive/archive_download.h"

#include <cstring>

namespace download {

unsigned ReportSlot(const std::uint8_t* inputReport) {
    return report::SlotOfAddress(report::ReadLittleEndian(inputReport, report::OffArchiveAddress));
}

std::array<unsigned, kIdleRecords> IdleSlots(const std::uint8_t* inputReport) {
    std::array<unsigned, kIdleRecords> slots{};
    unsigned slot = ReportSlot(inputReport);
    for (auto& s : slots) {
        s = slot;
        slot = report::PreviousSlot(slot);
    }
    return slots;
}

IdleStep PlanIdleStep(const ArchiveTable& archive, unsigned slot, const std::uint8_t* record,
                      const ListedNumbers& listed, bool autoSelectPending,
                      std::uint16_t reportTestNumber) {
    IdleStep step;
    const ArchiveRecord& stored = archive.slots[slot];
    step.fresh = !archive.received[slot];
    step.number = report::ReadBigEndian(record, report::RecOffTestNumber);
    step.previousNumber = stored.TestNumber();
    const bool changed = std::memcmp(stored.bytes.data(), record, report::RecordSize) != 0;
    // After ResetReceived an identical record is stored again, since its slot is fresh; later in
    // that download only differing bytes pass.
    step.store = step.number != report::EmptyMarker && (step.fresh || changed);
    if (!step.store) return step;
    // A number is listed once, also when a later download or a second slot
    // brings it again.
    step.list = !listed.test(step.number);
    step.select = step.fresh && autoSelectPending && step.number == reportTestNumber;
    step.redrawIfShown = !step.fresh;
    return step;
}

void ApplyIdleStep(ArchiveTable& archive, unsigned slot, const std::uint8_t* record,
                   const IdleStep& step) {
    // A slot with an empty record is marked too, though nothing is stored; otherwise such slots
    // would hold the progress below 100 percent.
    if (step.fresh) MarkReceived(archive, slot);
    if (step.store) StoreRecord(archive, slot, record);
}

void MarkReceived(ArchiveTable& archive, unsigned slot) {
    // A repeated slot must not raise the count, which equals the number of set flags.
    if (archive.received[slot]) return;
    archive.received[slot] = 1;
    ++archive.receivedCount;
}

void StoreRecord(ArchiveTable& archive, unsigned slot, const std::uint8_t* record) {
    std::memcpy(archive.slots[slot].bytes.data(), record, report::RecordSize);
}

void ResetReceived(ArchiveTable& archive) {
    archive.received.fill(0);
    archive.receivedCount = 0;
}

}  // namespace download
