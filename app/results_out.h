// Results out of the program, as both windows offer them: the tests to the
// clipboard, an export through Save As, a test report saved and opened in the
// user's browser.  Glue over the window-system seam; what the bytes are is
// decided in results/.  Failures are told in a message box, in Russian.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/window_system.h"
#include "journal/journal_entry.h"
#include "journal/journal_location.h"
#include "results/choices.h"

class Journal;

// What the program remembers of results: the folder the user chose last, the
// norm (the settings file's `[protocol] norm=` until the user sets one), and
// where the journal that adds sample names and times lives.  The journal
// keeps the folder and the user's norm across runs (KeepResults).
struct ResultsSession {
    std::string lastFolderUtf8;
    std::string normTextUtf8;     // as the user or the settings file writes it
    std::string defaultNormUtf8;  // the settings file's
    std::string operatorUtf8;     // the operator of this run's tests, chosen in the journal window
    JournalLocation journal;
};

ResultsSession LoadResultsSession(ws::WindowSystem& windows, const char* settingsFile);

// The folder, the norm and the operator the journal kept at an earlier run,
// over the session's; what it has not kept stays as it is.
void RestoreKeptResults(Journal& journal, ResultsSession& session);
// Keeps the session's folder and operator, and its norm once the user has set a valid one
// (the settings file's default is not copied, so a change there still counts).
// A journal that cannot be written keeps nothing and costs nothing more.
void KeepResults(Journal& journal, const ResultsSession& session);

inline constexpr const char* kResultsCaption = "ZELT-12K";

// The tests as clipboard text; a message when the clipboard does not take it.
bool CopyTests(ws::WindowSystem& windows, ws::Window owner, const std::vector<JournalEntry>& entries);

// Where an export goes: the Save As dialog's answer, or nullopt when cancelled.
struct ExportTarget {
    std::string pathUtf8;
    results::ExportFormat format;
};
std::optional<ExportTarget> AskExportTarget(ws::WindowSystem& windows, ws::Window owner, ResultsSession& session);
// The files no result may be written over: the journal, with its companions.
std::vector<std::filesystem::path> ProtectedFiles(const ResultsSession& session);
// A failure of a way out, said in a message box.
void TellResultsFailure(ws::WindowSystem& windows, ws::Window owner, const std::string& text);

// Asks where to save "Протокол NNNNN.html" (offering the folder chosen
// last), writes it and opens it.  `normText`: the norm as the user wrote it
// (results::ParseNorm); an invalid one is told and nothing is written.
bool SaveTestReport(ws::WindowSystem& windows, ws::Window owner, const JournalEntry& entry,
                  const std::string& normText, ResultsSession& session);
