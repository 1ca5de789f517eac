// The lab's part of the exports and the test report: which norm a test is
// judged by, its verdict and validity, and how the lab's columns come out in
// every format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "results/export.h"
#include "results/test_report.h"
#include "results/verdict.h"

namespace {

constexpr std::uint16_t E = 0xFFFF;  // not taken
using M = std::array<std::uint16_t, 6>;
using lab::Conformity;
using lab::Validity;

// The mean is in hundredths of a kilovolt, so 5100 stands for 51,00 kV. Without a second argument
// the norm sets no limit on the coefficient, and the mean alone decides.
lab::Norm MinMean(std::int32_t hundredths, std::optional<std::int32_t> maxCoefficient = std::nullopt) {
    return {hundredths, maxCoefficient};
}

TEST(LabVerdict, NormEdgesLimitsAndWhichNormApplies) {
    struct Case {
        const char* what;
        M measurements;
        // The places a norm can come from, in the order in which they win. An empty one is passed
        // over, and applied names the one expected to be used.
        std::optional<lab::Norm> object, method, typed;
        lab::ValidityRule rule;
        std::optional<lab::Norm> applied;
        Conformity conformity;
        Validity validity;
    };
    // {5000, 5100, 5200}: mean 51,00, coefficient 1 %, range 2,00 kV = 3,9 % of the mean.
    const M series = {5000, 5100, 5200, E, E, E};
    // The coefficient is compared as a whole percent: the series gives 57.7/5100 = 1.13 % or
    // 100/5100 = 1.96 %, depending on the formula, yet a limit of 1 is met. The range is not cut
    // down: 200/5100 = 3.92 % passes 4 and fails 3. An all-zero series reaches its minimum mean of
    // 0, but its 0/0 coefficient fails the limit of 5. In the two precedence cases the losing
    // norms would give the opposite verdict, so a wrong choice shows in the conformity as well.
    const Case cases[] = {
        {"no norm, no rule", series, {}, {}, {}, {}, {}, Conformity::NotJudged, Validity::NotJudged},
        {"mean at the norm", series, {}, {}, MinMean(5100), {}, MinMean(5100), Conformity::Conforms,
         Validity::NotJudged},
        {"mean a hundredth under", series, {}, {}, MinMean(5101), {}, MinMean(5101), Conformity::DoesNotConform,
         Validity::NotJudged},
        {"coefficient at the norm's limit", series, {}, {}, MinMean(5000, 1), {}, MinMean(5000, 1),
         Conformity::Conforms, Validity::NotJudged},
        {"coefficient over it", series, {}, {}, MinMean(5000, 0), {}, MinMean(5000, 0), Conformity::DoesNotConform,
         Validity::NotJudged},
        {"all zero: the coefficient is undefined", {0, 0, E, E, E, E}, {}, {}, MinMean(0, 5), {{5}, {}},
         MinMean(0, 5), Conformity::DoesNotConform, Validity::Invalid},
        {"one measurement: nothing to judge", {5000, E, E, E, E, E}, MinMean(3000), {}, {}, {{5}, {5}},
         MinMean(3000), Conformity::NotJudged, Validity::NotJudged},
        {"the object's norm over the method's and the typed one", series, MinMean(5200), MinMean(3000),
         MinMean(1000), {}, MinMean(5200), Conformity::DoesNotConform, Validity::NotJudged},
        {"the method's over the typed one", series, {}, MinMean(3000), MinMean(6000), {}, MinMean(3000),
         Conformity::Conforms, Validity::NotJudged},
        {"range within 4 %", series, {}, {}, {}, {{}, {4}}, {}, Conformity::NotJudged, Validity::Valid},
        {"range over 3 %", series, {}, {}, {}, {{}, {3}}, {}, Conformity::NotJudged, Validity::Invalid},
        {"coefficient at the rule's limit", series, {}, {}, {}, {{1}, {}}, {}, Conformity::NotJudged,
         Validity::Valid},
        {"coefficient over it, range within", series, {}, {}, {}, {{0}, {10}}, {}, Conformity::NotJudged,
         Validity::Invalid},
    };
    for (const Case& c : cases) {
        lab::TestContext context;
        context.objectNorm = c.object;
        context.methodNorm = c.method;
        context.methodValidity = c.rule;
        const TestStatistics statistics = ComputeStatistics(c.measurements, false);
        const results::TestVerdict got = results::VerdictOf(context, c.measurements, statistics, c.typed);
        // Comparing the whole verdict also checks the applied norm where nothing could be judged,
        // as with a single measurement.
        EXPECT_EQ(got, (results::TestVerdict{c.applied, c.conformity, c.validity})) << c.what;
    }
}

// The texts carry what could break a format: a leading '=', quotes, ';', angle brackets, a tab and
// a control character. The mean of 51,00 kV misses the object's 52,00, while the range of 3.9 %
// stays within 4, so the verdict is negative and the series still valid.
JournalEntry AssignedEntry() {
    JournalEntry e;
    e.apparatus = "ZELT-12K";
    e.testNumber = 12;
    e.record.bytes[1] = 0x40;  // three measurements
    report::WriteBigEndian(e.record.bytes.data(), 2, 12);
    const M values = {5000, 5100, 5200, E, E, E};
    // The six values are big-endian pairs from byte 4 to byte 15, after the test number in bytes 2
    // and 3.
    for (std::size_t k = 0; k < 6; ++k) report::WriteBigEndian(e.record.bytes.data(), 4 + 2 * k, values[k]);
    e.firstSeen = 1714557600;
    e.lab.object = "=Т-1 \"Северная\"; <ввод>";
    e.lab.objectNorm = MinMean(5200);
    e.lab.method = "Методика\tА";
    e.lab.methodValidity = {{}, {4}};
    e.lab.operatorName = "Иванова\x01 И. И.";
    e.lab.temperatureTenths = -3;
    return e;
}

// The cells after today's twenty, split at the format's separator.
std::vector<std::string> LabCells(const std::string& line, char separator) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    // Quotes are not interpreted, so this suits the clipboard format, whose cells hold no
    // separator, but not a CSV row with a quoted ';'.
    for (std::size_t at; (at = line.find(separator, start)) != std::string::npos; start = at + 1)
        cells.push_back(line.substr(start, at - start));
    cells.push_back(line.substr(start));
    // The minimum keeps the start iterator in range: a line with fewer than twenty cells gives an
    // empty list.
    return std::vector<std::string>(cells.begin() + std::min<std::ptrdiff_t>(20, cells.size()), cells.end());
}

TEST(LabColumns, EveryFormatWritesTheLabsPartSafely) {
    const JournalEntry entry = AssignedEntry();
    const std::string bad = "\xEF\xBF\xBD";
    const results::UtcOffset utc;

    const std::string clipboard = results::ClipboardText({entry}, utc);
    const std::string header = clipboard.substr(0, clipboard.find("\r\n"));
    EXPECT_EQ(LabCells(header, '\t'), (std::vector<std::string>{"Объект", "Методика", "Оператор", "Температура, °C",
                                                                 "Заключение", "Достоверность"}));
    std::string row = clipboard.substr(header.size() + 2);
    row = row.substr(0, row.size() - 2);
    // The tab in the method becomes a space, since it would otherwise start a new cell. Quotes
    // stay as they are here.
    EXPECT_EQ(LabCells(row, '\t'),
              (std::vector<std::string>{"'=Т-1 \"Северная\"; <ввод>", "Методика А", "Иванова" + bad + " И. И.", "-0,3",
                                        "не соответствует", "серия достоверна"}));

    const std::string csv = results::Csv({entry}, utc);
    // A tab does not force quoting in CSV and is kept. The temperature starts with '-' but gets no
    // apostrophe, being the program's own number.
    EXPECT_NE(csv.find(";1;\"'=Т-1 \"\"Северная\"\"; <ввод>\";Методика\tА;Иванова" + bad +
                       " И. И.;-0,3;не соответствует;серия достоверна\r\n"),
              std::string::npos)
        << csv;

    const std::string json = results::Json({entry}, utc);
    // JSON gets no formula guard. The temperature is a number with a point, and the validity a
    // boolean rather than the text the other formats show.
    EXPECT_NE(json.find("\"coefficientPercent\": 1,\n   \"object\": \"=Т-1 \\\"Северная\\\"; <ввод>\", "
                        "\"method\": \"Методика\\u0009А\", \"operator\": \"Иванова" + bad +
                        " И. И.\", \"temperatureC\": -0.3, \"verdict\": \"не соответствует\", \"valid\": true}"),
              std::string::npos)
        << json;

    // Not assigned: empty cells, nulls.
    JournalEntry plain = entry;
    plain.lab = {};
    EXPECT_NE(results::Json({plain}, utc).find("\"object\": null, \"method\": null, \"operator\": null, "
                                               "\"temperatureC\": null, \"verdict\": null, \"valid\": null}"),
              std::string::npos);
    // Six separators precede the six empty lab cells, which with CRLF makes the last 8 bytes.
    EXPECT_EQ(results::Csv({plain}, utc).substr(results::Csv({plain}, utc).size() - 8), ";;;;;;\r\n");

    // The typed norm of 10,00 kV would be met by the mean, so the negative verdict shows that the
    // object's norm has won.
    const std::string page = results::TestReportHtml(entry, {utc, 1000});
    for (const char* part : {"<th>Объект</th><td><div class=\"name\">=Т-1 &quot;Северная&quot;; &lt;ввод&gt;</div>",
                             "<th>Методика</th><td><div class=\"name\">Методика А</div>",
                             "<th>Температура</th><td><div class=\"name\">-0,3 °C</div>",
                             "<th>Заключение</th><td><div class=\"name\">не соответствует</div>",
                             "<th>Достоверность</th><td><div class=\"name\">серия достоверна</div>",
                             "<th>Норма</th><td>среднее не менее 52,00 кВ (норма объекта)</td>", "<svg",
                             "class=\"norm\"", "class=\"mean\""})
        EXPECT_NE(page.find(part), std::string::npos) << part;
    EXPECT_EQ(page.find("<ввод>"), std::string::npos);
}

TEST(LabColumns, TemperatureTexts) {
    // For -3 the whole part is 0 and carries no sign, so the minus has to be written separately.
    // INT32_MIN has no positive counterpart in 32 bits, so its magnitude can't be had by plain
    // negation.
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "0,0"}, {215, "21,5"}, {-3, "-0,3"}, {-125, "-12,5"}, {INT32_MIN, "-214748364,8"}};
    for (const auto& [tenths, text] : cases) {
        EXPECT_EQ(results::Celsius(tenths), text);
        std::string number = text;
        number[number.find(',')] = '.';
        EXPECT_EQ(results::CelsiusNumber(tenths), number);
    }
}

}  // namespace
