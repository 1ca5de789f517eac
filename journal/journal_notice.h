// The journal window's state line and the message at close: what the journal
// is, which file, and every failure still in force, from values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "journal/journal.h"

struct JournalState {
    JournalStatus status = JournalStatus::Off;  // the journal's, or the read's
    std::string path;
    bool readOnly = false;
    JournalStatus lastFlush = JournalStatus::Ok;  // why rows wait; Ok when none do
    std::size_t waiting = 0;
    std::uint64_t dropped = 0;
    bool moved = false;
    JournalOpenOutcome opened;  // what the opening found and did
};

// The state of a journal the program has open.
JournalState StateOf(const Journal& journal, const JournalOpenOutcome& opened);

// One or two sentences, UTF-8, Russian.
std::string JournalStateText(const JournalState& state);

// Why rows could not be written, as a short phrase ("диск заполнен", ...).
std::string WhyNotWritten(JournalStatus status);
