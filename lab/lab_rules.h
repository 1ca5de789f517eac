// The lab's decisions about one test, as functions of values: does its mean
// breakdown voltage meet a norm, is its series of measurements valid by a
// method's rule, which norm applies, and which method's parameters it was run
// with.  Judged from the same statistics the archive view shows, so that a
// verdict never disagrees with the figures printed beside it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "archive/statistics.h"
#include "protocol/report_format.h"

namespace lab {

// The lowest acceptable mean breakdown voltage and, when given, the highest
// acceptable coefficient of variation.
struct Norm {
    std::int32_t minMeanHundredths = 0;  // hundredths of a kilovolt
    std::optional<std::int32_t> maxCoefficientPercent;
    friend constexpr bool operator==(const Norm&, const Norm&) = default;
};

// A method's rule for a valid series: the highest coefficient of variation
// and/or the highest range of the measurements, in percent of the mean.
// Neither given: the method judges no series.
struct ValidityRule {
    std::optional<std::int32_t> maxCoefficientPercent;
    std::optional<std::int32_t> maxRangePercent;
    friend constexpr bool operator==(const ValidityRule&, const ValidityRule&) = default;
};

// NotJudged: no norm or rule applies, or the test has no statistics (fewer
// than two measurements), so there is nothing to judge.
enum class Conformity : std::uint8_t { NotJudged, Conforms, DoesNotConform };
enum class Validity : std::uint8_t { NotJudged, Valid, Invalid };

// The mean must reach the norm's minimum, and the coefficient (when the norm
// limits it) stay at or under its maximum; an undefined coefficient (every
// measurement 0) fails a norm that limits it.
Conformity Judge(const TestStatistics& statistics, const std::optional<Norm>& norm);

// `measurements` in hundredths of a kilovolt, 0xFFFF where none was taken.
// The range is that of the taken measurements; a mean of 0 makes it
// undefined, and an undefined figure fails the rule that limits it.
Validity JudgeSeries(const std::array<std::uint16_t, 6>& measurements,
                     const TestStatistics& statistics, const ValidityRule& rule);

// The norm that applies to a test: its object's, else its method's, else the
// one typed for the protocol.
constexpr std::optional<Norm> ApplicableNorm(const std::optional<Norm>& object,
                                             const std::optional<Norm>& method,
                                             const std::optional<Norm>& typed) {
    if (object) return object;
    if (method) return method;
    return typed;
}

// True when a test archived with `archived` was run with the method's
// parameters: every field the operator sets is equal; the apparatus's own
// bits of setup byte A are not the operator's and are not compared.
constexpr bool SameParameters(TestParameters method, TestParameters archived) {
    constexpr std::uint8_t kOperatorBitsA = static_cast<std::uint8_t>(~TestParameters::ApparatusOwnBits);
    return (method.setupA & kOperatorBitsA) == (archived.setupA & kOperatorBitsA) &&
           method.setupB == archived.setupB;
}

// The words a verdict is given in; nullptr for NotJudged.
const char* ConformityText(Conformity conformity);
const char* ValidityText(Validity validity);

}  // namespace lab
