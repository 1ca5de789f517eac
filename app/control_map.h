// Every control of template 100 the program addresses, named once: its name,
// its ID and its index in the control table (ctl::, -1 for the controls the
// dialog keeps in members of their own or only receives commands from).  The
// order is the order in which OnInit fetches them.  The build writes the
// same list as NAME=ID lines for the scripts (control_ids.sh in the build
// tree).
#pragma once

#include <cstddef>
#include <string_view>

#include "app/dialog_template.h"

// Index of the control table.
namespace ctl {
inline constexpr int Rate0 = 0;  // six rate radio buttons, indexes 0..5
inline constexpr int RateCount = 6;
inline constexpr int LiveVoltage = 6;  // hidden edit
inline constexpr int LiveCurrent = 7;
inline constexpr int CountEdit = 8;
inline constexpr int IntervalEdit = 9;
inline constexpr int MaxVoltageEdit = 10;
inline constexpr int MaxVoltageUpDown = 11;
inline constexpr int CountUpDown = 12;
inline constexpr int IntervalUpDown = 13;
inline constexpr int FormulaCheck = 14;
inline constexpr int DelayCheck = 15;
inline constexpr int Measurement0 = 16;  // six edits, 16..21
inline constexpr int TestList = 22;
inline constexpr int Mean = 23;
inline constexpr int Error = 24;
inline constexpr int Coefficient = 25;
inline constexpr int ArchivedCount = 26;
inline constexpr int ArchivedInterval = 27;
inline constexpr int ArchivedDelay = 28;
inline constexpr int ArchivedRate = 29;
inline constexpr int ArchivedMaxVoltage = 30;
inline constexpr int ArchivedFormula = 31;
inline constexpr int Progress = 32;
inline constexpr int TableSize = 33;
inline constexpr int None = -1;
}  // namespace ctl

// X(name, ID, control-table index), one line a control, in OnInit's order.
// OnInit fetches the first three into their own members, then the controls
// up to IntervalUpDown, sets the up-down ranges, then the rest up to
// Progress.  The last three it never fetches.
#define ZELT_ADDRESSED_CONTROLS(X)                         \
    X(VoltagePanel, 40109, ctl::None)                      \
    X(Indicator, 40108, ctl::None)                         \
    X(Countdown, 40107, ctl::None)                         \
    X(Rate0, 40106, ctl::Rate0)                            \
    X(Rate1, 40105, ctl::Rate0 + 1)                        \
    X(Rate2, 40104, ctl::Rate0 + 2)                        \
    X(Rate3, 40103, ctl::Rate0 + 3)                        \
    X(Rate4, 40050, ctl::Rate0 + 4)                        \
    X(Rate5, 1001, ctl::Rate0 + 5)                         \
    X(LiveCurrent, 1000, ctl::LiveCurrent)                 \
    X(LiveVoltage, 1004, ctl::LiveVoltage)                 \
    X(CountEdit, 40091, ctl::CountEdit)                    \
    X(IntervalEdit, 40092, ctl::IntervalEdit)              \
    X(MaxVoltageEdit, 40093, ctl::MaxVoltageEdit)          \
    X(MaxVoltageUpDown, 40096, ctl::MaxVoltageUpDown)      \
    X(CountUpDown, 40094, ctl::CountUpDown)                \
    X(IntervalUpDown, 40095, ctl::IntervalUpDown)          \
    X(FormulaCheck, 40089, ctl::FormulaCheck)              \
    X(DelayCheck, 40090, ctl::DelayCheck)                  \
    X(Measurement0, 40112, ctl::Measurement0)              \
    X(Measurement1, 40113, ctl::Measurement0 + 1)          \
    X(Measurement2, 40114, ctl::Measurement0 + 2)          \
    X(Measurement3, 40115, ctl::Measurement0 + 3)          \
    X(Measurement4, 40116, ctl::Measurement0 + 4)          \
    X(Measurement5, 40117, ctl::Measurement0 + 5)          \
    X(TestList, 1002, ctl::TestList)                       \
    X(Mean, 40119, ctl::Mean)                              \
    X(Error, 40120, ctl::Error)                            \
    X(Coefficient, 40121, ctl::Coefficient)                \
    X(ArchivedCount, 40122, ctl::ArchivedCount)            \
    X(ArchivedInterval, 40123, ctl::ArchivedInterval)      \
    X(ArchivedDelay, 40124, ctl::ArchivedDelay)            \
    X(ArchivedRate, 40125, ctl::ArchivedRate)              \
    X(ArchivedMaxVoltage, 40126, ctl::ArchivedMaxVoltage)  \
    X(ArchivedFormula, 40127, ctl::ArchivedFormula)        \
    X(Progress, 40128, ctl::Progress)                      \
    X(Start, 40097, ctl::None)                             \
    X(Stop, 40098, ctl::None)                              \
    X(StatusWindow, 501, ctl::None)

// Control IDs by name.
namespace ids {
#define ZELT_CONTROL_ID(name, id, index) inline constexpr int name = id;
ZELT_ADDRESSED_CONTROLS(ZELT_CONTROL_ID)
#undef ZELT_CONTROL_ID
inline constexpr int Rates[6] = {Rate0, Rate1, Rate2, Rate3, Rate4, Rate5};
}  // namespace ids

namespace control_map {

struct Control {
    std::string_view name;
    int id;
    int index;  // ctl::None: not in the control table
};

inline constexpr Control kControls[] = {
#define ZELT_CONTROL_ROW(name, id, index) {#name, id, index},
    ZELT_ADDRESSED_CONTROLS(ZELT_CONTROL_ROW)
#undef ZELT_CONTROL_ROW
};

// OnInit's three runs of the table: the panel's own windows, the controls
// fetched before the up-down ranges are set, and those fetched after.
inline constexpr std::size_t kOwnWindows = 3;
inline constexpr std::size_t kBeforeRanges = 14;
inline constexpr std::size_t kAfterRanges = 19;

// The control the program creates itself rather than the template.
inline constexpr int kCreatedByProgram = ids::StatusWindow;

// The position of control `id` in template 100, or -1.  (An index, not a
// pointer: the sanitizers' builds cannot compare pointers in a constant
// expression.)
constexpr int TemplatePosition(int id) {
    for (std::size_t k = 0; k < dialog_template::kControls.size(); ++k)
        if (dialog_template::kControls[k].id == id) return int(k);
    return -1;
}

constexpr bool EqualUtf8(const char* a, const char* b) {
    return std::string_view(a) == std::string_view(b);
}

// Every control is in the template once (but the status window); every
// table index is used once.
constexpr bool CheckAgainstTemplate() {
    int used[ctl::TableSize] = {};
    for (const Control& c : kControls) {
        if (c.id != kCreatedByProgram) {
            int found = 0;
            for (const auto& t : dialog_template::kControls) found += t.id == c.id;
            if (found != 1) return false;
        } else if (TemplatePosition(c.id) >= 0) {
            return false;
        }
        if (c.index == ctl::None) continue;
        if (c.index < 0 || c.index >= ctl::TableSize || used[c.index]++) return false;
    }
    for (int n : used)
        if (n != 1) return false;
    return true;
}
static_assert(CheckAgainstTemplate(), "control map and template 100 disagree");
static_assert(kOwnWindows + kBeforeRanges + kAfterRanges + 3 == std::size(kControls));
static_assert(kControls[kOwnWindows + kBeforeRanges - 1].id == ids::IntervalUpDown);
static_assert(kControls[kOwnWindows + kBeforeRanges + kAfterRanges - 1].id == ids::Progress);

// The rate buttons in rate-index order carry the rate captions; the
// archive view shows an archived rate with its button's caption.
constexpr bool RateButtonsCarryTheCaptions() {
    auto classIs = [](int id, const char* className) {
        const int k = TemplatePosition(id);
        return k >= 0 && EqualUtf8(dialog_template::kControls[std::size_t(k)].className, className);
    };
    for (int k = 0; k < ctl::RateCount; ++k) {
        const int position = TemplatePosition(ids::Rates[k]);
        if (position < 0 || !classIs(ids::Rates[k], "BUTTON")) return false;
        if (!EqualUtf8(dialog_template::kControls[std::size_t(position)].textUtf8,
                       texts::kRateCaptions[k]))
            return false;
    }
    for (int id : {ids::MaxVoltageUpDown, ids::CountUpDown, ids::IntervalUpDown})
        if (!classIs(id, "MSCTLS_UPDOWN32")) return false;
    return classIs(ids::TestList, "COMBOBOX") && classIs(ids::Progress, "MSCTLS_PROGRESS32");
}
static_assert(RateButtonsCarryTheCaptions(), "rate buttons or control classes moved");

}  // namespace control_map
