/*
 * Translates between the two packed setup bytes and the positions of the panel's controls, and
 * formats the edit texts from the bytes. ParametersFrom reverses StatesOf except for rate indexes
 * 6 and 7, which become -1 and return as 0. Nothing is kept between calls.
 */
#include "archive/parameter_panel.h"

#include <cstdio>

#include "protocol/cp1251.h"
#include "protocol/window_texts.h"

namespace panel {

namespace {

constexpr auto kMinutesFormat = CP1251(texts::kMinutesFormat);
constexpr auto kKilovoltsFormat = CP1251(texts::kKilovoltsFormat);

}  // namespace

ControlStates StatesOf(TestParameters p) {
    ControlStates s;
    s.delay = p.Delay();
    s.formula = p.FormulaNN1();
    s.rate = p.RateIndex() < 6 ? int(p.RateIndex()) : -1;
    s.maxVoltagePosition = int(p.MaxVoltageIndex());
    s.countPosition = int(p.CountBits());
    s.intervalPosition = int(p.IntervalMinutes());
    return s;
}

TestParameters ParametersFrom(const ControlStates& s, TestParameters previous) {
    std::uint8_t b = 0;
    if (s.delay) b |= 0x40;
    if (s.formula) b |= 0x80;
    // Without the test for a negative rate, the mask would turn -1 into 7.
    const unsigned rate = s.rate < 0 ? 0u : unsigned(s.rate) & 0x07;
    const unsigned maxVoltage = unsigned(s.maxVoltagePosition) & 0x03;
    const unsigned count = unsigned(s.countPosition) & 0x07;
    const unsigned interval = unsigned(s.intervalPosition) & 0x0F;
    // With the delay set, maximum voltage position 2 and interval 5 give 0x40 | 0x25 = 0x65.
    b |= std::uint8_t(maxVoltage << 4 | interval);

    std::uint8_t a = previous.setupA & TestParameters::ApparatusOwnBits;
    a |= std::uint8_t(rate << 4 | count);
    return {a, b};
}

// The bits hold one less than the count: 5 shows as 6.
void CountText(TestParameters p, char* out, std::size_t size) {
    std::snprintf(out, size, texts::kCountFormat, int(p.CountBits()) + 1);
}

void IntervalText(TestParameters p, char* out, std::size_t size) {
    std::snprintf(out, size, kMinutesFormat.c_str(), int(p.IntervalMinutes()));
}

void MaxVoltageText(TestParameters p, char* out, std::size_t size) {
    std::snprintf(out, size, kKilovoltsFormat.c_str(), int(p.MaxVoltageKv()));
}

}  // namespace panel
