#include "results/test_report.h"

#include <cstdio>

namespace results {

namespace {

// Print: A4 with its margins, nothing outside the page.  Screen: the same
// sheet on a grey desk.  Long words wrap anywhere so no text widens the page.
constexpr const char* kStyle = R"(
@page { size: A4; margin: 15mm 15mm 15mm 20mm; }
* { box-sizing: border-box; }
html, body { margin: 0; padding: 0; }
body { font-family: "DejaVu Sans", "Liberation Sans", Arial, sans-serif; font-size: 10.5pt; color: #000; }
.sheet { width: 175mm; margin: 0 auto; }
@media screen {
  body { background: #d8d8d8; }
  .sheet { background: #fff; width: 210mm; min-height: 297mm; padding: 15mm 15mm 15mm 20mm;
           margin: 8mm auto; box-shadow: 0 1mm 4mm rgba(0, 0, 0, 0.35); }
}
h1 { font-size: 15pt; text-align: center; margin: 0 0 1mm 0; }
.apparatus { text-align: center; margin: 0 0 6mm 0; }
h2 { font-size: 11.5pt; margin: 5mm 0 2mm 0; }
table { width: 100%; border-collapse: collapse; table-layout: fixed; }
th, td { border: 0.3mm solid #000; padding: 1.2mm 2mm; text-align: left; vertical-align: top;
         overflow-wrap: anywhere; word-break: break-word; }
th { font-weight: normal; width: 62mm; background: #f0f0f0; }
.values td, .values th { text-align: center; width: auto; }
.long { max-height: 38mm; overflow: hidden; }
.verdict { margin-top: 5mm; font-weight: bold; }
.signature { margin-top: 14mm; }
.signature td { border: none; padding: 0; vertical-align: bottom; }
.line { border-bottom: 0.3mm solid #000 !important; height: 8mm; }
.caption td { font-size: 8pt; text-align: center; padding-top: 0.5mm; }
)";

std::string Row(const char* label, const std::string& html) {
    return std::string("<tr><th>") + label + "</th><td>" + html + "</td></tr>\n";
}

std::string Kv(std::int32_t hundredths) { return Kilovolts(hundredths) + " кВ"; }

}  // namespace

std::string HtmlText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            case '\t': case '\r': case '\n': out += ' '; break;
            default:
                if (b < 0x20 || b == 0x7F) out += "\xEF\xBF\xBD";
                else out += c;
        }
    }
    return out;
}

std::string TestReportFileName(std::uint16_t testNumber) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%05u", unsigned(testNumber));
    return std::string("Протокол ") + digits + ".html";
}

std::string TestReportHtml(const JournalEntry& entry, const TestReportOptions& options) {
    const TestFields f = FieldsOf(entry, options.utcOffset);
    const TestStatistics& s = f.statistics;
    const std::string dash = "—";

    const std::string apparatus = HtmlText(f.apparatus);

    std::string h;
    h += "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n";
    h += "<title>Протокол испытания № " + f.number5 + "</title>\n";
    h += "<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n<div class=\"sheet\">\n";
    h += "<h1>Протокол испытания № " + f.number5 + "</h1>\n";
    h += "<p class=\"apparatus\">Аппарат: " + (apparatus.empty() ? dash : apparatus) + "</p>\n";

    h += "<table>\n";
    // A test downloaded from the archive was run some time before the
    // program first saw it; only a test seen running has its own time.
    h += Row(entry.seenFrom == FirstSeenFrom::Running ? "Дата и время испытания"
                                                       : "Дата и время загрузки из архива",
             f.dateTime.empty() ? dash : f.dateTime);
    const std::string sample = HtmlText(CutToCodePoints(f.sample, kTestReportSampleCodePoints));
    const std::string note = HtmlText(CutToCodePoints(f.note, kTestReportNoteCodePoints));
    h += Row("Образец", "<div class=\"long\">" + (sample.empty() ? dash : sample) + "</div>");
    h += Row("Примечание", "<div class=\"long\">" + (note.empty() ? dash : note) + "</div>");
    h += "</table>\n";

    h += "<h2>Параметры испытания</h2>\n<table>\n";
    h += Row("Количество измерений", std::to_string(f.count));
    h += Row("Между измерениями", std::to_string(f.intervalMinutes) + " мин");
    h += Row("Задержка перед испыт.", YesNo(f.delay));
    h += Row("Скорость нарастания", f.rate.empty() ? dash : HtmlText(f.rate));
    h += Row("Максимальное напряжение", std::to_string(f.maxVoltageKv) + " кВ");
    h += Row("Формула ср. кв. ошибки", FormulaText(f.formulaNN1));
    h += "</table>\n";

    h += "<h2>Пробивное напряжение</h2>\n<table class=\"values\">\n<tr>";
    for (std::size_t k = 0; k < f.measurements.size(); ++k)
        h += "<th>Измерение " + std::to_string(k + 1) + "</th>";
    h += "</tr>\n<tr>";
    for (const auto& m : f.measurements) h += "<td>" + (m ? Kv(*m) : dash) + "</td>";
    h += "</tr>\n</table>\n";

    h += "<h2>Результат</h2>\n<table>\n";
    h += Row("Среднее значение", s.computed ? Kv(s.mean) : dash);
    h += Row("Ср. кв. ошибка", s.computed ? Kv(s.error) : dash);
    h += Row("Коэфф. вариации",
             s.computed && s.coefficientDefined ? std::to_string(s.coefficient) + " %" : dash);
    h += "</table>\n";

    if (options.norm) {
        h += "<p class=\"verdict\">Норма: среднее значение не менее " + Kv(*options.norm) + " — ";
        // Without a mean (fewer than two measurements) there is nothing to judge.
        if (!s.computed) h += "не определено (меньше двух измерений)";
        else h += s.mean >= *options.norm ? "соответствует" : "не соответствует";
        h += "</p>\n";
    }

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
