// The main window's system-menu items that take the test the archive view
// shows out of the program: to the clipboard and as a test report.
#include "app/main_dialog.h"
#include "journal/journal.h"
#include "results/choices.h"

bool CHIDtoZELTDlg::OnResultsCommand(unsigned command) {
    if (command != kCopyTestCommand && command != kTestReportCommand) return false;
    std::uint16_t number = 0;
    const ArchiveRecord* record = nullptr;
    if (ShownTestNumber(number))
        for (const auto& slot : archive.slots)
            if (slot.TestNumber() == number) {  // the slot the archive view shows
                record = &slot;
                break;
            }
    if (record == nullptr) {
        windowSystem.ShowErrorMessage(window, "Не выбрано испытание: выберите его в списке испытаний.",
                                      kResultsCaption);
        return true;
    }
    // The journal adds the time, the apparatus, the sample and the note; a
    // journal that cannot be read leaves the record alone.
    std::vector<JournalEntry> journaled;
    if (!journalGlue.results.journal.off && !journalGlue.results.journal.path.empty()) {
        Journal reading;
        if (reading.OpenReadOnly(journalGlue.results.journal).status == JournalStatus::Ok)
            reading.LoadAll(journaled);
    }
    const JournalEntry entry = results::EntryForRecord(journaled, *record);
    if (command == kCopyTestCommand)
        CopyTests(windowSystem, window, {entry});
    else
        SaveTestReport(windowSystem, window, entry, journalGlue.results.normTextUtf8, journalGlue.results);
    KeepResults(journalGlue.journal, journalGlue.results);  // the folder chosen
    return true;
}
