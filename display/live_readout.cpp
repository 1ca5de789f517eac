/*
 * Formats report values as text into the caller's buffer, with snprintf cutting whatever exceeds
 * `size`.
 */
#include "display/live_readout.h"

#include <cstdio>

#include "protocol/cp1251.h"
#include "protocol/report_format.h"
#include "protocol/window_texts.h"

namespace live {

namespace {

constexpr auto kVoltageFormat = CP1251(texts::kLiveVoltageFormat);
constexpr auto kCurrentFormat = CP1251(texts::kCurrentFormat);

}  // namespace

void CountdownText(const std::uint8_t* r, char* out, std::size_t size) {
    // The masks drop the other bits of each byte before it is printed.
    std::snprintf(out, size, texts::kCountdownFormat,
                  r[report::OffCountdownMinutes] & report::CountdownMinutesMask,
                  r[report::OffCountdownSeconds] & report::CountdownSecondsMask);
}

void VoltageText(unsigned voltage, char* out, std::size_t size) {
    // Integer division and remainder avoid floating point: 1234 gives 12 and 34.
    std::snprintf(out, size, kVoltageFormat.c_str(), int(voltage / 100), int(voltage % 100));
}

void CurrentText(unsigned current, char* out, std::size_t size) {
    // 4507 microamperes give 4 and 507.
    std::snprintf(out, size, kCurrentFormat.c_str(), int(current / 1000), int(current % 1000));
}

}  // namespace live
