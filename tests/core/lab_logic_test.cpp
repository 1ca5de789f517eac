/*
 * Checks the laboratory's judging rules and the layout of the trend plot as plain functions of
 * their arguments, with no window, journal or database. Most tests walk a table of cases, and a
 * failure prints the case's name or its input values. The statistics are handed in ready-made, so
 * a case can put a coefficient exactly at or just over a limit whatever the measurements are. The
 * verdicts meet the trend in its points, which carry a conformity through the layout unchanged.
 */
#include <gtest/gtest.h>

#include <vector>

#include "lab/lab_rules.h"
#include "lab/trend.h"

namespace {

using lab::Conformity;
using lab::Norm;
using lab::Validity;
using lab::ValidityRule;

// Fills the places of measurements not taken. It must stay out of the range: counted as a value,
// it would make every shortened series invalid.
constexpr std::uint16_t kNone = 0xFFFF;

// Sets `computed`, which a default TestStatistics leaves unset; the "no statistics" cases rely on
// that difference to get NotJudged.
TestStatistics Stats(std::int32_t mean, std::int32_t coefficient, bool defined = true) {
    TestStatistics s;
    s.computed = true;
    s.mean = mean;
    s.coefficientDefined = defined;
    s.coefficient = coefficient;
    return s;
}

TEST(LabRules, ConformityToANorm) {
    const Norm meanOnly{4550, std::nullopt};
    const Norm withCv{4550, 8};
    struct Case {
        const char* what;
        TestStatistics statistics;
        std::optional<Norm> norm;
        Conformity expected;
    };
    // Both limits are inclusive: a mean equal to the norm and a coefficient equal to its limit
    // pass. An undefined coefficient fails a norm that limits it; that case uses a norm of 0 so
    // that the mean passes and only the coefficient can decide.
    const Case kCases[] = {
        {"no norm", Stats(6000, 3), std::nullopt, Conformity::NotJudged},
        {"no statistics", TestStatistics{}, meanOnly, Conformity::NotJudged},
        {"mean just at the norm", Stats(4550, 3), meanOnly, Conformity::Conforms},
        {"mean a hundredth under", Stats(4549, 3), meanOnly, Conformity::DoesNotConform},
        {"a high coefficient, norm without one", Stats(6000, 40), meanOnly, Conformity::Conforms},
        {"coefficient at the limit", Stats(6000, 8), withCv, Conformity::Conforms},
        {"coefficient over", Stats(6000, 9), withCv, Conformity::DoesNotConform},
        {"coefficient undefined", Stats(0, 0, false), Norm{0, 8}, Conformity::DoesNotConform},
        {"low mean and good coefficient", Stats(3000, 1), withCv, Conformity::DoesNotConform},
    };
    for (const Case& c : kCases) EXPECT_EQ(lab::Judge(c.statistics, c.norm), c.expected) << c.what;
}

TEST(LabRules, ValidityOfASeries) {
    const std::array<std::uint16_t, 6> spread = {5000, 5200, 4800, 5000, 5000, 5000};  // range 400
    const std::array<std::uint16_t, 6> twoTaken = {5000, 5400, kNone, kNone, kNone, kNone};
    struct Case {
        const char* what;
        std::array<std::uint16_t, 6> measurements;
        TestStatistics statistics;
        ValidityRule rule;
        Validity expected;
    };
    // The range is judged as a percentage of the mean: (5200 - 4800) / 5000 is 8 %. For the two
    // taken values it is 400 / 5200, about 7.7 %, which must fail a limit of 7, so the quotient
    // can't be cut to whole percents before comparing. With a zero mean the percentage doesn't
    // exist and the series is invalid, even though its values are equal.
    const Case kCases[] = {
        {"no rule", spread, Stats(5000, 2), {}, Validity::NotJudged},
        {"no statistics", spread, TestStatistics{}, {10, 10}, Validity::NotJudged},
        {"coefficient at the limit", spread, Stats(5000, 2), {2, std::nullopt}, Validity::Valid},
        {"coefficient over", spread, Stats(5000, 3), {2, std::nullopt}, Validity::Invalid},
        {"range 8 % at the limit", spread, Stats(5000, 2), {std::nullopt, 8}, Validity::Valid},
        {"range 8 % over 7 %", spread, Stats(5000, 2), {std::nullopt, 7}, Validity::Invalid},
        {"range of the taken ones only", twoTaken, Stats(5200, 5), {std::nullopt, 7}, Validity::Invalid},
        {"range of the taken ones, wider limit", twoTaken, Stats(5200, 5), {std::nullopt, 8},
         Validity::Valid},
        {"both limits, range fails", spread, Stats(5000, 2), {5, 7}, Validity::Invalid},
        {"both limits met", spread, Stats(5000, 2), {5, 8}, Validity::Valid},
        {"all zero: coefficient undefined", {0, 0, kNone, kNone, kNone, kNone}, Stats(0, 0, false),
         {5, std::nullopt}, Validity::Invalid},
        {"all zero: range of a zero mean", {0, 0, kNone, kNone, kNone, kNone}, Stats(0, 0, false),
         {std::nullopt, 50}, Validity::Invalid},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(lab::JudgeSeries(c.measurements, c.statistics, c.rule), c.expected) << c.what;
}

// The first norm present is taken whole. The object's 4000 wins over the method's higher 5000, and
// the method's coefficient limit of 5 isn't merged into it.
TEST(LabRules, TheObjectsNormFirstThenTheMethodsThenTheTypedOne) {
    const Norm object{4000, std::nullopt}, method{5000, 5}, typed{3000, std::nullopt};
    EXPECT_EQ(lab::ApplicableNorm(object, method, typed), object);
    EXPECT_EQ(lab::ApplicableNorm(std::nullopt, method, typed), method);
    EXPECT_EQ(lab::ApplicableNorm(std::nullopt, std::nullopt, typed), typed);
    EXPECT_EQ(lab::ApplicableNorm(std::nullopt, std::nullopt, std::nullopt), std::nullopt);
}

TEST(LabRules, AMethodsParametersIgnoreTheApparatusOwnBits) {
    // 0x25 and 0xAD differ just in bits 3 and 7 of the first byte. Bit 7 of the second byte does
    // count, as 0x95 against 0x15 shows, so one mask can't serve both bytes.
    const TestParameters method{0x25, 0x95};
    EXPECT_TRUE(lab::SameParameters(method, {0xAD, 0x95}));   // bits 3 and 7 set by the apparatus
    EXPECT_FALSE(lab::SameParameters(method, {0x26, 0x95}));  // another count
    EXPECT_FALSE(lab::SameParameters(method, {0x35, 0x95}));  // another rate
    EXPECT_FALSE(lab::SameParameters(method, {0x25, 0x15}));  // another formula
    EXPECT_FALSE(lab::SameParameters(method, {0x25, 0xD5}));  // with the delay
}

TEST(LabRules, VerdictWords) {
    EXPECT_STREQ(lab::ConformityText(Conformity::Conforms), "соответствует");
    EXPECT_STREQ(lab::ConformityText(Conformity::DoesNotConform), "не соответствует");
    // No verdict gives a null pointer, not an empty string, so a caller must test for it before
    // building text.
    EXPECT_EQ(lab::ConformityText(Conformity::NotJudged), nullptr);
    EXPECT_STREQ(lab::ValidityText(Validity::Valid), "серия достоверна");
    EXPECT_STREQ(lab::ValidityText(Validity::Invalid), "серия недостоверна");
    EXPECT_EQ(lab::ValidityText(Validity::NotJudged), nullptr);
}

TEST(Trend, ScalesOfWholeSteps) {
    struct Case {
        std::int32_t low, high;
        lab::TrendScale expected;
    };
    // The ends are rounded outwards to multiples of the step, and these cases all fit in six
    // steps. For 4510..4810 a step of 50 would need 4500..4850, seven steps, so the step becomes
    // 100.
    const Case kCases[] = {
        {4550, 4550, {4550, 4600, 50}},    // one value: one step above it
        {4510, 4790, {4500, 4800, 50}},    // 2.8 kV: six 0.5 kV steps
        {4510, 4810, {4500, 4900, 100}},   // just over: 1 kV steps
        {3000, 6000, {3000, 6000, 500}},
        {2950, 6000, {2000, 6000, 1000}},
        {6000, 3000, {3000, 6000, 500}},   // either order
        {0, 10000, {0, 10000, 2000}},
        {0, 9900, {0, 10000, 2000}},     // up to the highest voltage there is
    };
    for (const Case& c : kCases)
        EXPECT_EQ(lab::ScaleFor(c.low, c.high), c.expected) << c.low << ".." << c.high;
}

TEST(Trend, PointsInTimeOrderAcrossTheAreaWithTheNormLine) {
    // The right and bottom edges are exclusive, so 100 pixels lie between the first and last
    // column and the arithmetic comes out whole.
    const lab::PlotArea area{10, 20, 111, 121};  // 101 x 101 pixels: x 10..110, y 20..120
    const std::vector<lab::TrendPoint> points = {
        {3000, 5000, Conformity::Conforms},
        {1000, 4000, Conformity::DoesNotConform},
        {2000, 6000, Conformity::Conforms},
    };
    const lab::TrendLayout layout = lab::LayOutTrend(points, 4500, area);
    // The norm takes part in the scale but here lies inside the means, so 4000 and 6000 set the
    // ends.
    EXPECT_EQ(layout.scale, (lab::TrendScale{4000, 6000, 500}));
    // Stops the test here if the count is wrong, since the indexing below would read past the end.
    ASSERT_EQ(layout.points.size(), 3u);
    EXPECT_EQ(layout.points[0], (lab::PlottedPoint{10, 120, Conformity::DoesNotConform}));  // the first, lowest
    EXPECT_EQ(layout.points[1], (lab::PlottedPoint{60, 20, Conformity::Conforms}));         // halfway, highest
    EXPECT_EQ(layout.points[2], (lab::PlottedPoint{110, 70, Conformity::Conforms}));
    // y grows downwards: 4500 is a quarter of the way from 4000 to 6000, so 25 pixels above the
    // bottom row at 120.
    EXPECT_EQ(layout.normY, 95);
    EXPECT_EQ(layout.firstTime, 1000);
    EXPECT_EQ(layout.lastTime, 3000);

    // The norm outside the means widens the scale; one moment sits in the middle.
    const std::vector<lab::TrendPoint> one = {{5000, 5000, Conformity::Conforms}};
    // With one moment the time span is zero, so x can't come from a proportion and takes the
    // middle column.
    const lab::TrendLayout single = lab::LayOutTrend(one, 2000, area);
    EXPECT_EQ(single.scale, (lab::TrendScale{2000, 5000, 500}));
    EXPECT_EQ(single.points.at(0).x, 60);
    EXPECT_EQ(single.normY, 120);

    // No points is valid input; a norm alone still gets its line, on the bottom row because the
    // scale starts at it.
    EXPECT_TRUE(lab::LayOutTrend({}, std::nullopt, area).points.empty());
    EXPECT_EQ(lab::LayOutTrend({}, 4500, area).normY, 120);
}

}  // namespace
