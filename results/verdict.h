// The verdict of one journaled test: which norm applies (the object's, else
// the method's, else the one typed for the protocol), whether the mean meets
// it, and whether the series is valid by the method's rule.  Judged from the
// statistics the archive view shows, so that a verdict never disagrees with
// the figures printed beside it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "archive/statistics.h"
#include "lab/lab_register.h"
#include "lab/lab_rules.h"

namespace results {

struct TestVerdict {
    std::optional<lab::Norm> norm;  // the norm that applies; none: no conformity verdict
    lab::Conformity conformity = lab::Conformity::NotJudged;
    lab::Validity validity = lab::Validity::NotJudged;
    friend bool operator==(const TestVerdict&, const TestVerdict&) = default;
};

// `measurements` in hundredths of a kilovolt, 0xFFFF where none was taken;
// `statistics` as ComputeStatistics gives them for the same measurements.
TestVerdict VerdictOf(const lab::TestContext& lab, const std::array<std::uint16_t, 6>& measurements,
                      const TestStatistics& statistics, const std::optional<lab::Norm>& typedNorm);

}  // namespace results
