// The archive download: every valid report carries part of the apparatus's
// archive; this fills the program's copy, lists the test numbers and keeps
// the progress bar.
#include <cstdio>
#include <cstring>

#include "app/main_dialog.h"

namespace {

const std::uint8_t* RecordAt(const std::uint8_t* inputReport, int k) {
    return inputReport + report::OffRecords + report::RecordSize * std::size_t(k);
}

}  // namespace

void CHIDtoZELTDlg::ResetArchiveDownload() {
    archive.received.fill(0);
    archive.receivedCount = 0;
    autoSelectPending = true;
}

void CHIDtoZELTDlg::MergeArchiveReport(const std::uint8_t* inputReport) {
    const std::uint8_t id = inputReport[report::OffReportId];
    if (id == report::IdIdle)
        MergeIdleReport(inputReport);
    else if (id == report::IdTesting)
        MergeTestingReport(inputReport);
}

// Three records for slots i, i-1 and i-2, wrapping from slot 0 to 2399.
// A slot counts once per download, but a record that differs from what the
// slot holds is always taken: a finished test's final record may come only
// through this walk.
void CHIDtoZELTDlg::MergeIdleReport(const std::uint8_t* inputReport) {
    auto& w = windowSystem;
    const std::uint16_t reportTestNumber =
        report::ReadBigEndian(inputReport, report::OffTestNumber);
    unsigned slot =
        report::SlotOfAddress(report::ReadLittleEndian(inputReport, report::OffArchiveAddress));

    for (int k = 0; k < 3; ++k, slot = report::PreviousSlot(slot)) {
        if (slot >= report::ArchiveSlotCount) continue;
        const bool fresh = !archive.received[slot];
        const std::uint8_t* record = RecordAt(inputReport, k);
        const std::uint16_t number = report::ReadBigEndian(record, report::RecOffTestNumber);
        ArchiveRecord& stored = archive.slots[slot];
        const bool changed =
            number != report::EmptyMarker &&
            std::memcmp(stored.bytes.data(), record, report::RecordSize) != 0;
        if (fresh) {
            archive.received[slot] = 1;
            ++archive.receivedCount;
        }
        if (number == report::EmptyMarker || (!fresh && !changed)) continue;

        const std::uint16_t previousNumber = stored.TestNumber();
        std::memcpy(stored.bytes.data(), record, report::RecordSize);
        std::snprintf(sharedText, sizeof sharedText, "%05d", int(number));
        // A number is listed once, also when a later download or a second
        // slot brings it again.
        int entry = -1;
        if (!listedNumbers.test(number)) {
            entry = w.ComboAddString(controls[ctl::TestList], sharedText);
            listedNumbers.set(number);
        }
        if (fresh && autoSelectPending && number == reportTestNumber) {
            if (entry < 0) entry = w.ComboFindString(controls[ctl::TestList], sharedText);
            autoSelectPending = false;
            w.ComboSetCurSel(controls[ctl::TestList], entry);
            ShowArchiveRecord();
        } else if (!fresh) {
            // The view shows this slot's old or new test: show what it holds now.
            std::uint16_t shown = 0;
            if (ShownTestNumber(shown) && (shown == number || shown == previousNumber))
                ShowArchiveRecord();
        }
    }
    w.ProgressSetPos(controls[ctl::Progress],
                     int(archive.receivedCount * 100 / report::ArchiveSlotCount));
}

// The running test's record: listed and selected if needed, stored and shown.
// A record still carrying the empty marker is stored, but the marker is no
// test number: nothing is listed or selected for it.
void CHIDtoZELTDlg::MergeTestingReport(const std::uint8_t* inputReport) {
    auto& w = windowSystem;
    const unsigned slot =
        report::SlotOfAddress(report::ReadLittleEndian(inputReport, report::OffArchiveAddress));
    if (slot >= report::ArchiveSlotCount) return;

    const std::uint16_t reportTestNumber =
        report::ReadBigEndian(inputReport, report::OffTestNumber);
    std::uint16_t shown = 0;
    const bool listShowsEntry = ShownTestNumber(shown);

    const std::uint8_t* record = RecordAt(inputReport, 0);
    const std::uint16_t recordNumber = report::ReadBigEndian(record, report::RecOffTestNumber);
    if (recordNumber != report::EmptyMarker && (!listShowsEntry || shown != reportTestNumber)) {
        std::snprintf(sharedText, sizeof sharedText, "%05d", int(recordNumber));
        int entry = w.ComboFindString(controls[ctl::TestList], sharedText);
        if (entry < 0) {
            entry = w.ComboAddString(controls[ctl::TestList], sharedText);
            listedNumbers.set(recordNumber);
            if (!archive.received[slot]) {
                archive.received[slot] = 1;
                ++archive.receivedCount;
            }
            statusBar->SetText(manufacturerString, 0, 0);
        }
        w.ComboSetCurSel(controls[ctl::TestList], entry);
    }
    std::memcpy(archive.slots[slot].bytes.data(), record, report::RecordSize);
    ShowArchiveRecord();
}
