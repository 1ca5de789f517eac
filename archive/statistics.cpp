/*
 * Computes the figures in two passes over the measurements, the first for the mean and the second
 * for the squared deviations from it. Both passes must skip the same empty markers, since n from
 * the first divides the second's sum. The casts between precisions are part of the result, so
 * moving one can change a truncated figure.
 */
#include "archive/statistics.h"

#include <cmath>

#include "protocol/report_format.h"

TestStatistics ComputeStatistics(const std::array<std::uint16_t, 6>& measurements,
                                 bool formulaNN1) {
    TestStatistics result;
    int n = 0;
    float sum = 0.0f;  // exact: six values below 65535 stay under 2^24
    for (std::uint16_t v : measurements) {
        if (v == report::EmptyMarker) continue;
        ++n;
        sum = sum + static_cast<float>(v);
    }
    if (n < 2) return result;

    const long double q = static_cast<long double>(sum) / n;
    const float m = static_cast<float>(q);

    long double squares = 0.0L;
    for (std::uint16_t v : measurements) {
        if (v == report::EmptyMarker) continue;
        const long double d = static_cast<long double>(v) - static_cast<long double>(m);
        squares += static_cast<long double>(static_cast<float>(d * d));
    }
    long double variance = squares / (n - 1);
    // For 100 and 200 the squares sum to 5000: the error is 70, or 50 with this division.
    if (formulaNN1) variance = variance / n;
    const float s = static_cast<float>(std::sqrt(variance));

    result.computed = true;
    result.mean = static_cast<std::int32_t>(q);
    result.error = static_cast<std::int32_t>(s);
    if (m > 0.0f) {
        result.coefficientDefined = true;
        // Uses the error before truncation: 70.71 over a mean of 150 gives 47 percent.
        result.coefficient = static_cast<std::int32_t>(
            static_cast<long double>(s) * 100.0L / static_cast<long double>(m));
    }
    return result;
}
