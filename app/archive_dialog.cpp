// The parameter panel, the archive download and the archive view on the
// dialog's controls.  The decisions are archive/'s; this applies them in the
// order the controls are written.
#include <cstdio>

#include "app/main_dialog.h"
#include "archive/archive_download.h"
#include "archive/archive_view.h"
#include "archive/parameter_panel.h"

// The panel shows the program's copy of the parameters; its controls are
// written only when that copy differs from what they show.
void CHIDtoZELTDlg::ShowParameters() {
    ShowParameters(PendingParameters());
}

// Both the user's edits and the live readout end here. The early return spares the controls
// repeated writes when reports bring nothing new, so a caller that knows the controls have drifted
// from the remembered copy must call Forget() on it first.
void CHIDtoZELTDlg::ShowParameters(TestParameters p) {
    auto& w = windowSystem;
    if (!archiveGlue.shownParameters.Changes(p)) return;
    const panel::ControlStates s = panel::StatesOf(p);

    w.SetCheck(controls[ctl::DelayCheck], s.delay);
    w.SetCheck(controls[ctl::FormulaCheck], s.formula);

    // An up-down's position and the text beside it are written separately from the same p, here
    // and for the two pairs below. Each text must reach its control before the next one is
    // formatted, because all of them share one buffer.
    w.UpDownSetPos(controls[ctl::IntervalUpDown], s.intervalPosition);
    panel::IntervalText(p, sharedText, sizeof sharedText);
    SetControlText(ctl::IntervalEdit, sharedText);

    w.UpDownSetPos(controls[ctl::MaxVoltageUpDown], s.maxVoltagePosition);
    panel::MaxVoltageText(p, sharedText, sizeof sharedText);
    SetControlText(ctl::MaxVoltageEdit, sharedText);

    w.UpDownSetPos(controls[ctl::CountUpDown], s.countPosition);
    panel::CountText(p, sharedText, sizeof sharedText);
    SetControlText(ctl::CountEdit, sharedText);

    // The radio buttons are set one by one, so the five that do not match are cleared explicitly.
    // A rate outside 0..5 would leave all six unchecked.
    for (int k = 0; k < ctl::RateCount; ++k) w.SetCheck(controls[ctl::Rate0 + k], k == s.rate);
}

void CHIDtoZELTDlg::OnParametersEdited() {
    // While a test runs the apparatus ignores new parameters; showing them
    // again undoes the user's click.
    if (currentReport[report::OffReportId] != report::IdTesting) {
        auto& w = windowSystem;
        panel::ControlStates s;
        s.delay = w.IsChecked(controls[ctl::DelayCheck]);
        s.formula = w.IsChecked(controls[ctl::FormulaCheck]);
        // The first checked button wins. If none is checked, s.rate keeps the value ControlStates
        // starts with.
        for (int k = 0; k < ctl::RateCount; ++k) {
            if (w.IsChecked(controls[ctl::Rate0 + k])) {
                s.rate = k;
                break;
            }
        }
        s.maxVoltagePosition = w.UpDownGetPos(controls[ctl::MaxVoltageUpDown]);
        s.countPosition = w.UpDownGetPos(controls[ctl::CountUpDown]);
        s.intervalPosition = w.UpDownGetPos(controls[ctl::IntervalUpDown]);

        PendingParameters() = panel::ParametersFrom(s, PendingParameters());
        // The flag makes the one-second timer send the parameters. Sending does not clear it: that
        // is left to MergeReport, when a report is compared with the pending copy.
        parametersDirty = true;
    }
    // The click changed the control itself: whatever it shows now, the
    // whole panel is written again.
    archiveGlue.shownParameters.Forget();
    ShowParameters();
}

// Returns false during a test, before any control or pending value is touched. Otherwise the
// values make a round trip through the controls, so what becomes pending is what the controls hold
// afterwards.
bool CHIDtoZELTDlg::ApplyParametersAsClicked(TestParameters parameters) {
    if (currentReport[report::OffReportId] == report::IdTesting) return false;
    // The controls as the clicks would leave them; then the click's own path.
    archiveGlue.shownParameters.Forget();
    ShowParameters(parameters);
    OnParametersEdited();
    return true;
}

// Runs on every connection reset. Setting the flag again lets the next download choose a list
// entry by itself once.
void CHIDtoZELTDlg::ResetArchiveDownload() {
    download::ResetReceived(archive);
    autoSelectPending = true;
}

// A report with any other ID leaves the archive, the list and the journal as they are.
void CHIDtoZELTDlg::MergeArchiveReport(const std::uint8_t* inputReport) {
    const std::uint8_t id = inputReport[report::OffReportId];
    if (id == report::IdIdle)
        MergeIdleReport(inputReport);
    else if (id == report::IdTesting)
        MergeTestingReport(inputReport);
}

void CHIDtoZELTDlg::MergeIdleReport(const std::uint8_t* inputReport) {
    auto& w = windowSystem;
    const std::uint16_t reportTestNumber =
        report::ReadBigEndian(inputReport, report::OffTestNumber);
    const auto slots = download::IdleSlots(inputReport);

    for (int k = 0; k < download::kIdleRecords; ++k) {
        const unsigned slot = slots[std::size_t(k)];
        // A slot number beyond the archive skips only this record; the rest of the report is still
        // merged. The check must stay ahead of every use of archive.slots[slot].
        if (slot >= report::ArchiveSlotCount) continue;
        const std::uint8_t* record = download::RecordAt(inputReport, k);
        // Planned before the store, while the slot still has its old content. The flag is read
        // afresh for each record, so a selection made for one record is already known when the
        // next is planned.
        const download::IdleStep step = download::PlanIdleStep(
            archive, slot, record, archiveGlue.listedNumbers, autoSelectPending, reportTestNumber);
        download::ApplyIdleStep(archive, slot, record, step);
        if (!step.store) continue;
        // The journal takes the record from the archive slot, so this has to follow ApplyIdleStep.
        journalGlue.journal.Note(archive.slots[slot], FirstSeenFrom::Archive, windowSystem.GetUnixTime());

        view::TestNumberText(step.number, sharedText, sizeof sharedText);
        // -1 means that this pass added no entry; a selection then looks the number up by its
        // text, which is still in sharedText.
        int entry = -1;
        if (step.list) {
            entry = w.ComboAddString(controls[ctl::TestList], sharedText);
            archiveGlue.listedNumbers.set(step.number);
        }
        if (step.select) {
            if (entry < 0) entry = w.ComboFindString(controls[ctl::TestList], sharedText);
            autoSelectPending = false;
            // The selection comes before ShowArchiveRecord, which learns the test number from the
            // list's own text.
            w.ComboSetCurSel(controls[ctl::TestList], entry);
            ShowArchiveRecord();
        } else if (step.redrawIfShown) {
            // Example: a slot held test 12 and now receives test 18. If the list shows 18, its
            // fields need the new data; if it shows 12, they must be looked up again, and are
            // emptied when no slot holds 12 any longer.
            std::uint16_t shown = 0;
            if (ShownTestNumber(shown) && (shown == step.number || shown == step.previousNumber))
                ShowArchiveRecord();
        }
    }
    const int percent = download::ProgressPercent(archive);
    if (archiveGlue.shownProgress.Changes(percent)) w.ProgressSetPos(controls[ctl::Progress], percent);
}

// The running test's record: listed and selected if needed, stored and shown.
void CHIDtoZELTDlg::MergeTestingReport(const std::uint8_t* inputReport) {
    auto& w = windowSystem;
    const unsigned slot = download::ReportSlot(inputReport);
    if (slot >= report::ArchiveSlotCount) return;

    const std::uint16_t reportTestNumber =
        report::ReadBigEndian(inputReport, report::OffTestNumber);
    std::uint16_t shown = 0;
    // Read before the list is touched, so the decision rests on the entry shown until now. It also
    // overwrites sharedText, so it cannot move below the formatting of the number.
    const bool listShowsEntry = ShownTestNumber(shown);

    const std::uint8_t* record = download::RecordAt(inputReport, 0);
    const std::uint16_t recordNumber = report::ReadBigEndian(record, report::RecOffTestNumber);
    if (download::SelectsRunningRecord(recordNumber, listShowsEntry, shown, reportTestNumber)) {
        view::TestNumberText(recordNumber, sharedText, sizeof sharedText);
        // Searching first keeps the repeated reports of one running test from adding its number
        // again.
        int entry = w.ComboFindString(controls[ctl::TestList], sharedText);
        if (entry < 0) {
            entry = w.ComboAddString(controls[ctl::TestList], sharedText);
            archiveGlue.listedNumbers.set(recordNumber);
            download::MarkReceived(archive, slot);
            statusBar->SetText(manufacturerString, 0, 0);
        }
        w.ComboSetCurSel(controls[ctl::TestList], entry);
    }
    // Stored whether or not the entry was selected, and before the journal and the display, which
    // both read the archive.
    download::StoreRecord(archive, slot, record);
    journalGlue.journal.Note(archive.slots[slot], FirstSeenFrom::Running, windowSystem.GetUnixTime());
    ShowArchiveRecord();
}

// Leaves the list's text in sharedText, so anything a caller had formatted there is lost. False
// means the text did not parse as a test number.
bool CHIDtoZELTDlg::ShownTestNumber(std::uint16_t& number) {
    windowSystem.GetWindowText(controls[ctl::TestList], sharedText, sizeof sharedText);
    return view::ParseTestNumber(sharedText, number);
}

void CHIDtoZELTDlg::ShowArchiveRecord() {
    auto& w = windowSystem;
    std::uint16_t number = 0;
    // Every caller selects an entry first; with none shown there is nothing
    // to look up.
    if (!ShownTestNumber(number)) return;

    // With no slot holding the number every field is emptied: another
    // test's data must never appear under this number.
    const ArchiveRecord* record = view::FindRecord(archive, number);
    if (record == nullptr) {
        for (int index : {ctl::ArchivedCount, ctl::ArchivedInterval, ctl::ArchivedDelay,
                          ctl::ArchivedRate, ctl::ArchivedMaxVoltage, ctl::ArchivedFormula})
            SetControlText(index, "");
        for (int k = 0; k < int(report::MeasurementCount); ++k)
            SetControlText(ctl::Measurement0 + k, "");
        for (int index : {ctl::Mean, ctl::Error, ctl::Coefficient}) SetControlText(index, "");
        return;
    }
    const TestParameters p = record->Parameters();

    panel::CountText(p, sharedText, sizeof sharedText);
    SetControlText(ctl::ArchivedCount, sharedText);
    panel::IntervalText(p, sharedText, sizeof sharedText);
    SetControlText(ctl::ArchivedInterval, sharedText);
    SetControlText(ctl::ArchivedDelay, view::DelayText(p));

    // The rate is shown with the caption of its radio button.
    if (view::HasRateCaption(p))
        w.GetWindowText(controls[ctl::Rate0 + int(p.RateIndex())], sharedText, sizeof sharedText);
    else
        sharedText[0] = '\0';
    // Stays empty for a rate without a caption. Without that check an index of 6 would read
    // controls[6], the live voltage edit, as if it were a rate.
    SetControlText(ctl::ArchivedRate, sharedText);

    panel::MaxVoltageText(p, sharedText, sizeof sharedText);
    SetControlText(ctl::ArchivedMaxVoltage, sharedText);
    SetControlText(ctl::ArchivedFormula, view::FormulaText(p));

    // The numbers are collected while they are shown, so the statistics use the stored values and
    // not the formatted texts.
    std::array<std::uint16_t, report::MeasurementCount> values{};
    for (std::size_t k = 0; k < report::MeasurementCount; ++k) {
        values[k] = record->Measurement(k);
        view::MeasurementText(values[k], sharedText, sizeof sharedText);
        SetControlText(ctl::Measurement0 + int(k), sharedText);
    }

    const TestStatistics stats = ComputeStatistics(values, p.FormulaNN1());
    // Without a result only these three fields are emptied; the parameters and measurements
    // written above stay visible.
    if (!stats.computed) {
        for (int index : {ctl::Mean, ctl::Error, ctl::Coefficient}) SetControlText(index, "");
        return;
    }
    view::KilovoltsText(stats.mean, sharedText, sizeof sharedText);
    SetControlText(ctl::Mean, sharedText);
    view::KilovoltsText(stats.error, sharedText, sizeof sharedText);
    SetControlText(ctl::Error, sharedText);
    view::CoefficientText(stats, sharedText, sizeof sharedText);
    SetControlText(ctl::Coefficient, sharedText);
}
