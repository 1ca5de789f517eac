// The live readout's texts from a report: countdown, voltage, current, and
// the offset of the voltage text the large digits show.  The dialog writes
// them (app/display_dialog.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace live {

void CountdownText(const std::uint8_t* inputReport, char* out, std::size_t size);
// `voltage` in hundredths of a kilovolt.
void VoltageText(unsigned voltage, char* out, std::size_t size);
// Microamperes, shown in milliamperes.
void CurrentText(unsigned current, char* out, std::size_t size);

// Where the digits start in VoltageText: below 100 kV two integer digits and
// two decimals; from 100 kV three integer digits and one decimal.
constexpr std::size_t DigitOffset(unsigned voltage) { return voltage <= 9999 ? 1 : 0; }

}  // namespace live
