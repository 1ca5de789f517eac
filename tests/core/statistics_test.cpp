/*
 * Checks ComputeStatistics on six places, where 0xFFFF marks an empty one at any position. Worked
 * rows pin the results of both formulas; the other tests cover too few values and a zero mean.
 */
#include "archive/statistics.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint16_t E = 0xFFFF;  // measurement not taken

struct Example {
    std::array<std::uint16_t, 6> values;
    // False expects the sample standard deviation (divisor n - 1), true that divided by the root
    // of n: 5000, 5100, 5200 give 100, then 57.7 cut to 57.
    bool formula;
    // Fractions are cut, but the coefficient is a percentage of uncut values: 2 and 1 give 0.707 /
    // 1.5, so 47.
    std::int32_t mean, error, coefficient;
};

// The worked examples the operators check the program against.
const Example kExamples[] = {
    {{5000, 5100, 5200, E, E, E}, false, 5100, 100, 1},
    {{5000, 5100, 5200, E, E, E}, true, 5100, 57, 1},
    {{1234, 2345, 3456, 4567, 5678, 6789}, false, 4011, 2078, 51},
    {{3000, 3050, 3100, 3150, 3200, 3250}, false, 3125, 93, 2},
    {{3000, 3050, 3100, 3150, 3200, 3250}, true, 3125, 38, 1},
    {{2, 1, E, E, E, E}, false, 1, 0, 47},
    {{5000, E, 5200, E, E, E}, false, 5100, 141, 2},
    {{E, 0, E, 7, E, 65534}, false, 21847, 37834, 173},  // squares rounded to single precision
};

TEST(Statistics, WorkedExamples) {
    for (const auto& ex : kExamples) {
        const TestStatistics s = ComputeStatistics(ex.values, ex.formula);
        SCOPED_TRACE(testing::Message() << "first value " << ex.values[0] << " formula " << ex.formula);
        ASSERT_TRUE(s.computed);
        EXPECT_EQ(s.mean, ex.mean);
        EXPECT_EQ(s.error, ex.error);
        ASSERT_TRUE(s.coefficientDefined);
        EXPECT_EQ(s.coefficient, ex.coefficient);
    }
}

// Zero counts as a measurement, so the last row holds one value.
TEST(Statistics, FewerThanTwoMeasurementsComputeNothing) {
    for (const auto& values : {std::array<std::uint16_t, 6>{E, E, E, E, E, E},
                               std::array<std::uint16_t, 6>{5000, E, E, E, E, E},
                               std::array<std::uint16_t, 6>{E, E, E, E, E, 0}}) {
        EXPECT_FALSE(ComputeStatistics(values, false).computed);
        EXPECT_FALSE(ComputeStatistics(values, true).computed);
    }
}

// The mean is the coefficient's divisor; mean and error stay valid at zero.
TEST(Statistics, AllZeroMeasurementsLeaveTheCoefficientUndefined) {
    const TestStatistics s = ComputeStatistics({0, 0, 0, E, E, E}, false);
    ASSERT_TRUE(s.computed);
    EXPECT_EQ(s.mean, 0);
    EXPECT_EQ(s.error, 0);
    EXPECT_FALSE(s.coefficientDefined);
}

}  // namespace
