// What the journal accepts of the lab's values before it stores them: pure
// functions, so the ranges are tested as tables and every caller (the
// window, the command-line tool) gets the same answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "journal/journal.h"
#include "lab/lab_register.h"

namespace journal_lab {

// Ranges accepted: a voltage class of 0,1 to 1200 kV; a norm's mean of
// 0,01 to 100 kV (the apparatus reaches at most 100); limits in percent of
// 0 to 100; an oil temperature of -50 to 150 °C.
constexpr std::int32_t kMaxVoltageClassTenths = 12000;
constexpr std::int32_t kMaxNormHundredths = 10000;
constexpr std::int32_t kMaxPercent = 100;
constexpr std::int32_t kMinTemperatureTenths = -500, kMaxTemperatureTenths = 1500;

bool IsUtf8(std::string_view text);

// `text` without the blanks (spaces, tabs, line breaks) at its ends.
std::string Trimmed(std::string_view text);

// A decimal number as typed ("30", "30,5", "30.25", "-1,5"; a comma or a
// point), in units of 10^-`decimals` (2: hundredths), within ±10^9 of
// them; nullopt for anything else, for more decimals than `decimals`, or a
// sign when `negative` is false.
std::optional<std::int32_t> ParseScaled(std::string_view text, int decimals, bool negative);

// Ok, or why the value is refused: InvalidText (not UTF-8), InvalidValue
// (a name left empty once trimmed, a figure out of range).  The names (and
// the operator) are trimmed in place.
JournalStatus Check(lab::LabObject& object);
JournalStatus Check(lab::LabMethod& method);
JournalStatus Check(TestAssignment& assignment);

}  // namespace journal_lab
