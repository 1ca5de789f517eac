// The archive download's decisions.  Every valid report carries part of the
// apparatus's archive: an idle report three records for slots i, i-1 and
// i-2 (wrapping from slot 0 to 2399), a testing report the running test's
// record.  These functions say what to store, list, select and redraw and
// keep the program's copy; the dialog applies the list and the view
// (app/archive_dialog.cpp).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "archive/archive_table.h"

namespace download {

// Test numbers already in the test list.
using ListedNumbers = std::bitset<65536>;

inline constexpr int kIdleRecords = 3;

// Record k of a report.
constexpr const std::uint8_t* RecordAt(const std::uint8_t* inputReport, int k) {
    return inputReport + report::OffRecords + report::RecordSize * std::size_t(k);
}

// The slot the report's archive address names; out of range (>= 2400) for
// addresses past the archive.
unsigned ReportSlot(const std::uint8_t* inputReport);

// The slots of an idle report's three records; an address past the archive
// gives slots out of range, which are skipped.
std::array<unsigned, kIdleRecords> IdleSlots(const std::uint8_t* inputReport);

// One record of an idle report.  A slot counts once per download, but a
// record that differs from what the slot holds is always taken: a finished
// test's final record may come only through this walk.
struct IdleStep {
    bool fresh = false;  // the slot's first record in this download
    bool store = false;  // the record goes into the slot (and onward to the list)
    std::uint16_t number = 0;
    std::uint16_t previousNumber = 0;  // what the slot held before
    bool list = false;    // the number is new to the test list
    bool select = false;  // the first download's own test: select and show it
    // The slot held a record already: show it again when the view shows
    // this slot's old or new test.
    bool redrawIfShown = false;
};
IdleStep PlanIdleStep(const ArchiveTable& archive, unsigned slot, const std::uint8_t* record,
                      const ListedNumbers& listed, bool autoSelectPending,
                      std::uint16_t reportTestNumber);
// Marks the slot received and stores the record as planned.
void ApplyIdleStep(ArchiveTable& archive, unsigned slot, const std::uint8_t* record,
                   const IdleStep& step);

// Whether a testing report's record is selected in the list (found or
// added): unless it carries the empty marker, which is no test number, or
// the list shows the running test already.
constexpr bool SelectsRunningRecord(std::uint16_t recordNumber, bool listShowsEntry,
                                    std::uint16_t shown, std::uint16_t reportTestNumber) {
    return recordNumber != report::EmptyMarker && (!listShowsEntry || shown != reportTestNumber);
}

void MarkReceived(ArchiveTable& archive, unsigned slot);
void StoreRecord(ArchiveTable& archive, unsigned slot, const std::uint8_t* record);
// A new download: no slot received.
void ResetReceived(ArchiveTable& archive);

// The progress bar's position, 0..100.
constexpr int ProgressPercent(const ArchiveTable& archive) {
    return int(archive.receivedCount * 100 / report::ArchiveSlotCount);
}

}  // namespace download
