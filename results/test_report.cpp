/*
 * Builds the printable test report of one journal entry as a single HTML page with its style and
 * chart inline. FieldsOf first turns the entry into texts, statistics and a verdict; the page is
 * then appended from top to bottom. Most rows come from the shared column list, where each column
 * names its section and label, so a section is just a filter over that list. Texts of the test
 * pass through HtmlText in ReportCell, while Row and the chart insert what they get as it is.
 */
#include "results/test_report.h"

#include <cstdio>

#include "results/measurement_chart.h"

namespace results {

namespace {

// Print: A4 with its margins, nothing outside the page.  Screen: the same
// sheet on a grey desk.  Long words wrap anywhere so no text widens the page;
// the parameters and the lab's part stand side by side so that the chart
// and the signatures fit on the one page.
constexpr const char* kStyle = R"(
@page { size: A4; margin: 12mm 15mm 12mm 20mm; }
* { box-sizing: border-box; }
html, body { margin: 0; padding: 0; }
body { font-family: "DejaVu Sans", "Liberation Sans", Arial, sans-serif; font-size: 10pt; color: #000; }
.sheet { width: 175mm; margin: 0 auto; }
@media screen {
  body { background: #d8d8d8; }
  .sheet { background: #fff; width: 210mm; min-height: 297mm; padding: 12mm 15mm 12mm 20mm;
           margin: 8mm auto; box-shadow: 0 1mm 4mm rgba(0, 0, 0, 0.35); }
}
h1 { font-size: 14pt; text-align: center; margin: 0 0 1mm 0; }
.apparatus { text-align: center; margin: 0 0 4mm 0; }
h2 { font-size: 11pt; margin: 4mm 0 1.5mm 0; }
table { width: 100%; border-collapse: collapse; table-layout: fixed; }
th, td { border: 0.3mm solid #000; padding: 1mm 1.6mm; text-align: left; vertical-align: top;
         overflow-wrap: anywhere; word-break: break-word; }
th { font-weight: normal; width: 52mm; background: #f0f0f0; }
.pair { display: flex; gap: 5mm; }
.pair > div { flex: 1 1 0; min-width: 0; }
.params th { width: 47mm; }
.lab th { width: 32mm; }
.values td, .values th { text-align: center; width: auto; }
.long { max-height: 22mm; overflow: hidden; }
.name { max-height: 9mm; overflow: hidden; display: -webkit-box; -webkit-line-clamp: 2; -webkit-box-orient: vertical; }
.chart { display: block; width: 100%; height: auto; margin-top: 2mm; }
.legend { font-size: 8.5pt; margin: 0.5mm 0 0 0; }
.signature { margin-top: 9mm; }
.signature td { border: none; padding: 0; vertical-align: bottom; }
.line { border-bottom: 0.3mm solid #000 !important; height: 8mm; }
.caption td { font-size: 8pt; text-align: center; padding-top: 0.5mm; }
)";

const std::string kDash = "—";

// Both arguments go in unescaped: `html` may hold markup such as the box div, so a caller must
// escape any plain text first.
std::string Row(const std::string& label, const std::string& html) {
    return "<tr><th>" + label + "</th><td>" + html + "</td></tr>\n";
}

std::string Kv(std::int32_t hundredths) { return Kilovolts(hundredths) + " кВ"; }

// The report's text of a column, escaped; a dash for nothing.
std::string ReportCell(const Column& column, const TestFields& f) {
    // Emptiness is judged after the conversion, so a column without text still fills its cell and
    // the table keeps its shape.
    const std::string text = HtmlText(ReportText(column, f));
    return text.empty() ? kDash : text;
}

// The rows of one section, in the order of the columns; `box` wraps each
// cell in a div of that class (a height limit for texts of any length).
std::string Rows(ReportPart part, const TestFields& f, const char* box = nullptr) {
    std::string rows;
    for (const Column& column : Columns()) {
        if (column.reportPart != part) continue;
        const std::string cell = ReportCell(column, f);
        rows += Row(column.reportLabel,
                    box ? std::string("<div class=\"") + box + "\">" + cell + "</div>" : cell);
    }
    return rows;
}

// The norm as the lab's part states it, with where it comes from.
std::string NormText(const JournalEntry& entry, const std::optional<lab::Norm>& norm) {
    if (!norm) return kDash;
    // For a norm of 5000 with a coefficient of 20 the text reads "среднее не менее 50,00 кВ,
    // коэфф. вариации не более 20 %", followed by its source.
    std::string text = "среднее не менее " + Kv(norm->minMeanHundredths);
    if (norm->maxCoefficientPercent)
        text += ", коэфф. вариации не более " + std::to_string(*norm->maxCoefficientPercent) + " %";
    // The object's norm is asked about first, so an entry that has both is labelled with the
    // object's. The last case is left for a norm that neither the object nor the method supplied,
    // such as one typed in the options.
    if (entry.lab.objectNorm) text += " (норма объекта)";
    else if (entry.lab.methodNorm) text += " (норма методики)";
    else text += " (указана для протокола)";
    return text;
}

}  // namespace

// Works byte by byte, which suits UTF-8: the characters replaced are all ASCII, and no byte of a
// multi-byte character is below 0x80. "a<b" becomes "a&lt;b". Quotes are replaced as well, so the
// result also fits inside a quoted attribute.
std::string HtmlText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        // Where char is signed, the bytes of Cyrillic letters are negative and would pass the `<
        // 0x20` test below; the unsigned value prevents that.
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            case '\t': case '\r': case '\n': out += ' '; break;
            default:
                // Other control characters become U+FFFD, written here as its three UTF-8 bytes,
                // so the reader sees that something stood there.
                if (b < 0x20 || b == 0x7F) out += "\xEF\xBF\xBD";
                else out += c;
        }
    }
    return out;
}

// Padded to five digits so that names sort by number: 7 gives "Протокол 00007.html". The largest
// 16-bit number, 65535, also has five digits, so the buffer of 8 holds it with its final zero.
std::string TestReportFileName(std::uint16_t testNumber) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%05u", unsigned(testNumber));
    return std::string("Протокол ") + digits + ".html";
}

std::string TestReportHtml(const JournalEntry& entry, const TestReportOptions& options) {
    // A norm given in the options sets only the least mean; it carries no limit for the
    // coefficient of variation. It is handed to FieldsOf, so the verdict and the norm shown below
    // come from one place.
    std::optional<lab::Norm> typed;
    if (options.norm) typed = lab::Norm{*options.norm, std::nullopt};
    const TestFields f = FieldsOf(entry, options.utcOffset, typed);
    const TestStatistics& s = f.statistics;
    const std::string apparatus = HtmlText(f.apparatus);

    std::string h;
    h += "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n";
    h += "<title>Протокол испытания № " + f.number5 + "</title>\n";
    h += "<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n<div class=\"sheet\">\n";
    h += "<h1>Протокол испытания № " + f.number5 + "</h1>\n";
    h += "<p class=\"apparatus\">Аппарат: " + (apparatus.empty() ? kDash : apparatus) + "</p>\n";

    h += "<table>\n";
    // A test downloaded from the archive was run some time before the
    // program first saw it; only a test seen running has its own time.
    h += Row(entry.seenFrom == FirstSeenFrom::Running ? "Дата и время испытания"
                                                       : "Дата и время загрузки из архива",
             f.dateTime.empty() ? kDash : f.dateTime);
    // The "long" box cuts a text off at 22 mm when shown, so one lengthy field cannot push the
    // rest off the page; the full text is still in the HTML.
    h += Rows(ReportPart::Test, f, "long");
    h += "</table>\n";

    h += "<div class=\"pair\">\n<div class=\"params\">\n<h2>Параметры испытания</h2>\n<table>\n" + Rows(ReportPart::Parameters, f) +
         "</table>\n<h2>Результат</h2>\n<table>\n" + Rows(ReportPart::Result, f) + "</table>\n</div>\n";
    // The "name" box holds each of these texts to two lines. The norm has no column of its own and
    // is added as a last row.
    h += "<div class=\"lab\">\n<h2>Объект и заключение</h2>\n<table>\n" + Rows(ReportPart::Lab, f, "name") +
         Row("Норма", NormText(entry, f.verdict.norm)) + "</table>\n</div>\n</div>\n";

    h += "<h2>Пробивное напряжение</h2>\n<table class=\"values\">\n<tr>";
    // One pass fills both rows: headings go straight to the page and values wait here until the
    // heading row is closed, so each value stands under its own heading.
    std::string values;
    for (const Column& column : Columns()) {
        if (column.reportPart != ReportPart::Measurements) continue;
        h += std::string("<th>") + column.reportLabel + "</th>";
        values += "<td>" + ReportCell(column, f) + "</td>";
    }
    h += "</tr>\n<tr>" + values + "</tr>\n</table>\n";
    // Taken from the verdict, not from the options, so the dashed line shows the same norm as the
    // "Норма" row.
    std::optional<std::int32_t> normMean;
    if (f.verdict.norm) normMean = f.verdict.norm->minMeanHundredths;
    // The mean is passed only when it was computed; otherwise the chart would draw a line at a
    // value that means nothing.
    const std::string chart =
        MeasurementChartSvg(f.measurements, s.computed ? std::optional<std::int32_t>(s.mean) : std::nullopt, normMean);
    if (!chart.empty()) {
        h += chart;
        // The norm is mentioned only when there is one, matching the chart, which draws the dashed
        // line under the same condition.
        h += std::string("<p class=\"legend\">Столбцы — измерения, сплошная линия — среднее значение") +
             (normMean ? ", пунктир — норма" : "") + ".</p>\n";
    }

    // Blank lines to be filled in by hand on the printed sheet: signature, name and date.
    h += "<table class=\"signature\">\n"
         "<tr><td style=\"width:38mm\">Испытание провёл</td><td class=\"line\"></td>"
         "<td style=\"width:6mm\"></td><td class=\"line\" style=\"width:45mm\"></td></tr>\n"
         "<tr class=\"caption\"><td></td><td>подпись</td><td></td><td>фамилия, инициалы</td></tr>\n"
         "<tr><td style=\"padding-top:6mm\">Дата</td><td class=\"line\"></td><td></td><td></td></tr>\n"
         "</table>\n";
    h += "</div>\n</body>\n</html>\n";
    return h;
}

}  // namespace results
