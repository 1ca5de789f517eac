// One test as a station sends it to the lab database: the local journal's
// row (its id there, the apparatus's 16-byte record as last received, what
// the PC knows beyond it, what the lab added and the verdicts the station
// judged) and where the station's outbox stands.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include "lab/lab_rules.h"

namespace labdb {

struct LabTest {
    std::int64_t localId = 0;  // the row's id in the station's journal
    std::string apparatus;     // UTF-8
    std::string serial;        // UTF-8, empty when the device has none
    std::uint16_t testNumber = 0;
    std::array<std::uint8_t, 16> record{};
    std::int64_t firstSeen = 0;    // Unix time, seconds (UTC)
    std::int64_t lastChanged = 0;  // Unix time, seconds (UTC)
    std::uint8_t seenFrom = 0;
    std::string sample;  // UTF-8
    std::string note;    // UTF-8
    // What the lab added; an empty name is none (NULL on the server).
    std::string object;        // the object's name, UTF-8
    std::string method;        // the method's name, UTF-8
    std::string operatorName;  // UTF-8
    std::optional<std::int32_t> temperatureTenths;  // the oil's, tenths of a degree Celsius
    // As the station judged them when it sent the row; NotJudged is NULL.
    lab::Conformity verdict = lab::Conformity::NotJudged;
    lab::Validity valid = lab::Validity::NotJudged;
    // The journal row's change counter at the copy sent: every write to a
    // journal row sets it above every other row's.
    std::int64_t change = 0;

    bool operator==(const LabTest&) const = default;
};

// The rows of a station in the order they go out: by the journal's change
// counter (then by local id, for a journal a foreign tool left with ties),
// never by the clock, which may be set back.  Everything up to a mark is on
// the server.
struct PushMark {
    std::int64_t change = 0;
    std::int64_t localId = 0;

    auto operator<=>(const PushMark&) const = default;
};

inline PushMark MarkOf(const LabTest& test) { return {test.change, test.localId}; }

}  // namespace labdb
