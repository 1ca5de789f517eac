// The archive view's decisions: which record the view shows for a listed
// test number and the text of each field.  The dialog applies them
// (app/archive_dialog.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/archive_table.h"
#include "archive/statistics.h"

namespace view {

// The number a test-list text shows ("%5hu"); false when it shows none.
bool ParseTestNumber(const char* text, std::uint16_t& number);
// The test list's text for `number`.
void TestNumberText(std::uint16_t number, char* out, std::size_t size);

// The first slot holding `number`, or nullptr when none does (its slot has
// been overwritten since it was listed).
const ArchiveRecord* FindRecord(const ArchiveTable& archive, std::uint16_t number);

// Rate indexes 6 and 7 have no button, so no caption to show.
constexpr bool HasRateCaption(TestParameters p) { return p.RateIndex() < 6; }

// Windows-1251 texts with static storage.
const char* DelayText(TestParameters p);
const char* FormulaText(TestParameters p);

// A measurement in kilovolts; empty for one not taken.
void MeasurementText(std::uint16_t value, char* out, std::size_t size);
// The mean or the error, hundredths of a kilovolt.
void KilovoltsText(std::int32_t hundredths, char* out, std::size_t size);
// Empty when the coefficient is 0/0 (all measurements 0).
void CoefficientText(const TestStatistics& statistics, char* out, std::size_t size);

}  // namespace view
