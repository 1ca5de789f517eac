// One test as the journal keeps it: the apparatus's 16-byte record as last
// received, and what the PC knows beyond the apparatus (when the test was
// first seen and how, the user's sample name and note, and what the lab
// assigned it).  A plain value, read
// by the journal window, the exports and the protocol alike.
#pragma once

#include <cstdint>
#include <string>

#include "archive/archive_table.h"
#include "lab/lab_register.h"

// How the program first saw a test.
enum class FirstSeenFrom : std::uint8_t {
    Archive = 0,  // downloaded from the apparatus's archive
    Running = 1,  // seen while it ran (reports with ID 8)
};

struct JournalEntry {
    std::string apparatus;  // the device's product string, UTF-8
    std::string serial;     // its serial string, empty when it has none
    std::uint16_t testNumber = 0;
    ArchiveRecord record{};  // as last received
    std::int64_t firstSeen = 0;    // Unix time, seconds (UTC)
    std::int64_t lastChanged = 0;  // Unix time, seconds (UTC)
    FirstSeenFrom seenFrom = FirstSeenFrom::Archive;
    std::string sample;  // the user's sample name, UTF-8
    std::string note;    // the user's note, UTF-8
    std::int64_t rowId = 0;  // the journal's own row id: tells apart rows of one number
    lab::TestContext lab;    // object, method, operator and temperature, as the lab assigned them
    // The row's change counter: every write to the row sets it above every
    // other row's, so the rows in its order are the journal's changes in
    // the order they were made (0 in a journal of an earlier version).
    std::int64_t change = 0;
};
