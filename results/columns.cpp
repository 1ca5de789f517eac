/*
 * One table describes each value of a test once: its column name and cell text, its JSON form
 * where the row has one, and its place, label and text in the report. The functions in a row take
 * the same TestFields and return finished text, keeping no state between calls. An absent value
 * becomes an empty text in cells and null in JSON. Columns hands out the table, and ReportText
 * picks a row's report text, falling back to its cell.
 */
#include "results/columns.h"

#include "lab/lab_texts.h"
#include "results/export.h"

namespace results {

namespace {

using F = const TestFields&;

// The value is built before the call even when it is then discarded, so callers must pass an
// expression that is valid without the value; hence value_or(0) on the optionals.
std::string Or(bool present, std::string value) { return present ? std::move(value) : std::string(); }
// An empty text becomes a bare null, so a reader of the JSON sees no value instead of an empty
// string.
std::string JsonOrNull(const std::string& text) { return text.empty() ? "null" : JsonString(text); }
// Here the missing value is a null pointer; an empty but non-null text would still be written as a
// string.
std::string OrNull(const char* text) { return text ? JsonString(text) : "null"; }
// Used by the report functions only: cells and JSON carry the full text, while the report limits
// its length.
std::string Cut(const std::string& text, std::size_t codePoints) { return CutToCodePoints(text, codePoints); }

// The index is a template argument, so each measurement gets a function of its own that needs
// nothing but the fields, as the other rows' functions do.
template <std::size_t k>
std::string MeasurementCell(F f) {
    return Or(f.measurements[k].has_value(), Kilovolts(f.measurements[k].value_or(0)));
}
// The unit is added inside the value passed to Or, so a measurement not taken gives an empty text
// and not a lone unit.
template <std::size_t k>
std::string MeasurementReport(F f) {
    return Or(f.measurements[k].has_value(), Kilovolts(f.measurements[k].value_or(0)) + " кВ");
}
// k counts from 0 while the names and labels count from 1: MeasurementColumn<0> goes with
// "Измерение 1". Both JSON members stay null for these rows.
template <std::size_t k>
constexpr Column MeasurementColumn(const char* name, const char* label) {
    return {name, CellKind::Figure, MeasurementCell<k>, nullptr, nullptr, ReportPart::Measurements, label,
            MeasurementReport<k>, false};
}

// Conformity without a text comes back as a null pointer, which must not reach the std::string
// constructor; it becomes an empty cell.
std::string Conclusion(F f) {
    const char* text = lab::ConformityText(f.verdict.conformity);
    return text ? text : "";
}

// Rows are filled by position, so a change to the order of Column's members must be made in every
// row and in MeasurementColumn. Where a column name already states the unit, the cell holds the
// bare figure and the report function adds the unit: an interval of 5 is "5" in the cell and "5
// мин" in the report. A null report function means that the cell's text serves both.
const Column kColumns[] = {
    {"Испытание №", CellKind::Figure, [](F f) { return f.number5; }, nullptr, nullptr, ReportPart::None, nullptr, nullptr, true},
    {"Аппарат", CellKind::Text, [](F f) { return f.apparatus; }, nullptr, nullptr, ReportPart::None, nullptr, nullptr, false},
    {"Дата и время", CellKind::Figure, [](F f) { return f.dateTime; }, nullptr, nullptr, ReportPart::None, nullptr,
     nullptr, true},
    {"Образец", CellKind::Text, [](F f) { return f.sample; }, nullptr, nullptr, ReportPart::Test, "Образец",
     [](F f) { return Cut(f.sample, kTestReportSampleCodePoints); }, false},
    {"Примечание", CellKind::Text, [](F f) { return f.note; }, nullptr, nullptr, ReportPart::Test, "Примечание",
     [](F f) { return Cut(f.note, kTestReportNoteCodePoints); }, false},
    {"Количество измерений", CellKind::Figure, [](F f) { return std::to_string(f.count); }, nullptr, nullptr,
     ReportPart::Parameters, "Количество измерений", nullptr, false},
    {"Между измерениями, мин", CellKind::Figure, [](F f) { return std::to_string(f.intervalMinutes); }, nullptr,
     nullptr, ReportPart::Parameters, "Между измерениями",
     [](F f) { return std::to_string(f.intervalMinutes) + " мин"; }, false},
    {"Задержка перед испыт.", CellKind::Text, [](F f) { return std::string(YesNo(f.delay)); }, nullptr, nullptr,
     ReportPart::Parameters, "Задержка перед испыт.", nullptr, false},
    {"Скорость нарастания", CellKind::Text, [](F f) { return f.rate; }, nullptr, nullptr, ReportPart::Parameters,
     "Скорость нарастания", nullptr, false},
    {"Максимальное напряжение, кВ", CellKind::Figure, [](F f) { return std::to_string(f.maxVoltageKv); }, nullptr,
     nullptr, ReportPart::Parameters, "Максимальное напряжение",
     [](F f) { return std::to_string(f.maxVoltageKv) + " кВ"; }, false},
    {"Формула ср. кв. ошибки", CellKind::Text, [](F f) { return std::string(FormulaText(f.formulaNN1)); }, nullptr,
     nullptr, ReportPart::Parameters, "Формула ср. кв. ошибки", nullptr, false},
    MeasurementColumn<0>("Измерение 1, кВ", "Измерение 1"),
    MeasurementColumn<1>("Измерение 2, кВ", "Измерение 2"),
    MeasurementColumn<2>("Измерение 3, кВ", "Измерение 3"),
    MeasurementColumn<3>("Измерение 4, кВ", "Измерение 4"),
    MeasurementColumn<4>("Измерение 5, кВ", "Измерение 5"),
    MeasurementColumn<5>("Измерение 6, кВ", "Измерение 6"),
    {"Среднее значение, кВ", CellKind::Figure, [](F f) { return Or(f.statistics.computed, Kilovolts(f.statistics.mean)); },
     nullptr, nullptr, ReportPart::Result, "Среднее значение",
     [](F f) { return Or(f.statistics.computed, Kilovolts(f.statistics.mean) + " кВ"); }, true},
    {"Ср. кв. ошибка, кВ", CellKind::Figure,
     [](F f) { return Or(f.statistics.computed, Kilovolts(f.statistics.error)); }, nullptr, nullptr, ReportPart::Result,
     "Ср. кв. ошибка", [](F f) { return Or(f.statistics.computed, Kilovolts(f.statistics.error) + " кВ"); }, false},
    {"Коэфф. вариации, %", CellKind::Figure,
     [](F f) {
         // The coefficient needs a second condition: statistics can be computed while it is
         // undefined, and then the mean and the error are shown but this cell stays empty.
         return Or(f.statistics.computed && f.statistics.coefficientDefined, std::to_string(f.statistics.coefficient));
     },
     nullptr, nullptr, ReportPart::Result, "Коэфф. вариации",
     [](F f) {
         return Or(f.statistics.computed && f.statistics.coefficientDefined,
                   std::to_string(f.statistics.coefficient) + " %");
     }, true},

    // The lab's part of the test.
    {kObjectColumnName, CellKind::Text, [](F f) { return f.object; }, "object", [](F f) { return JsonOrNull(f.object); },
     ReportPart::Lab, "Объект", [](F f) { return Cut(f.object, kTestReportNameCodePoints); }, false},
    {kMethodColumnName, CellKind::Text, [](F f) { return f.method; }, "method", [](F f) { return JsonOrNull(f.method); },
     ReportPart::Lab, "Методика", [](F f) { return Cut(f.method, kTestReportNameCodePoints); }, true},
    {kOperatorColumnName, CellKind::Text, [](F f) { return f.operatorName; }, "operator",
     [](F f) { return JsonOrNull(f.operatorName); }, ReportPart::Lab, "Оператор",
     [](F f) { return Cut(f.operatorName, kTestReportNameCodePoints); }, true},
    {kTemperatureColumnName, CellKind::Figure,
     [](F f) { return Or(f.temperatureTenths.has_value(), Celsius(f.temperatureTenths.value_or(0))); },
     "temperatureC",
     [](F f) {
         // Tests whether a temperature is present, not its value, so 0 tenths is written as a
         // number and only a missing one as null.
         return f.temperatureTenths ? CelsiusNumber(*f.temperatureTenths) : std::string("null");
     },
     ReportPart::Lab, "Температура",
     [](F f) { return Or(f.temperatureTenths.has_value(), Celsius(f.temperatureTenths.value_or(0)) + " °C"); }, true},
    {kConclusionColumnName, CellKind::Text, Conclusion, "verdict",
     [](F f) { return OrNull(lab::ConformityText(f.verdict.conformity)); }, ReportPart::Lab, "Заключение",
     [](F f) {
         // A norm applies but there is no mean to judge by.
         if (f.verdict.norm && !f.statistics.computed) return std::string("не определено (меньше двух измерений)");
         // With a mean, or without a norm, the report says the same as the cell. The special
         // wording above belongs to the report alone; the cell and the JSON go by the conformity
         // only.
         return Conclusion(f);
     }, true},
    {kValidityColumnName, CellKind::Text,
     [](F f) {
         // A null text is turned into an empty one here too, before a std::string is made of it.
         const char* text = lab::ValidityText(f.verdict.validity);
         return std::string(text ? text : "");
     },
     "valid",
     [](F f) {
         // Three states map to bare JSON words: true, false, and null for a series not judged.
         // NotJudged leaves the switch and takes the return below it, so the function ends with a
         // value on every path.
         switch (f.verdict.validity) {
         case lab::Validity::Valid: return std::string("true");
         case lab::Validity::Invalid: return std::string("false");
         case lab::Validity::NotJudged: break;
         }
         return std::string("null");
     },
     ReportPart::Lab, "Достоверность", nullptr, true},
};

}  // namespace

// The span refers to a table that lives as long as the program, so callers may keep it; its order
// is the order of the rows above.
std::span<const Column> Columns() { return kColumns; }

// The cell is called without a check, so each row must have one; the report function may be null,
// as for "Скорость нарастания".
std::string ReportText(const Column& column, const TestFields& f) {
    return column.report ? column.report(f) : column.cell(f);
}

}  // namespace results
