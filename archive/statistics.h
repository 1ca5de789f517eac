// Mean, root-mean-square error and coefficient of variation of one archived
// test's measurements, in the precisions the apparatus's operators know the
// figures by: a single-precision sum, extended-precision quotients, squares
// rounded to single precision, results truncated.
#pragma once

#include <array>
#include <cstdint>

struct TestStatistics {
    bool computed = false;  // false with fewer than two measurements taken
    std::int32_t mean = 0;   // hundredths of a kilovolt, truncated
    std::int32_t error = 0;  // hundredths of a kilovolt, truncated
    // False when every taken measurement is 0: the coefficient is 0/0.
    bool coefficientDefined = false;
    std::int32_t coefficient = 0;  // percent, truncated
};

// `measurements` in hundredths of a kilovolt; 0xFFFF marks one not taken.
// `formulaNN1`: the error of the mean, sqrt(Q / (n (n-1))), instead of the
// sample deviation sqrt(Q / (n-1)).
TestStatistics ComputeStatistics(const std::array<std::uint16_t, 6>& measurements,
                                 bool formulaNN1);
