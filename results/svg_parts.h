// The pieces the reports' inline SVG charts are written with, in the
// charts' own units.
#pragma once

#include <cstdint>
#include <string>

namespace results::svg {

std::string N(int value);

// A line from (x1, y1) to (x2, y2); `attributes` as written, e.g. its stroke.
std::string Line(int x1, int y1, int x2, int y2, const char* attributes);

// `text` (already escaped) at (x, y), anchored "start", "middle" or "end".
std::string Text(int x, int y, const char* anchor, const std::string& text);

// An axis mark: whole kilovolts without their ",00".
std::string AxisKilovolts(std::int32_t hundredths);

}  // namespace results::svg
