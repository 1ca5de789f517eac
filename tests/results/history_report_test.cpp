// The object history report: the range of dates, the table and the trend
// chart of one object's tests, the verdicts counted, hostile texts escaped.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "results/columns.h"
#include "results/history_report.h"

namespace {

// Fills the places of breakdowns that were not measured. It must stay out of the mean: 5000, 5100,
// 5200 and three of these give 51,00.
constexpr std::uint16_t E = 0xFFFF;
constexpr std::int64_t kMay1 = 1714557600;  // 2024-05-01T10:00:00Z
// Moscow time at a fixed three hours, so kMay1, 10:00 UTC, appears in the report as 13:00:00.
const results::UtcOffset kMoscow = [](std::int64_t) { return 3 * 3600; };

// Builds a journal entry with its lab details filled in. The number is stored twice, in testNumber
// and in the record bytes, and the two have to agree.
JournalEntry Assigned(std::uint16_t number, std::int64_t firstSeen, std::array<std::uint16_t, 6> values) {
    JournalEntry e;
    e.apparatus = "ZELT-12K";
    e.testNumber = number;
    report::WriteBigEndian(e.record.bytes.data(), 2, number);
    // The number takes bytes 2 and 3, and the six values follow as big-endian pairs at offsets 4,
    // 6 and so on up to 14.
    for (std::size_t k = 0; k < 6; ++k) report::WriteBigEndian(e.record.bytes.data(), 4 + 2 * k, values[k]);
    e.firstSeen = firstSeen;
    e.lab.object = "Т-1";
    e.lab.method = "М-3";
    e.lab.operatorName = "Петров";
    // Tenths of a degree: 205 is printed as 20,5 °C.
    e.lab.temperatureTenths = 205;
    return e;
}

// Moves on by one character after each hit, so overlapping occurrences count separately.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(HistoryRange, DatesAndTheTestsInside) {
    // The form is strict: two digits, two digits, four digits, dots between them and nothing
    // after. The day must exist too, so 29 February passes for 2024, a leap year, and fails for
    // 2023.
    const std::pair<const char*, std::optional<results::CivilDate>> dates[] = {
        {"01.05.2024", results::CivilDate{2024, 5, 1}}, {"29.02.2024", results::CivilDate{2024, 2, 29}},
        {"31.12.9999", results::CivilDate{9999, 12, 31}}, {"29.02.2023", std::nullopt}, {"31.04.2024", std::nullopt},
        {"00.01.2024", std::nullopt}, {"01.13.2024", std::nullopt}, {"01.01.0000", std::nullopt},
        {"1.5.2024", std::nullopt}, {"01-05-2024", std::nullopt}, {"01.05.2024 ", std::nullopt}, {"", std::nullopt},
        {"0a.05.2024", std::nullopt}};
    for (const auto& [text, date] : dates) EXPECT_EQ(results::ParseCivilDate(text), date) << text;

    // 20:59:59 and 21:00:00 UTC on 30 April are the 30th's last second and
    // the 1st's first in Moscow.
    const std::vector<JournalEntry> tests = {Assigned(1, kMay1 - 13 * 3600 - 1, {}), Assigned(2, kMay1 - 13 * 3600, {}),
                                             Assigned(3, kMay1 + 86400, {}), Assigned(4, INT64_MAX, {})};
    // Reduces a filtered list to its test numbers, which shows both what was kept and that the
    // order is unchanged.
    const auto numbers = [&](results::HistoryRange range) {
        std::vector<int> out;
        for (const JournalEntry& e : results::TestsInRange(tests, range, kMoscow)) out.push_back(e.testNumber);
        return out;
    };
    const auto d = [](const char* text) { return results::ParseCivilDate(text); };
    EXPECT_EQ(numbers({}), (std::vector<int>{1, 2, 3, 4})) << "an open range keeps a test without a date";
    // Test 4, whose INT64_MAX stands for no date, drops out as soon as either end of the range is
    // set.
    EXPECT_EQ(numbers({d("01.05.2024"), std::nullopt}), (std::vector<int>{2, 3}));
    // The last day is included as a whole, in local time: test 2, at midnight on 1 May, stays, and
    // test 3, on 2 May, goes.
    EXPECT_EQ(numbers({std::nullopt, d("01.05.2024")}), (std::vector<int>{1, 2}));
    EXPECT_EQ(numbers({d("01.05.2024"), d("01.05.2024")}), (std::vector<int>{2}));
    // A range whose ends are reversed is empty; the ends are not swapped.
    EXPECT_EQ(numbers({d("03.05.2024"), d("01.05.2024")}), (std::vector<int>{}));
}

TEST(HistoryReport, TableTrendAndCountsByTheObjectsNorm) {
    lab::LabObject object;
    object.name = "Т-1 <script>alert(1)</script> & \"Б\"";
    object.kind = "трансформатор";
    // Tenths of a kilovolt, so 1100 is the 110 kV class. The norm below is in hundredths: 5000 is
    // 50,00 kV.
    object.voltageClassTenthsKv = 1100;
    object.norm = lab::Norm{5000, std::nullopt};
    std::vector<JournalEntry> tests = {
        Assigned(10, kMay1, {5000, 5100, 5200, E, E, E}),          // 51,00: conforms
        Assigned(11, kMay1 + 86400, {4000, 4100, E, E, E, E}),     // 40,50: does not
        Assigned(12, kMay1 + 2 * 86400, {6000, E, E, E, E, E}),    // no mean: not judged, not plotted
        Assigned(13, kMay1 + 40 * 86400, {4900, 5000, E, E, E, E}),  // outside the range
    };
    // By this norm of 30,00 kV the mean of 40,50 would pass. The expected verdict of not
    // conforming therefore shows that the object's 50,00 kV was applied.
    tests[1].lab.methodNorm = lab::Norm{3000, std::nullopt};  // the object's norm is over it
    tests[1].lab.methodValidity = {{}, {1}};                  // range 1,00 of 40,50 = 2,5 %
    tests[0].lab.operatorName = "<b>Оператор</b>";
    const results::HistoryRange range{results::CivilDate{2024, 5, 1}, results::CivilDate{2024, 5, 31}};
    const std::string page = results::ObjectHistoryHtml(object, tests, range, kMoscow);

    // The page's own markup must not use these two tags either, so a hit can only come from the
    // object's or the operator's name.
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    // The last two parts are the ends of the chart's date axis. It stops at 02.05.2024 although
    // the table reaches 03.05.2024, because test 12 has no mean and so no point.
    for (const char* part : {"<h1>История испытаний объекта «Т-1 &lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;Б&quot;»</h1>",
                             "<th>Класс напряжения</th><td>110 кВ</td>",
                             "<th>Норма</th><td>среднее не менее 50,00 кВ</td>",
                             "<th>Период</th><td>с 01.05.2024 по 31.05.2024</td>",
                             "<tr><td>00010</td><td>01.05.2024 13:00:00</td><td>51,00 кВ</td><td>1 %</td><td>М-3</td>"
                             "<td>&lt;b&gt;Оператор&lt;/b&gt;</td><td>20,5 °C</td><td>соответствует</td><td>—</td></tr>",
                             "<td>40,50 кВ</td><td>1 %</td><td>М-3</td><td>Петров</td><td>20,5 °C</td>"
                             "<td>не соответствует</td><td>серия недостоверна</td></tr>",
                             "<td>00012</td><td>03.05.2024 13:00:00</td><td>—</td><td>—</td>",
                             "Испытаний: 3; соответствует норме: 1; не соответствует: 1; без заключения: 1.",
                             "class=\"norm\"", "<text x=\"64\" y=\"236\" text-anchor=\"start\">01.05.2024</text>",
                             "<text x=\"1060\" y=\"236\" text-anchor=\"end\">02.05.2024</text>"})
        EXPECT_NE(page.find(part), std::string::npos) << part;
    EXPECT_EQ(page.find("00013"), std::string::npos);
    // Each plotted test carries the class of its verdict. Test 12 has no verdict but is not
    // plotted, so there is no unjudged point.
    EXPECT_EQ(Count(page, "class=\"conforms\""), 1u);
    EXPECT_EQ(Count(page, "class=\"fails\""), 1u);
    EXPECT_EQ(Count(page, "class=\"unjudged\""), 0u);

    // The conforming point (51,00) sits above the norm's line, the failing one below.
    const std::smatch normLine = [&] {
        // The match keeps iterators into page, not copies of the text, so page must live as long
        // as the match is used.
        std::smatch m;
        std::regex_search(page, m, std::regex("class=\"norm\"[^>]* y1=\"([0-9]+)\""));
        return m;
    }();
    // An empty match has no digits to convert, and std::stoi would throw below.
    ASSERT_FALSE(normLine.empty());
    std::smatch point;
    ASSERT_TRUE(std::regex_search(page, point, std::regex("class=\"conforms\" cx=\"[0-9]+\" cy=\"([0-9]+)\"")));
    // SVG measures y downwards from the top, so the higher point has the smaller number.
    EXPECT_LT(std::stoi(point[1]), std::stoi(normLine[1]));

    // No norm, no tests: a page that says so, no verdicts, no line.
    object.norm.reset();
    const std::string empty = results::ObjectHistoryHtml(object, {}, {}, kMoscow);
    for (const char* part : {"<th>Норма</th><td>—</td>", "<th>Период</th><td>все испытания</td>",
                             "Испытаний: 0; соответствует норме: 0; не соответствует: 0; без заключения: 0."})
        EXPECT_NE(empty.find(part), std::string::npos) << part;
    EXPECT_EQ(empty.find("class=\"norm\""), std::string::npos);

    // A name of any length: the heading cut, the object's row whole.
    object.name = std::string(1000, 'N');
    const std::string named = results::ObjectHistoryHtml(object, {}, {}, kMoscow);
    EXPECT_NE(named.find("<h1>История испытаний объекта «" + std::string(results::kTestReportNameCodePoints, 'N') +
                         "…»</h1>"), std::string::npos);
    EXPECT_NE(named.find("<th>Объект</th><td>" + object.name + "</td>"), std::string::npos);
}

}  // namespace
