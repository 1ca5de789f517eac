// The test parameter panel's decisions: the control states that show a set
// of parameters, the parameters a set of control states means, and the
// texts of the three edits (also shown for an archived test).  The dialog
// applies them (app/archive_dialog.cpp).
#pragma once

#include <cstddef>

#include "protocol/report_format.h"

namespace panel {

struct ControlStates {
    bool delay = false;
    bool formula = false;
    int rate = -1;  // the checked rate button 0..5; -1: none
    int maxVoltagePosition = 0;
    int countPosition = 0;
    int intervalPosition = 0;
    friend constexpr bool operator==(const ControlStates&, const ControlStates&) = default;
};

// Rate indexes 6 and 7 (only the apparatus can send them) check no button.
ControlStates StatesOf(TestParameters parameters);

// The parameters the controls show.  The apparatus's own bits of setup
// byte A are kept from `previous`; no rate button checked means rate 0.  The
// up-down ranges keep each position within its bit field; the masks make
// sure of it whatever the control reports.
TestParameters ParametersFrom(const ControlStates& states, TestParameters previous);

// The texts of the count, interval and maximum-voltage edits.
void CountText(TestParameters parameters, char* out, std::size_t size);
void IntervalText(TestParameters parameters, char* out, std::size_t size);
void MaxVoltageText(TestParameters parameters, char* out, std::size_t size);

}  // namespace panel
