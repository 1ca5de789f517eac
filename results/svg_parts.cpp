#include "results/svg_parts.h"

#include "results/fields.h"

namespace results::svg {

std::string N(int value) { return std::to_string(value); }

// Each begins as a std::string and grows by appending: GCC 12 warns
// (-Wrestrict, wrongly) about a chain that starts with a literal.
std::string Line(int x1, int y1, int x2, int y2, const char* attributes) {
    return std::string("<line ") + attributes + " x1=\"" + N(x1) + "\" y1=\"" + N(y1) + "\" x2=\"" + N(x2) +
           "\" y2=\"" + N(y2) + "\"/>\n";
}

std::string Text(int x, int y, const char* anchor, const std::string& text) {
    return std::string("<text x=\"") + N(x) + "\" y=\"" + N(y) + "\" text-anchor=\"" + anchor + "\">" + text +
           "</text>\n";
}

std::string AxisKilovolts(std::int32_t hundredths) {
    return hundredths % 100 == 0 ? std::to_string(hundredths / 100) : Kilovolts(hundredths);
}

}  // namespace results::svg
