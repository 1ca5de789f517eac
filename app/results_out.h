// Results out of the program, as both windows offer them: the tests to the
// clipboard, an export through Save As, a protocol saved and opened in the
// user's browser.  Glue over the window-system seam; what the bytes are is
// decided in results/.  Failures are told in a message box, in Russian.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/window_system.h"
#include "journal/journal_entry.h"
#include "journal/journal_location.h"

// What the program remembers of results for the session: the folder the
// user chose last, the norm of the settings file's `[protocol] norm=`, and
// where the journal that adds sample names and times lives.
struct ResultsSession {
    std::string lastFolderUtf8;
    std::string normTextUtf8;  // as the settings file writes it
    JournalLocation journal;
};

ResultsSession LoadResultsSession(ws::WindowSystem& windows, const char* settingsFile);

inline constexpr const char* kResultsCaption = "ZELT-12K";

// The tests as clipboard text; a message when the clipboard does not take it.
bool CopyTests(ws::WindowSystem& windows, ws::Window owner, const std::vector<JournalEntry>& entries);

// Asks for a file (CSV or JSON) and writes the tests into it.
bool ExportTests(ws::WindowSystem& windows, ws::Window owner, const std::vector<JournalEntry>& entries,
                 ResultsSession& session);

// Asks where to save "Протокол NNNNN.html" (offering the folder chosen
// last), writes it and opens it.  `normText`: the norm as the user wrote it
// (results::ParseNorm); an invalid one is told and nothing is written.
bool SaveProtocol(ws::WindowSystem& windows, ws::Window owner, const JournalEntry& entry,
                  const std::string& normText, ResultsSession& session);
