/*
 * Judges one test's statistics against a norm or a method's series rule and puts the verdict into
 * words. Both judging functions first set aside what cannot be judged, then fail at the first
 * limit broken, and pass only when none is. Nothing is kept between calls.
 */
#include "lab/lab_rules.h"

#include <algorithm>

#include "lab/lab_texts.h"

namespace lab {

namespace {

// As the largest 16-bit value it also serves JudgeSeries as the starting minimum, which any taken
// measurement lowers.
constexpr std::uint16_t kNotTaken = 0xFFFF;

// Integer percent comparisons: part / whole <= limit / 100 without division,
// in 64 bits so that no product overflows.
bool WithinPercent(std::int64_t part, std::int64_t whole, std::int32_t limitPercent) {
    return part * 100 <= std::int64_t(limitPercent) * whole;
}

}  // namespace

Conformity Judge(const TestStatistics& statistics, const std::optional<Norm>& norm) {
    if (!norm || !statistics.computed) return Conformity::NotJudged;
    // A mean equal to the minimum conforms.
    if (statistics.mean < norm->minMeanHundredths) return Conformity::DoesNotConform;
    if (norm->maxCoefficientPercent &&
        (!statistics.coefficientDefined || statistics.coefficient > *norm->maxCoefficientPercent))
        return Conformity::DoesNotConform;
    return Conformity::Conforms;
}

Validity JudgeSeries(const std::array<std::uint16_t, 6>& measurements,
                     const TestStatistics& statistics, const ValidityRule& rule) {
    if (!statistics.computed || (!rule.maxCoefficientPercent && !rule.maxRangePercent))
        return Validity::NotJudged;
    if (rule.maxCoefficientPercent &&
        (!statistics.coefficientDefined || statistics.coefficient > *rule.maxCoefficientPercent))
        return Validity::Invalid;
    if (rule.maxRangePercent) {
        std::uint16_t low = kNotTaken, high = 0;
        for (const std::uint16_t m : measurements) {
            if (m == kNotTaken) continue;
            low = std::min(low, m);
            high = std::max(high, m);
        }
        // The mean is tested first, so WithinPercent never gets a whole of 0, against which a
        // range of 0 would pass.
        if (statistics.mean <= 0 || !WithinPercent(high - low, statistics.mean, *rule.maxRangePercent))
            return Validity::Invalid;
    }
    return Validity::Valid;
}

const char* ConformityText(Conformity conformity) {
    switch (conformity) {
    case Conformity::Conforms: return texts::kConforms;
    case Conformity::DoesNotConform: return texts::kDoesNotConform;
    case Conformity::NotJudged: break;
    }
    // Callers must allow for nullptr before using the result as a string.
    return nullptr;
}

const char* ValidityText(Validity validity) {
    switch (validity) {
    case Validity::Valid: return texts::kSeriesValid;
    case Validity::Invalid: return texts::kSeriesInvalid;
    case Validity::NotJudged: break;
    }
    return nullptr;
}

}  // namespace lab
