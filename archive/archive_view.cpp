// The archive view: the parameters, measurements and statistics of the test
// whose number the test list shows.
#include <cstdio>

#include "app/cp1251.h"
#include "app/main_dialog.h"
#include "archive/statistics.h"

namespace {

constexpr auto kMinutesFormat = CP1251("%1d мин");
constexpr auto kKilovoltsFormat = CP1251("%3d кВ");
constexpr auto kVoltageFormat = CP1251("%2d,%02d кВ");
constexpr auto kYes = CP1251("да");
constexpr auto kNo = CP1251("нет");

}  // namespace

bool CHIDtoZELTDlg::ShownTestNumber(std::uint16_t& number) {
    windowSystem.GetWindowText(controls[ctl::TestList], sharedText, sizeof sharedText);
    unsigned short shown = 0;
    if (std::sscanf(sharedText, "%5hu", &shown) != 1) return false;
    number = shown;
    return true;
}

void CHIDtoZELTDlg::ShowArchiveRecord() {
    auto& w = windowSystem;
    std::uint16_t number = 0;
    // Every caller selects an entry first; with none shown there is nothing
    // to look up.
    if (!ShownTestNumber(number)) return;

    // The first slot holding the number.  When none does (its slot has been
    // overwritten since it was listed), every field is emptied: another
    // test's data must never appear under this number.
    const ArchiveRecord* record = nullptr;
    for (const auto& slot : archive.slots) {
        if (slot.TestNumber() == number) {
            record = &slot;
            break;
        }
    }
    if (record == nullptr) {
        for (int index : {ctl::ArchivedCount, ctl::ArchivedInterval, ctl::ArchivedDelay,
                          ctl::ArchivedRate, ctl::ArchivedMaxVoltage, ctl::ArchivedFormula})
            w.SetWindowText(controls[index], "");
        for (int k = 0; k < int(report::MeasurementCount); ++k)
            w.SetWindowText(controls[ctl::Measurement0 + k], "");
        for (int index : {ctl::Mean, ctl::Error, ctl::Coefficient}) w.SetWindowText(controls[index], "");
        return;
    }
    const TestParameters p = record->Parameters();

    std::snprintf(sharedText, sizeof sharedText, "%1d", int(p.CountBits()) + 1);
    SetControlText(ctl::ArchivedCount);
    std::snprintf(sharedText, sizeof sharedText, kMinutesFormat.c_str(), int(p.IntervalMinutes()));
    SetControlText(ctl::ArchivedInterval);
    w.SetWindowText(controls[ctl::ArchivedDelay], p.Delay() ? kYes.c_str() : kNo.c_str());

    // The rate is shown with the caption of its radio button; indexes 6 and 7
    // have no button and show nothing.
    if (p.RateIndex() < unsigned(ctl::RateCount))
        w.GetWindowText(controls[ctl::Rate0 + int(p.RateIndex())], sharedText, sizeof sharedText);
    else
        sharedText[0] = '\0';
    SetControlText(ctl::ArchivedRate);

    std::snprintf(sharedText, sizeof sharedText, kKilovoltsFormat.c_str(), int(p.MaxVoltageKv()));
    SetControlText(ctl::ArchivedMaxVoltage);
    w.SetWindowText(controls[ctl::ArchivedFormula], p.FormulaNN1() ? "n( n-1 )" : "( n-1 )");

    std::array<std::uint16_t, report::MeasurementCount> values{};
    for (std::size_t k = 0; k < report::MeasurementCount; ++k) {
        values[k] = record->Measurement(k);
        if (values[k] == report::EmptyMarker)
            sharedText[0] = '\0';
        else
            std::snprintf(sharedText, sizeof sharedText, kVoltageFormat.c_str(),
                          int(values[k] / 100u), int(values[k] % 100u));
        SetControlText(ctl::Measurement0 + int(k));
    }

    const TestStatistics stats = ComputeStatistics(values, p.FormulaNN1());
    if (!stats.computed) {
        for (int index : {ctl::Mean, ctl::Error, ctl::Coefficient}) w.SetWindowText(controls[index], "");
        return;
    }
    std::snprintf(sharedText, sizeof sharedText, kVoltageFormat.c_str(), int(stats.mean / 100),
                  int(stats.mean % 100));
    SetControlText(ctl::Mean);
    std::snprintf(sharedText, sizeof sharedText, kVoltageFormat.c_str(), int(stats.error / 100),
                  int(stats.error % 100));
    SetControlText(ctl::Error);
    if (stats.coefficientDefined)
        std::snprintf(sharedText, sizeof sharedText, "%3d %%", int(stats.coefficient));
    else
        sharedText[0] = '\0';  // all measurements 0: the coefficient is 0/0
    SetControlText(ctl::Coefficient);
}
