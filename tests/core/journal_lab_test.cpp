// The journal window's lab columns as values: the verdict and which norm
// judges it, the cells' texts and colours, the temperature typed and shown,
// and the columns' widths.
#include <gtest/gtest.h>

#include <numeric>

#include "app/journal_lab.h"
#include "tests/journal/journal_fixture.h"

namespace {

using journaltest::MakeRecord;
using lab::Conformity;
using lab::Norm;

// The typed norm defaults to none, so checks of columns other than the verdict can leave it out.
// The text is copied into the returned string before the buffer goes; 63 bytes is the most a cell
// can show here.
std::string Cell(const JournalEntry& entry, LabColumn column, const std::optional<Norm>& typed = std::nullopt) {
    char buffer[64];
    FormatLabCell(entry, column, typed, buffer, sizeof buffer);
    return buffer;
}

// Mean 55,00 kV of 50..60 kV, coefficient 6 %.
JournalEntry Test55() {
    JournalEntry entry;
    // Values are hundredths of a kV: the sum 33000 over 6 gives 5500. The sample deviation is 374,
    // and 374 / 5500 is 6,8 %, which counts as 6 whole percent.
    entry.record = MakeRecord(40, {5000, 5200, 5400, 5600, 5800, 6000});
    return entry;
}

TEST(JournalLab, TheObjectsNormFirstThenTheMethodsThenTheOneTyped) {
    // Against the mean 5500, low passes and high fails. tightCv passes on the mean but fails on
    // the coefficient, 6 over its limit of 5.
    const Norm low{5000, std::nullopt}, high{5600, std::nullopt}, tightCv{5000, 5};
    struct Case {
        const char* what;
        std::optional<Norm> object, method, typed;
        Conformity verdict;
    };
    // Where norms compete, the one that should win gives the opposite verdict to those below it,
    // so a wrong order of precedence cannot pass unnoticed.
    const Case cases[] = {
        {"no norm at all", {}, {}, {}, Conformity::NotJudged},
        {"only the typed one", {}, {}, high, Conformity::DoesNotConform},
        {"the method's over the typed", {}, low, high, Conformity::Conforms},
        {"the object's over both", high, low, low, Conformity::DoesNotConform},
        {"the object's coefficient limit", tightCv, {}, {}, Conformity::DoesNotConform},
        {"a mean exactly at the norm", Norm{5500, std::nullopt}, {}, {}, Conformity::Conforms},
    };
    for (const Case& c : cases) {
        // A fresh entry for each case, so no norm is carried over from the one before.
        JournalEntry entry = Test55();
        entry.lab.objectNorm = c.object;
        entry.lab.methodNorm = c.method;
        EXPECT_EQ(VerdictOf(entry, c.typed), c.verdict) << c.what;
        // The text may be null when there is no verdict; the cell is then expected to be empty.
        const char* word = lab::ConformityText(c.verdict);
        EXPECT_EQ(Cell(entry, LabColumn::Verdict, c.typed), word != nullptr ? word : "") << c.what;
    }
    // One measurement has no statistics: nothing to judge, whatever the norm.
    JournalEntry single;
    // 3000 is below the norm of 5000, so judging the lone value as a mean would give
    // DoesNotConform instead.
    single.record = MakeRecord(41, {3000});
    single.lab.objectNorm = low;
    EXPECT_EQ(VerdictOf(single, low), Conformity::NotJudged);
    EXPECT_EQ(Cell(single, LabColumn::Verdict, low), "");
}

TEST(JournalLab, CellsAndColours) {
    JournalEntry entry = Test55();
    // The entry has statistics but no norm, rule or assignment, so even the judged columns stay
    // blank.
    for (const LabListColumn& c : kLabListColumns) EXPECT_EQ(Cell(entry, c.column), "") << c.titleUtf8;
    entry.lab.object = "Т-1 ПС Северная";
    entry.lab.method = "Пробой, 6 измерений";
    entry.lab.operatorName = "Иванова А. П.";
    entry.lab.temperatureTenths = -35;
    EXPECT_EQ(Cell(entry, LabColumn::Object), "Т-1 ПС Северная");
    EXPECT_EQ(Cell(entry, LabColumn::Method), "Пробой, 6 измерений");
    EXPECT_EQ(Cell(entry, LabColumn::Operator), "Иванова А. П.");
    EXPECT_EQ(Cell(entry, LabColumn::Temperature), "-3,5");
    // The series (coefficient 6 %) against the method's rule.
    entry.lab.methodValidity.maxCoefficientPercent = 5;
    EXPECT_EQ(Cell(entry, LabColumn::Validity), lab::ValidityText(lab::Validity::Invalid));
    // The limit is inclusive and compared in whole percent: 6,8 % still passes a limit of 6.
    entry.lab.methodValidity.maxCoefficientPercent = 6;
    EXPECT_EQ(Cell(entry, LabColumn::Validity), lab::ValidityText(lab::Validity::Valid));
    // A buffer too short cuts before a whole character, never inside one.
    char small[7];
    // Six bytes are left beside the terminator. "Т-1 " takes 2 + 1 + 1 + 1 = 5, and the next
    // letter needs two more. The result is the length written, without the terminator.
    EXPECT_EQ(FormatLabCell(entry, LabColumn::Object, std::nullopt, small, sizeof small), 5u);
    EXPECT_STREQ(small, "Т-1 ");

    EXPECT_EQ(VerdictColour(Conformity::Conforms), kConformsColour);
    EXPECT_EQ(VerdictColour(Conformity::DoesNotConform), kDoesNotConformColour);
    EXPECT_EQ(VerdictColour(Conformity::NotJudged), std::nullopt);
    EXPECT_NE(kConformsColour, kDoesNotConformColour);
}

TEST(JournalLab, TemperatureTypedAndShown) {
    struct Case {
        const char* typed;
        bool valid;
        // Empty with valid true means no temperature was given; with valid false, the text was
        // refused.
        std::optional<std::int32_t> tenths;
    };
    // Both ends of the range are accepted, and one tenth beyond either is refused. A separator
    // needs a digit before it and exactly one after it. The last entry does not fit 32 bits and
    // must not wrap into range.
    const Case cases[] = {
        {"", true, std::nullopt},      {"  ", true, std::nullopt}, {"20", true, 200},  {"20,5", true, 205},
        {"20.5", true, 205},           {" -3,5 ", true, -35},      {"+4", true, 40},   {"0", true, 0},
        {"150", true, 1500},           {"-50,0", true, -500},      {"150,1", false, {}}, {"-50,1", false, {}},
        {"200", false, {}},            {"20,55", false, {}},
        {"20,", false, {}},            {",5", false, {}},          {"2 0", false, {}}, {"abc", false, {}},
        {"-", false, {}},              {"1,2,3", false, {}},       {"99999999999", false, {}},
    };
    for (const Case& c : cases) {
        const ParsedTemperature parsed = ParseTemperature(c.typed);
        EXPECT_EQ(parsed.valid, c.valid) << c.typed;
        EXPECT_EQ(parsed.tenths, c.tenths) << c.typed;
    }
    // Text and parser must be inverses. -5 is the delicate value: its whole part is 0, which
    // cannot carry the minus sign.
    for (const std::int32_t tenths : {0, 5, -5, 205, -500, 1500})
        EXPECT_EQ(ParseTemperature(TemperatureText(tenths)).tenths, tenths) << TemperatureText(tenths);
    EXPECT_EQ(TemperatureText(-5), "-0,5");
    // Every value the window takes, the journal stores; the message names that range.
    for (const std::int32_t tenths : {journal_lab::kMinTemperatureTenths, journal_lab::kMaxTemperatureTenths}) {
        TestAssignment assignment;
        assignment.temperatureTenths = ParseTemperature(TemperatureText(tenths)).tenths;
        EXPECT_EQ(journal_lab::Check(assignment), JournalStatus::Ok) << tenths;
    }
    EXPECT_EQ(TemperatureInvalidText("жарко"), "Температура указана неверно: «жарко» (от -50 до 150 °C).");
}

TEST(JournalLab, ColumnsFillTheRowsExactly) {
    // Widths that do not divide evenly, such as 1217, show that the pixels left by rounding are
    // still handed out. A larger sum would bring a horizontal scroll bar.
    for (const int available : {400, 1000, 1217, 3000}) {
        const auto widths = FitListColumns(available);
        EXPECT_EQ(std::accumulate(widths.begin(), widths.end(), 0), available) << available;
        for (const int w : widths) EXPECT_GT(w, 0) << available;
    }
    // The lab's columns follow the journal's own: with 9 of those and 6 of the lab's, index 8
    // gives none, 9 Object, 14 Validity and 15 none again.
    EXPECT_EQ(LabColumnAt(int(kJournalListColumns.size()) - 1), std::nullopt);
    EXPECT_EQ(LabColumnAt(int(kJournalListColumns.size())), LabColumn::Object);
    EXPECT_EQ(LabColumnAt(int(kListColumnCount) - 1), LabColumn::Validity);
    EXPECT_EQ(LabColumnAt(int(kListColumnCount)), std::nullopt);
    // The two mappings must stay inverse, since the window's tests find the verdict cell through
    // ListColumnOf.
    for (const LabListColumn& c : kLabListColumns) EXPECT_EQ(LabColumnAt(ListColumnOf(c.column)), c.column);
    EXPECT_EQ(LabColumnAt(-1), std::nullopt);
}

}  // namespace
