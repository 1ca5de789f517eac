// Which journal row a record belongs to: the decision as a pure function of
// values, so that every case can be shown in one table.
//
// One row is one test.  A record belongs to a row of the same apparatus (its
// serial string, else its product string when neither has a serial) and the
// same test number whose content it continues: the running test's record
// grows measurement by measurement and the final record replaces it, both
// with the same parameters and every measurement already kept unchanged.  Any
// other content under that number is another test (the counter was reset,
// the apparatus repaired) and gets a row of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "archive/archive_table.h"

// How a record seen now relates to one kept before under the same number.
enum class RecordRelation : std::uint8_t {
    Same,       // byte for byte the kept record
    Continues,  // the kept test with more measurements (or the same ones, rewritten)
    Earlier,    // an earlier stage of the kept test: it holds nothing new
    Other,      // another test
};

RecordRelation RelationOf(const ArchiveRecord& kept, const ArchiveRecord& seen);

// Measurements the record holds (0xFFFF marks one not taken).
unsigned MeasurementsTaken(const ArchiveRecord& record);

// A record the journal keeps: one with a test number (65535 marks an empty
// slot) and at least one measurement (a START stopped before its first
// measurement is not a test).
bool IsJournalable(const ArchiveRecord& record);

struct ApparatusIdentity {
    std::string_view product;
    std::string_view serial;  // empty when the apparatus has none
};

bool SameApparatus(const ApparatusIdentity& a, const ApparatusIdentity& b);

// A row already in the journal with the record's number.
struct KeptTest {
    ApparatusIdentity apparatus;
    ArchiveRecord record;
};

struct RowDecision {
    enum class Kind : std::uint8_t {
        Nothing,  // the record adds nothing: no write, not even the time
        Update,   // replaces the record of kept[index]; sample, note and first-seen stay
        Insert,   // a new row
    };
    Kind kind = Kind::Insert;
    std::size_t index = 0;  // for Update
};

// `kept`: the rows of that test number, oldest first.  The newest row a
// record continues takes it.
RowDecision DecideRow(const std::vector<KeptTest>& kept, const ApparatusIdentity& apparatus,
                      const ArchiveRecord& seen);
