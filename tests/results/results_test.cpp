// The results library: the texts of the exports and the test report for the
// edges of a test record, quoting and the formula guard, and the replacing
// file write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "results/export.h"
#include "results/test_report.h"
#include "results/safe_write.h"

namespace {

constexpr std::uint16_t E = 0xFFFF;  // not taken
constexpr std::int64_t kMay1 = 1714557600;  // 2024-05-01T10:00:00Z

// Packs a record as the formats read it back. The high half of a is the rate index, and its low
// half is one less than the count column: 0x65 gives index 6 and a count of 6. In b, 0x80 selects
// the n(n-1) formula, 0x40 turns the "нет" column into "да", and the low four bits are the
// minutes, so 0x9F shows 15. The count is independent of how many values are filled in.
JournalEntry Entry(std::uint8_t a, std::uint8_t b, std::uint16_t number,
                   std::array<std::uint16_t, 6> values, std::string sample = {},
                   std::string note = {}) {
    JournalEntry e;
    e.apparatus = "ZELT-12K";
    e.testNumber = number;
    e.record.bytes[0] = a;
    e.record.bytes[1] = b;
    report::WriteBigEndian(e.record.bytes.data(), 2, number);
    for (std::size_t k = 0; k < 6; ++k) report::WriteBigEndian(e.record.bytes.data(), 4 + 2 * k, values[k]);
    e.firstSeen = kMay1;
    e.sample = std::move(sample);
    e.note = std::move(note);
    return e;
}

// An offset is a function from a moment to seconds east of UTC. This one gives three hours for any
// moment, so the expected texts don't depend on the machine's time zone.
const results::UtcOffset kMoscow = [](std::int64_t) { return 3 * 3600; };

// The CSV's lines after the byte order mark, split at CRLF.
std::vector<std::string> CsvLines(const std::string& csv) {
    EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    std::vector<std::string> lines;
    std::size_t start = 3;
    // The split ignores quoting, so a CRLF inside a quoted field yields two entries, and a caller
    // with such a field has to join them again.
    for (std::size_t end; (end = csv.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(csv.substr(start, end - start));
    // After the loop start is just past the last CRLF, which equals the size when nothing follows
    // it.
    EXPECT_EQ(start, csv.size()) << "the last line ends with CRLF";
    return lines;
}

// A row per edge of a record: what the window's statistics give and how the
// texts come out.
TEST(ResultsFormats, CsvRowsForTheEdgesOfARecord) {
    struct Case {
        const char* what;
        JournalEntry entry;
        const char* row;
    };
    // Statistics are cut off, not rounded. For 5000, 5100, 5200 with n(n-1), the root of 20000/6
    // is 57.7, shown as 0,57, and 57.7/5100 = 1.13 % becomes 1. For 100 and 200 with n-1, 70.7 is
    // shown as 0,70 and 47.1 % as 47. A slot not taken stays an empty cell in its own place, so
    // later values keep their columns. One measurement leaves the mean, error and coefficient
    // empty, while equal ones give a true 0. The six empty cells at the end are the lab's.
    const Case cases[] = {
        {"one measurement: no statistics",
         Entry(0x00, 0x05, 7, {5000, E, E, E, E, E}),
         "00007;ZELT-12K;01.05.2024 13:00:00;;;1;5;нет;0,5 кВ/сек;70;( n-1 );50,00;;;;;;;;;;;;;;"},
        {"zero spread",
         Entry(0x12, 0x40, 8, {5000, 5000, 5000, E, E, E}),
         "00008;ZELT-12K;01.05.2024 13:00:00;;;3;0;да;1,0 кВ/сек;70;( n-1 );50,00;50,00;50,00;;;;50,00;0,00;0;;;;;;"},
        {"every measurement 0: the coefficient is 0/0",
         Entry(0x51, 0x30, 9, {0, 0, E, E, E, E}),
         "00009;ZELT-12K;01.05.2024 13:00:00;;;2;0;нет;5,0 кВ/сек;100;( n-1 );0,00;0,00;;;;;0,00;0,00;;;;;;;"},
        {"formula n(n-1), a gap among the measurements, rate index 6",
         Entry(0x65, 0x9F, 65534, {5000, E, 5100, 5200, E, E}),
         "65534;ZELT-12K;01.05.2024 13:00:00;;;6;15;нет;;80;n( n-1 );50,00;;51,00;52,00;;;51,00;0,57;1;;;;;;"},
        {"sample with ';', note with a quote",
         Entry(0x00, 0x00, 10, {100, 200, E, E, E, E}, "масло; партия 3", "проба \"А\""),
         "00010;ZELT-12K;01.05.2024 13:00:00;\"масло; партия 3\";\"проба \"\"А\"\"\";1;0;нет;0,5 кВ/сек;70;( n-1 );"
         "1,00;2,00;;;;;1,50;0,70;47;;;;;;"},
        {"a line break, and a leading '=' guarded inside the quotes",
         Entry(0x00, 0x00, 11, {E, E, E, E, E, E}, "=HYPERLINK(\"x\")", "строка 1\r\nстрока 2"),
         "00011;ZELT-12K;01.05.2024 13:00:00;\"'=HYPERLINK(\"\"x\"\")\";\"строка 1\r\nстрока 2\";1;0;нет;0,5 кВ/сек;70;"
         "( n-1 );;;;;;;;;;;;;;;"},
    };
    for (const Case& c : cases) {
        const auto lines = CsvLines(results::Csv({c.entry}, kMoscow));
        // The line split at CRLF cuts a quoted line break; join it back.
        std::string joined;
        // Starts at 1 to pass over the header. The CRLF goes back between pieces but not after the
        // last, which matches a row without its line end.
        for (std::size_t i = 1; i < lines.size(); ++i) joined += (i > 1 ? "\r\n" : "") + lines[i];
        EXPECT_EQ(joined, c.row) << c.what;
    }
}

TEST(ResultsFormats, CsvFieldQuotingAndFormulaGuard) {
    struct Case {
        const char* value;
        bool text;
        const char* field;
    };
    // The guard looks at the first character alone, so "a=b" stays as it is. It runs before
    // quoting, which puts the apostrophe inside the quotes. Quotes are needed for ';', a quote, CR
    // or LF, but not for a tab.
    const Case cases[] = {
        {"plain", true, "plain"},
        {"Трансформаторное масло ГК", true, "Трансформаторное масло ГК"},
        {"a;b", true, "\"a;b\""},
        {"say \"hi\"", true, "\"say \"\"hi\"\"\""},
        {"cr\rlf\n", true, "\"cr\rlf\n\""},
        {"=1+2", true, "'=1+2"},
        {"+7 495", true, "'+7 495"},
        {"-5", true, "'-5"},
        {"@SUM(A1)", true, "'@SUM(A1)"},
        {"\tx", true, "'\tx"},
        {"\rx", true, "\"'\rx\""},
        {"=a;b", true, "\"'=a;b\""},
        {"a=b", true, "a=b"},
        {"", true, ""},
        {"-", false, "-"},  // the program's own numbers are never guarded
    };
    for (const Case& c : cases) EXPECT_EQ(results::CsvField(c.value, c.text), c.field) << c.value;
}

TEST(ResultsFormats, CsvHeaderAndOneRowPerTest) {
    // The second entry has no measurements taken and must still produce a full row.
    const auto lines = CsvLines(results::Csv(
        {Entry(0, 0, 1, {100, 200, E, E, E, E}), Entry(0, 0, 2, {E, E, E, E, E, E})}, {}));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, lines[0].find(';')), "Испытание №");
    // Twenty-six columns need 25 separators, in the header as in the rows. A plain count works
    // because no field here contains a ';'.
    for (const auto& line : lines) EXPECT_EQ(std::count(line.begin(), line.end(), ';'), 25) << line;
    // The first 35 characters are the number, the apparatus and the time with their separators: 6
    // + 9 + 20.
    EXPECT_EQ(lines[1].substr(0, 35), "00001;ZELT-12K;01.05.2024 10:00:00;") << "no offset: UTC";
}

TEST(ResultsFormats, ClipboardCellsCannotBreakTheTable) {
    // The note ends in CRLF, and each of the two characters becomes a space of its own, hence the
    // two spaces in the expected cell. The ';' and quotes pass unchanged, because a tab is the
    // separator here.
    JournalEntry entry = Entry(0x12, 0x80, 42, {5000, 5100, 5200, E, E, E}, "a\tb\nc", "=x;\"y\"\r\n");
    entry.serial = "SN-2";
    const std::string text = results::ClipboardText({entry}, kMoscow);
    const std::size_t headerEnd = text.find("\r\n");
    ASSERT_NE(headerEnd, std::string::npos);
    const std::string header = text.substr(0, headerEnd);
    EXPECT_EQ(header.substr(0, header.find('\t')), "Испытание №");
    EXPECT_EQ(std::count(header.begin(), header.end(), '\t'), 25);
    EXPECT_EQ(text.substr(headerEnd + 2),
              "00042\tZELT-12K, зав. № SN-2\t01.05.2024 13:00:00\ta b c\t'=x;\"y\"  \t3\t0\tнет\t1,0 кВ/сек\t70\tn( n-1 )\t"
              "50,00\t51,00\t52,00\t\t\t\t51,00\t0,57\t1\t\t\t\t\t\t\r\n");
}

// A text a spreadsheet would run, or one with a NUL or another control
// character, comes out under one rule in each format: the formula guard in
// both spreadsheet formats (CSV and clipboard), every control character but
// tab and line breaks as U+FFFD everywhere.
TEST(ResultsFormats, OneRuleForFormulasAndControlCharactersInEveryFormat) {
    const std::string bad = "\xEF\xBF\xBD";
    struct Case {
        // A std::string and not a pointer, so that a sample can contain a NUL. Its case passes the
        // length 3 explicitly, or the text would end after "a".
        std::string sample;
        std::string clipboard, csv, json, html;
    };
    // Replacement goes by character, not by byte: 0x01, 0x1B and 0x7F give three U+FFFD, while the
    // two bytes C2 85 are one control character, U+0085, and give one. JSON and HTML leave a
    // leading '=' alone, since the guard is meant for spreadsheets.
    const Case cases[] = {
        {"=HYPERLINK(\"x\")", "'=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\"", "\"=HYPERLINK(\\\"x\\\")\"",
         "=HYPERLINK(&quot;x&quot;)"},
        {"+1+1", "'+1+1", "'+1+1", "\"+1+1\"", "+1+1"},
        {"-2", "'-2", "'-2", "\"-2\"", "-2"},
        {"@A1", "'@A1", "'@A1", "\"@A1\"", "@A1"},
        {std::string("a\0b", 3), "a" + bad + "b", "a" + bad + "b", "\"a" + bad + "b\"", "a" + bad + "b"},
        {"x\x01\x1b\x7Fy", "x" + bad + bad + bad + "y", "x" + bad + bad + bad + "y",
         "\"x" + bad + bad + bad + "y\"", "x" + bad + bad + bad + "y"},
        {"c1\xC2\x85.", "c1" + bad + ".", "c1" + bad + ".", "\"c1" + bad + ".\"", "c1" + bad + "."},
        {"tab\tend", "tab end", "tab\tend", "\"tab\\u0009end\"", "tab end"},
        {"мас=ло", "мас=ло", "мас=ло", "\"мас=ло\"", "мас=ло"},
    };
    for (const Case& c : cases) {
        const JournalEntry entry = Entry(0, 0, 1, {100, 200, E, E, E, E}, c.sample);
        const std::string clipboard = results::ClipboardText({entry}, kMoscow);
        const std::string row = clipboard.substr(clipboard.find("\r\n") + 2);
        std::vector<std::string> cells;
        // CR also ends a cell, so the last one is collected at the row's line end and the leftover
        // LF is not.
        for (std::size_t start = 0, at; (at = row.find_first_of("\t\r", start)) != std::string::npos; start = at + 1)
            cells.push_back(row.substr(start, at - start));
        // Stops the test here, because the next line indexes the cells.
        ASSERT_EQ(cells.size(), 26u) << c.sample;
        EXPECT_EQ(cells[3], c.clipboard) << c.sample;
        // The number, apparatus and time with their separators take positions 0 to 34. Finding the
        // field's leading ';' at 34 proves that the sample stands directly after the time.
        EXPECT_EQ(CsvLines(results::Csv({entry}, kMoscow)).at(1).find(";" + c.csv + ";"), 34u) << c.sample;
        EXPECT_NE(results::Json({entry}, kMoscow).find("\"sample\": " + c.json + ","), std::string::npos) << c.sample;
        EXPECT_NE(results::TestReportHtml(entry, {kMoscow, std::nullopt}).find(">" + c.html + "</div>"), std::string::npos)
            << c.sample;
    }
}

TEST(ResultsFormats, JsonValuesNullsAndEscapes) {
    // Index 6 has no known rate, so it comes out as null here and as an empty cell in CSV. The
    // byte 0xFF can't occur in UTF-8 and has to be replaced for the JSON to be valid.
    JournalEntry entry = Entry(0x65, 0x80, 3, {5000, E, 5100, 5200, E, E}, "a\"b\\c\x01\n", "Образец \xFF");
    entry.serial = "SN-7";
    entry.seenFrom = FirstSeenFrom::Running;
    const std::string json = results::Json({entry, Entry(0, 0, 4, {0, 0, E, E, E, E})}, kMoscow);
    for (const char* part : {
             "\"serial\": \"SN-7\"", "\"number\": 3", "\"firstSeen\": \"2024-05-01T13:00:00+03:00\"",
             "\"seenFrom\": \"running\"", "\"sample\": \"a\\\"b\\\\c\xEF\xBF\xBD\\u000A\"",
             "\"note\": \"Образец \xEF\xBF\xBD\"", "\"rateKvPerSecond\": null", "\"formula\": \"n(n-1)\"",
             "\"measurementsKv\": [50.00, null, 51.00, 52.00, null, null]", "\"meanKv\": 51.00",
             "\"errorKv\": 0.57", "\"coefficientPercent\": 1",
             // The second test: all zero, the coefficient undefined.
             "\"serial\": null", "\"meanKv\": 0.00, \"errorKv\": 0.00, \"coefficientPercent\": null"})
        EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
    // An empty list is still a complete JSON document.
    EXPECT_EQ(results::Json({}, {}), "[]\n");
}

TEST(ResultsFormats, Utf8RepairAndCivilTime) {
    struct Utf8Case {
        std::string in, out;
    };
    const std::string bad = "\xEF\xBF\xBD";
    // A malformed sequence gives one U+FFFD for each of its bytes, so the overlong pair yields two
    // and the surrogate three. The decoder has to test the decoded value as well as the bit
    // pattern, since these sequences have well-formed continuation bytes.
    const Utf8Case utf8[] = {
        {"Ёж 😀", "Ёж 😀"},
        {"\xC0\xAF", bad + bad},          // overlong '/'
        {"\xED\xA0\x80", bad + bad + bad},  // a surrogate
        {"ab\xD0", "ab" + bad},            // cut short
        {"\xF4\x90\x80\x80", bad + bad + bad + bad},  // above U+10FFFF
    };
    for (const auto& c : utf8) EXPECT_EQ(results::ValidUtf8(c.in), c.out);

    struct TimeCase {
        std::int64_t t;
        bool ok;
        results::CivilTime want;
    };
    // -1 needs division that rounds down: rounding toward zero would put it on day 0 instead of
    // the last second of 1969. The last second of the year 9999 is accepted and the next one
    // refused. INT64_MIN has to be refused without overflowing on the way.
    const TimeCase times[] = {
        {0, true, {1970, 1, 1, 0, 0, 0}},
        {-1, true, {1969, 12, 31, 23, 59, 59}},
        {1709208000, true, {2024, 2, 29, 12, 0, 0}},
        {253402300799, true, {9999, 12, 31, 23, 59, 59}},
        {253402300800, false, {}},
        {INT64_MIN, false, {}},
    };
    for (const auto& c : times) {
        results::CivilTime got;
        ASSERT_EQ(results::ToCivil(c.t, got), c.ok) << c.t;
        // For a refused time there is no result to compare.
        if (!c.ok) continue;
        EXPECT_EQ(std::vector<int>({got.year, got.month, got.day, got.hour, got.minute, got.second}),
                  std::vector<int>({c.want.year, c.want.month, c.want.day, c.want.hour, c.want.minute,
                                    c.want.second}))
            << c.t;
    }

    // West of UTC the local date is the day before; a time out of range has no text.
    JournalEntry entry = Entry(0, 0, 1, {E, E, E, E, E, E});
    entry.firstSeen = kMay1 - 11 * 3600;
    const auto f = results::FieldsOf(entry, [](std::int64_t) { return -5 * 3600; });
    EXPECT_EQ(f.dateTime, "30.04.2024 18:00:00");
    // The ISO text carries the offset with its sign, while the readable text shows local time
    // without it.
    EXPECT_EQ(f.isoDateTime, "2024-04-30T18:00:00-05:00");
    // Adding the three hours to this value would overflow a signed 64-bit integer, so the case
    // covers the offset step as well as the calendar range.
    entry.firstSeen = INT64_MAX;
    EXPECT_EQ(results::FieldsOf(entry, kMoscow).dateTime, "");
}

TEST(ResultsTestReport, ValuesVerdictAndEscaping) {
    JournalEntry entry = Entry(0x12, 0xC3, 1234, {5000, 5100, 5200, E, E, E}, "<b>масло</b> & \"Т\"",
                               "line\x01two");
    entry.serial = "0042";
    // Captures the entry by reference, so a call after a change to the entry renders the new
    // state. The string in page keeps the first rendering.
    const auto html = [&](std::optional<std::int32_t> norm) {
        return results::TestReportHtml(entry, {kMoscow, norm});
    };
    const std::string page = html(std::nullopt);
    for (const char* part : {"<title>Протокол испытания № 01234</title>", "Аппарат: ZELT-12K, зав. № 0042",
                             "01.05.2024 13:00:00", "&lt;b&gt;масло&lt;/b&gt; &amp; &quot;Т&quot;",
                             "line\xEF\xBF\xBDtwo", "3 мин", "1,0 кВ/сек", "n( n-1 )",
                             "<td>50,00 кВ</td><td>51,00 кВ</td><td>52,00 кВ</td><td>—</td>",
                             "51,00 кВ", "0,57 кВ", "1 %", "Испытание провёл", "@page { size: A4;"})
        EXPECT_NE(page.find(part), std::string::npos) << part;
    // The tags in the sample must reach the page as text, with no element made from them.
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_NE(page.find("<th>Дата и время загрузки из архива</th><td>01.05.2024 13:00:00</td>"), std::string::npos);
    // The entry's default source labels the time as the loading from the archive. A test seen
    // while running gets the label for the time of the test itself.
    entry.seenFrom = FirstSeenFrom::Running;
    EXPECT_NE(html(std::nullopt).find("<th>Дата и время испытания</th>"), std::string::npos);
    EXPECT_NE(page.find("<th>Норма</th><td>—</td>"), std::string::npos) << "no norm, no verdict";
    EXPECT_NE(page.find("<th>Заключение</th><td><div class=\"name\">—</div></td>"), std::string::npos);
    // This searches the whole page, so the stylesheet must not contain this exact text either.
    EXPECT_EQ(page.find("class=\"norm\""), std::string::npos) << "no norm line in the chart";
    // The mean is 51,00 kV, and a norm equal to it is met. One hundredth more, 5101 below, is not.
    const std::string met = html(5100);
    EXPECT_NE(met.find("<th>Норма</th><td>среднее не менее 51,00 кВ (указана для протокола)</td>"), std::string::npos);
    EXPECT_NE(met.find("<th>Заключение</th><td><div class=\"name\">соответствует</div></td>"), std::string::npos);
    EXPECT_NE(met.find("class=\"norm\""), std::string::npos) << "the norm's line in the chart";
    EXPECT_NE(html(5101).find("<div class=\"name\">не соответствует</div>"), std::string::npos);
    entry = Entry(0, 0, 5, {5000, E, E, E, E, E});
    // A single measurement gives no mean to judge, even though its 50,00 kV lies above the norm of
    // 40,00.
    EXPECT_NE(html(4000).find("<div class=\"name\">не определено (меньше двух измерений)</div>"), std::string::npos);

    EXPECT_EQ(results::TestReportFileName(1234), "Протокол 01234.html");
    EXPECT_EQ(results::TestReportFileName(7), "Протокол 00007.html");
}

TEST(ResultsTestReport, LongAndControlTextsStayBounded) {
    std::string sample;
    // Alternates a control character with a two-byte letter, so both the replacement and a cut
    // counted in bytes would show up as a difference.
    for (int i = 0; i < 10000; ++i) sample += i % 2 ? "Ж" : "\x07";
    const JournalEntry entry = Entry(0, 0, 1, {100, 200, E, E, E, E}, sample, std::string(5000, 'n'));
    const std::string page = results::TestReportHtml(entry, {kMoscow, std::nullopt});
    // The cut comes before the escaping. The other way round, it could fall inside an entity such
    // as &quot; and the limit would count escaped characters.
    const std::string shown = results::HtmlText(results::CutToCodePoints(sample, results::kTestReportSampleCodePoints));
    EXPECT_NE(page.find(">" + shown + "</div>"), std::string::npos);
    // The ellipsis takes three bytes in UTF-8.
    EXPECT_EQ(shown.substr(shown.size() - 3), "…");
    EXPECT_EQ(page.find('\x07'), std::string::npos);
    // The uncut sample alone is 15000 bytes, and 25000 once its control characters are replaced,
    // so the bound fails if it isn't shortened.
    EXPECT_LT(page.size(), 12000u);
    // A text exactly at the limit stays whole. The ellipsis comes on top of the permitted
    // characters, so a cut text is one code point longer than the limit.
    EXPECT_EQ(results::CutToCodePoints("абв", 3), "абв");
    EXPECT_EQ(results::CutToCodePoints("абвг", 3), "абв…");
}

// Gives each test an empty folder of its own, so that a listing of it shows a leftover temporary
// at once.
class SafeWrite : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("zelt-results-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The folder name can repeat between runs, so whatever an interrupted run left behind goes
        // first.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        // A test may end with the folder still read-only, and then its entries could not be
        // deleted. The error code keeps a failure in cleanup from throwing.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir, ec);
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            names.push_back(results::Utf8FromPath(e.path().filename()));
        // A directory iterator has no defined order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string Read(const std::filesystem::path& path) {
        // Binary mode keeps the bytes as they are on disk. A file that can't be opened reads as an
        // empty string.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::filesystem::path dir;
};

// Only the temporaries of this target, as WriteFileReplacing names them,
// count as an earlier run's leftovers.
TEST(SafeWriteNames, TemporariesOfTheTargetOnly) {
    // One to nine decimal digits have to follow ".tmp-" and end the name. Ten digits, a letter, a
    // suffix or another case make it a foreign file, which must not be taken for a temporary.
    const std::pair<const char*, bool> cases[] = {
        {"export.csv.tmp-123456789", true}, {"export.csv.tmp-7", true},
        {"export.csv.tmp-", false},           {"export.csv.tmp-1234567890", false},
        {"export.csv.tmp-12a", false},        {"export.csv", false},
        {"other.csv.tmp-1", false},           {"xexport.csv.tmp-1", false},
        {"export.csv.tmp-1.bak", false},      {"export.csv.TMP-1", false},
    };
    for (const auto& [name, temporary] : cases) EXPECT_EQ(results::IsTemporaryName(name, "export.csv"), temporary) << name;
}

TEST_F(SafeWrite, ReplacesAnExistingTargetWhole) {
    const auto target = dir / results::PathFromUtf8(results::TestReportFileName(1));
    ASSERT_TRUE(results::WriteFileReplacing(target, std::string(100000, 'x')).ok);
    // Much shorter than the first content, so any remainder of the old 100000 bytes would show in
    // the read below.
    const results::WriteResult second = results::WriteFileReplacing(target, "short");
    EXPECT_TRUE(second.ok) << second.message;
    EXPECT_EQ(Read(target), "short");
    EXPECT_EQ(Names(), std::vector<std::string>{"Протокол 00001.html"}) << "no temporary file left";
}

// Written a piece at a time, the target stays as it was until the commit,
// and a write given up leaves neither a change nor a temporary.
TEST_F(SafeWrite, APieceByPieceWriteReplacesTheTargetOnlyAtCommit) {
    const auto target = dir / "export.csv";
    // The stream is a temporary and closes at the end of the statement, so the content is on disk
    // before the target is opened for replacing.
    std::ofstream(target) << "old";
    {
        // The inner block ends without a commit, and the destructor is what removes the temporary.
        results::ReplacingFile abandoned;
        ASSERT_TRUE(abandoned.Open(target).ok);
        ASSERT_TRUE(abandoned.Append("half").ok);
        EXPECT_EQ(Names().size(), 2u);  // the target and its temporary
    }
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"export.csv"});

    results::ReplacingFile file;
    ASSERT_TRUE(file.Open(target).ok);
    for (const char* piece : {"first;", "second;", "third"}) {
        ASSERT_TRUE(file.Append(piece).ok);
        EXPECT_EQ(Read(target), "old");
    }
    const results::WriteResult committed = file.Commit();
    EXPECT_TRUE(committed.ok) << committed.message;
    EXPECT_EQ(Read(target), "first;second;third");
    EXPECT_EQ(Names(), std::vector<std::string>{"export.csv"});
    // A commit ends the object's use: a later append is refused and must not reach the file
    // already in place.
    EXPECT_FALSE(file.Append("more").ok);  // spent
    EXPECT_EQ(Read(target), "first;second;third");
}

TEST_F(SafeWrite, AFolderThatCannotBeWrittenGivesTheErrorAndLeavesNothing) {
    std::ofstream(dir / "file") << "keep";
    const auto existing = dir / "sub";
    std::filesystem::create_directory(existing);
    // A file inside the folder, so that replacing or deleting the folder would be noticed at the
    // end.
    std::ofstream(existing / "inside") << "x";
    struct Case {
        std::filesystem::path target;
        const char* reason;
    };
    const Case cases[] = {
        {dir / "missing" / "export.csv", "нет такой папки"},
        {dir / "file" / "export.csv", "нет такой папки"},  // the "folder" is a file
        {existing, "на этом месте папка"},
    };
    for (const Case& c : cases) {
        const results::WriteResult r = results::WriteFileReplacing(c.target, "data");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, "Не удалось записать файл «" + results::Utf8FromPath(c.target) + "»: " + c.reason);
    }
    // Neither a temporary nor the folder "missing" may have been created by the failed writes.
    EXPECT_EQ(Names(), (std::vector<std::string>{"file", "sub"}));
    EXPECT_EQ(Read(dir / "file"), "keep");
    EXPECT_TRUE(std::filesystem::exists(existing / "inside"));
}

TEST_F(SafeWrite, AReadOnlyFolderIsRefused) {
    const auto target = dir / "export.csv";
    std::ofstream(target) << "old";
    // Listing and entering still work, but no new entry can be created. The temporary stands
    // beside the target, so the write has to fail although the target file itself could be
    // written.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Permissions don't bind a privileged user, so a trial file finds out whether the test means
    // anything here. TearDown restores the permissions after a skip.
    if (std::ofstream(dir / "probe")) GTEST_SKIP() << "this user writes into read-only folders (root)";
    const results::WriteResult r = results::WriteFileReplacing(target, "new");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("«" + results::Utf8FromPath(target) + "»"), std::string::npos);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"export.csv"});
}

}  // namespace
