/*
 * Settles the norm first, because conformity is judged against whichever norm that step returns;
 * validity needs no norm and comes from the measurements, their statistics and the method's rule.
 */
#include "results/verdict.h"

namespace results {

TestVerdict VerdictOf(const lab::TestContext& lab, const std::array<std::uint16_t, 6>& measurements,
                      const TestStatistics& statistics, const std::optional<lab::Norm>& typedNorm) {
    TestVerdict verdict;
    verdict.norm = lab::ApplicableNorm(lab.objectNorm, lab.methodNorm, typedNorm);
    verdict.conformity = lab::Judge(statistics, verdict.norm);
    verdict.validity = lab::JudgeSeries(measurements, statistics, lab.methodValidity);
    return verdict;
}

}  // namespace results
