// The test parameter panel: keeps the left-hand controls and the program's
// copy of the test parameters in step, in both directions.
#include <cstdio>

#include "app/cp1251.h"
#include "app/main_dialog.h"

namespace {

constexpr auto kMinutesFormat = CP1251("%1d мин");
constexpr auto kKilovoltsFormat = CP1251("%3d кВ");

}  // namespace

void CHIDtoZELTDlg::ShowParameters() {
    auto& w = windowSystem;
    const TestParameters p = PendingParameters();

    w.SetCheck(controls[ctl::DelayCheck], p.Delay());
    w.SetCheck(controls[ctl::FormulaCheck], p.FormulaNN1());

    w.UpDownSetPos(controls[ctl::IntervalUpDown], int(p.IntervalMinutes()));
    std::snprintf(sharedText, sizeof sharedText, kMinutesFormat.c_str(), int(p.IntervalMinutes()));
    SetControlText(ctl::IntervalEdit);

    w.UpDownSetPos(controls[ctl::MaxVoltageUpDown], int(p.MaxVoltageIndex()));
    std::snprintf(sharedText, sizeof sharedText, kKilovoltsFormat.c_str(), int(p.MaxVoltageKv()));
    SetControlText(ctl::MaxVoltageEdit);

    w.UpDownSetPos(controls[ctl::CountUpDown], int(p.CountBits()));
    std::snprintf(sharedText, sizeof sharedText, "%1d", int(p.CountBits()) + 1);
    SetControlText(ctl::CountEdit);

    // Rate indexes 6 and 7 (only the apparatus can send them) check no button.
    for (int k = 0; k < ctl::RateCount; ++k)
        w.SetCheck(controls[ctl::Rate0 + k], unsigned(k) == p.RateIndex());
}

void CHIDtoZELTDlg::OnParametersEdited() {
    // While a test runs the apparatus ignores new parameters; showing them
    // again undoes the user's click.
    if (currentReport[report::OffReportId] != report::IdTesting) {
        auto& w = windowSystem;
        TestParameters& p = PendingParameters();

        std::uint8_t b = 0;
        if (w.IsChecked(controls[ctl::DelayCheck])) b |= 0x40;
        if (w.IsChecked(controls[ctl::FormulaCheck])) b |= 0x80;

        unsigned rate = 0;
        for (int k = 0; k < ctl::RateCount; ++k) {
            if (w.IsChecked(controls[ctl::Rate0 + k])) {
                rate = unsigned(k);
                break;
            }
        }

        // The up-down ranges keep each position within its bit field; the
        // masks make sure of it whatever the control reports.
        const unsigned maxVoltage = unsigned(w.UpDownGetPos(controls[ctl::MaxVoltageUpDown])) & 0x03;
        const unsigned count = unsigned(w.UpDownGetPos(controls[ctl::CountUpDown])) & 0x07;
        const unsigned interval = unsigned(w.UpDownGetPos(controls[ctl::IntervalUpDown])) & 0x0F;
        b |= std::uint8_t(maxVoltage << 4 | interval);

        std::uint8_t a = p.setupA & TestParameters::ApparatusOwnBits;
        a |= std::uint8_t(rate << 4 | count);

        p = {a, b};
        parametersDirty = true;
    }
    ShowParameters();
}
