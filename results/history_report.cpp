/*
 * Builds a printable HTML page with the test history of one object: its details, a trend chart in
 * SVG, a count of verdicts and a table of tests. ObjectHistoryHtml drives it all: it narrows the
 * tests with TestsInRange, then walks them once, collecting table rows, chart points and counts
 * before it writes the parts that need them. Dates are local and use the same whole-minute offset
 * as FieldsOf, so the filter, the axis and the table agree.
 */
#include "results/history_report.h"

#include <cstdio>

#include "lab/trend.h"
#include "results/columns.h"
#include "results/svg_parts.h"
#include "results/test_report.h"

namespace results {

namespace {

// The page carries its styles inside it. In print, 297 mm of paper less margins of 12 and 15 mm
// leaves the 270 mm of .sheet; on screen the same margins become padding, and border-box keeps the
// content width equal. The header group repeats the column heads on each printed page.
constexpr const char* kStyle = R"(
@page { size: A4 landscape; margin: 12mm 12mm 12mm 15mm; }
* { box-sizing: border-box; }
html, body { margin: 0; padding: 0; }
body { font-family: "DejaVu Sans", "Liberation Sans", Arial, sans-serif; font-size: 9.5pt; color: #000; }
.sheet { width: 270mm; margin: 0 auto; }
@media screen {
  body { background: #d8d8d8; }
  .sheet { background: #fff; width: 297mm; min-height: 210mm; padding: 12mm 12mm 12mm 15mm;
           margin: 8mm auto; box-shadow: 0 1mm 4mm rgba(0, 0, 0, 0.35); }
}
h1 { font-size: 14pt; text-align: center; margin: 0 0 4mm 0; overflow-wrap: anywhere; }
h2 { font-size: 11pt; margin: 4mm 0 1.5mm 0; }
table { width: 100%; border-collapse: collapse; table-layout: fixed; }
th, td { border: 0.3mm solid #000; padding: 0.8mm 1.2mm; text-align: left; vertical-align: top;
         overflow-wrap: anywhere; word-break: break-word; }
th { font-weight: normal; background: #f0f0f0; }
.object { width: 160mm; }
.object th { width: 45mm; }
.tests th, .tests td { font-size: 8.5pt; }
.tests th { overflow-wrap: normal; word-break: normal; vertical-align: bottom; }
.tests thead { display: table-header-group; }
.tests tr { break-inside: avoid; }
.trend { display: block; width: 100%; height: auto; }
.legend { font-size: 8.5pt; margin: 0.5mm 0 0 0; }
.summary { margin-top: 3mm; font-weight: bold; }
)";

const std::string kDash = "—";

// `html` goes in as it is, so the caller must have escaped it; an empty value shows as a dash.
std::string Row(const char* label, const std::string& html) {
    return std::string("<tr><th>") + label + "</th><td>" + (html.empty() ? kDash : html) + "</td></tr>\n";
}

std::string DateText(const CivilDate& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", d.day, d.month, d.year);
    return text;
}

std::optional<CivilDate> LocalDate(std::int64_t unixSeconds, const UtcOffset& utcOffset) {
    const std::int64_t offsetMinutes = utcOffset ? utcOffset(unixSeconds) / 60 : 0;
    CivilTime c;
    if (!ToCivil(LocalSeconds(unixSeconds, offsetMinutes * 60), c)) return std::nullopt;
    return CivilDate{c.year, c.month, c.day};
}

// Without a norm the text is empty and Row shows a dash. A minimum of 4500 with a limit of 20
// reads "среднее не менее 45,00 кВ, коэфф. вариации не более 20 %".
std::string NormText(const std::optional<lab::Norm>& norm) {
    if (!norm) return {};
    std::string text = "среднее не менее " + Kilovolts(norm->minMeanHundredths) + " кВ";
    if (norm->maxCoefficientPercent)
        text += ", коэфф. вариации не более " + std::to_string(*norm->maxCoefficientPercent) + " %";
    return text;
}

std::string RangeText(const HistoryRange& range) {
    if (!range.from && !range.to) return "все испытания";
    std::string text;
    if (range.from) text += "с " + DateText(*range.from);
    // The space is added only after a start date, so a range with an end alone begins with "по".
    if (range.to) text += std::string(text.empty() ? "" : " ") + "по " + DateText(*range.to);
    return text;
}

using svg::AxisKilovolts;
using svg::Line;
using svg::N;
using svg::Text;

// The chart in its own units (1 unit = 0.25 mm at the landscape page's width).
constexpr int kWidth = 1080, kHeight = 250;
constexpr lab::PlotArea kPlot{64, 20, 1060, 210};

// A point as its verdict marks it, told apart in black and white too: a
// filled circle conforms, a cross does not, a hollow circle is not judged.
std::string Marker(const lab::PlottedPoint& p) {
    // The unjudged mark is drawn after the switch, so a value that matches no case also gets a
    // mark and every path returns.
    switch (p.verdict) {
    case lab::Conformity::Conforms:
        return "<circle class=\"conforms\" cx=\"" + N(p.x) + "\" cy=\"" + N(p.y) + "\" r=\"6\" fill=\"#1a7f37\"/>\n";
    case lab::Conformity::DoesNotConform:
        // Two diagonals, each 12 units across and starting 6 units off the centre, so the cross is
        // centred on the point.
        return "<path class=\"fails\" d=\"M" + N(p.x - 6) + " " + N(p.y - 6) + " l12 12 M" + N(p.x - 6) + " " +
               N(p.y + 6) + " l12 -12\" stroke=\"#c00000\" stroke-width=\"3\"/>\n";
    case lab::Conformity::NotJudged: break;
    }
    return "<circle class=\"unjudged\" cx=\"" + N(p.x) + "\" cy=\"" + N(p.y) +
           "\" r=\"5\" fill=\"#fff\" stroke=\"#000\" stroke-width=\"1.5\"/>\n";
}

// SVG paints in document order, so the grid comes first, then the norm and the connecting line,
// and the markers last, on top of all. Without points the axis unit is still drawn and the dates
// are left out.
std::string TrendSvg(const std::vector<lab::TrendPoint>& points, const std::optional<lab::Norm>& norm,
                     const UtcOffset& utcOffset) {
    std::optional<std::int32_t> normMean;
    if (norm) normMean = norm->minMeanHundredths;
    const lab::TrendLayout layout = lab::LayOutTrend(points, normMean, kPlot);
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"trend\" viewBox=\"0 0 " + N(kWidth) + " " +
                      N(kHeight) +
                      "\" font-family=\"DejaVu Sans, Liberation Sans, Arial, sans-serif\" font-size=\"13\" "
                      "role=\"img\" aria-label=\"Среднее пробивное напряжение по испытаниям\">\n";
    const lab::TrendScale& scale = layout.scale;
    // The step is tested too, since a step of zero would never reach the upper end.
    for (std::int32_t v = scale.low; scale.step > 0 && v <= scale.high; v += scale.step) {
        const int y = lab::RowOf(v, scale, kPlot);
        svg += Line(kPlot.left, y, kPlot.right - 1, y, "stroke=\"#c8c8c8\" stroke-width=\"1\"");
        svg += Text(kPlot.left - 6, y + 4, "end", AxisKilovolts(v));
    }
    svg += Text(kPlot.left - 6, 12, "end", "кВ");
    if (layout.normY)
        svg += Line(kPlot.left, *layout.normY, kPlot.right - 1, *layout.normY,
                    "class=\"norm\" stroke=\"#c00000\" stroke-width=\"2\" stroke-dasharray=\"8 5\"");
    // A line needs two points; a single test shows as its marker alone.
    if (layout.points.size() > 1) {
        svg += "<polyline fill=\"none\" stroke=\"#7a9cc6\" stroke-width=\"1.5\" points=\"";
        for (const lab::PlottedPoint& p : layout.points) svg += N(p.x) + "," + N(p.y) + " ";
        svg += "\"/>\n";
    }
    for (const lab::PlottedPoint& p : layout.points) svg += Marker(p);
    if (!layout.points.empty()) {
        const auto first = LocalDate(layout.firstTime, utcOffset), last = LocalDate(layout.lastTime, utcOffset);
        const int y = kHeight - 14;
        if (first) svg += Text(kPlot.left, y, "start", DateText(*first));
        // A series within one day gets one label instead of the same date twice.
        if (last && (!first || DateText(*last) != DateText(*first)))
            svg += Text(kPlot.right, y, "end", DateText(*last));
    }
    svg += "</svg>\n";
    return svg;
}

std::string VoltageClassText(const std::optional<std::int32_t>& tenths) {
    if (!tenths) return {};
    const std::int32_t t = *tenths;
    const std::string whole = std::to_string(t / 10);
    // A whole number loses its decimal: 350 gives "35 кВ", 65 gives "6,5 кВ".
    return (t % 10 == 0 ? whole : Celsius(t)) + " кВ";  // the same one-decimal text as a temperature
}

}  // namespace

// Takes only ten characters shaped like 01.05.2024: spaces, signs and one-digit days are refused,
// so a part never exceeds 9999 and cannot overflow.
std::optional<CivilDate> ParseCivilDate(std::string_view text) {
    if (text.size() != 10 || text[2] != '.' || text[5] != '.') return std::nullopt;
    int parts[3] = {0, 0, 0};
    const std::size_t starts[3] = {0, 3, 6}, lengths[3] = {2, 2, 4};
    for (int k = 0; k < 3; ++k)
        for (std::size_t i = starts[k]; i < starts[k] + lengths[k]; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            parts[k] = parts[k] * 10 + (text[i] - '0');
        }
    const CivilDate d{parts[2], parts[1], parts[0]};
    // The month must be checked before it is used as an index into `days`.
    if (d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1) return std::nullopt;
    // 2024 and 2000 are leap years, 1900 is not, so 29.02.1900 is refused.
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    const int days[12] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d.day > days[d.month - 1]) return std::nullopt;
    return d;
}

std::vector<JournalEntry> TestsInRange(const std::vector<JournalEntry>& entries, const HistoryRange& range,
                                       const UtcOffset& utcOffset) {
    std::vector<JournalEntry> kept;
    for (const JournalEntry& entry : entries) {
        // Both ends belong to the range. With no limits every test stays, even one whose date
        // cannot be worked out; with a limit such a test is dropped, as it cannot be placed.
        if (range.from || range.to) {
            const std::optional<CivilDate> date = LocalDate(entry.firstSeen, utcOffset);
            if (!date || (range.from && *date < *range.from) || (range.to && *date > *range.to)) continue;
        }
        kept.push_back(entry);
    }
    return kept;
}

std::string ObjectHistoryHtml(const lab::LabObject& object, const std::vector<JournalEntry>& tests,
                              const HistoryRange& range, const UtcOffset& utcOffset) {
    const std::string name = HtmlText(SafeText(object.name));
    // The heading cut as the test report cuts names; the table below holds it whole.
    const std::string heading = HtmlText(CutToCodePoints(SafeText(object.name), kTestReportNameCodePoints));
    std::string h;
    h += "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n";
    h += "<title>История объекта " + heading + "</title>\n";
    h += "<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n<div class=\"sheet\">\n";
    h += "<h1>История испытаний объекта «" + heading + "»</h1>\n";

    h += "<table class=\"object\">\n";
    h += Row("Объект", name);
    h += Row("Вид", HtmlText(SafeText(object.kind)));
    h += Row("Место", HtmlText(SafeText(object.place)));
    h += Row("Заводской номер", HtmlText(SafeText(object.serial)));
    h += Row("Класс напряжения", VoltageClassText(object.voltageClassTenthsKv));
    h += Row("Норма", NormText(object.norm));
    h += Row("Период", RangeText(range));
    h += "</table>\n";

    std::vector<lab::TrendPoint> points;
    int conforming = 0, failing = 0;
    std::string rows;
    const std::vector<JournalEntry> shown = TestsInRange(tests, range, utcOffset);
    // Copied, because the entry's norm is replaced below while `shown` stays as it is.
    for (JournalEntry entry : shown) {
        // The object's norm as the page states it, over the method's.
        entry.lab.objectNorm = object.norm;
        const TestFields f = FieldsOf(entry, utcOffset);
        conforming += f.verdict.conformity == lab::Conformity::Conforms;
        failing += f.verdict.conformity == lab::Conformity::DoesNotConform;
        // A test without a mean has nothing to plot, but it keeps its table row and is counted.
        if (f.statistics.computed) points.push_back({entry.firstSeen, f.statistics.mean, f.verdict.conformity});
        rows += "<tr>";
        for (const Column& column : Columns()) {
            // The same flag picks the head cells below, so head and body have the same columns in
            // the same order.
            if (!column.history) continue;
            const std::string cell = HtmlText(ReportText(column, f));
            rows += "<td>" + (cell.empty() ? kDash : cell) + "</td>";
        }
        rows += "</tr>\n";
    }

    h += "<h2>Среднее пробивное напряжение</h2>\n";
    h += TrendSvg(points, object.norm, utcOffset);
    h += std::string("<p class=\"legend\">● соответствует, ✕ не соответствует, ○ без заключения") +
         (object.norm ? "; пунктир — норма" : "") + ".</p>\n";
    // What neither conforms nor fails is counted as without a conclusion: 5 tests with 3
    // conforming and 1 failing leave 1.
    h += "<p class=\"summary\">Испытаний: " + std::to_string(shown.size()) + "; соответствует норме: " +
         std::to_string(conforming) + "; не соответствует: " + std::to_string(failing) + "; без заключения: " +
         std::to_string(int(shown.size()) - conforming - failing) + ".</p>\n";

    h += "<h2>Испытания</h2>\n<table class=\"tests\">\n<thead><tr>";
    for (const Column& column : Columns())
        if (column.history) h += std::string("<th>") + column.name + "</th>";
    h += "</tr></thead>\n<tbody>\n" + rows + "</tbody>\n</table>\n";
    h += "</div>\n</body>\n</html>\n";
    return h;
}

}  // namespace results
