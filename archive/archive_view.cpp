/*
 * Turns archived numbers and flags into the texts of the view, and a list text back into a record.
 * ParseTestNumber gives the number that FindRecord looks up in the table. The other functions
 * format into the caller's buffer, cut to its size, or return static strings.
 */
#include "archive/archive_view.h"

#include <cstdio>

#include "protocol/cp1251.h"
#include "protocol/window_texts.h"

namespace view {

namespace {

constexpr auto kVoltageFormat = CP1251(texts::kArchivedVoltageFormat);
constexpr auto kYes = CP1251(texts::kYes);
constexpr auto kNo = CP1251(texts::kNo);

}  // namespace

bool ParseTestNumber(const char* text, std::uint16_t& number) {
    unsigned short shown = 0;
    // Leading white space is skipped and at most five characters are read, so "01000" gives 1000;
    // on failure `number` keeps its value.
    if (std::sscanf(text, "%5hu", &shown) != 1) return false;
    number = shown;
    return true;
}

void TestNumberText(std::uint16_t number, char* out, std::size_t size) {
    std::snprintf(out, size, texts::kTestNumberFormat, int(number));
}

// The result points into the table, so a record stored in that slot later shows through it.
const ArchiveRecord* FindRecord(const ArchiveTable& archive, std::uint16_t number) {
    for (const auto& slot : archive.slots)
        if (slot.TestNumber() == number) return &slot;
    return nullptr;
}

const char* DelayText(TestParameters p) { return p.Delay() ? kYes.c_str() : kNo.c_str(); }

const char* FormulaText(TestParameters p) {
    return p.FormulaNN1() ? texts::kFormulaNN1 : texts::kFormulaN1;
}

// A value of 1234 goes to the format as 12 and 34. The empty text needs room for one byte,
// whatever `size` says.
void MeasurementText(std::uint16_t value, char* out, std::size_t size) {
    if (value == report::EmptyMarker)
        out[0] = '\0';
    else
        std::snprintf(out, size, kVoltageFormat.c_str(), int(value / 100u), int(value % 100u));
}

void KilovoltsText(std::int32_t hundredths, char* out, std::size_t size) {
    std::snprintf(out, size, kVoltageFormat.c_str(), int(hundredths / 100), int(hundredths % 100));
}

void CoefficientText(const TestStatistics& statistics, char* out, std::size_t size) {
    if (statistics.coefficientDefined)
        std::snprintf(out, size, texts::kCoefficientFormat, int(statistics.coefficient));
    else
        out[0] = '\0';
}

}  // namespace view
