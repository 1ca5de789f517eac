/*
 * Turns a 64-bit seed into repeatable random draws and shapes them into breakdown voltages and
 * parameter sets. All randomness comes from Rng::Next, so a result depends on the seed and on how
 * many draws went before it. Adding, removing or reordering a draw therefore changes the later
 * results of the same seed.
 */
#include "sim/test_physics.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {
std::uint64_t SplitMix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

std::uint16_t ClampVoltage(double v, double low, double high) {
    return static_cast<std::uint16_t>(std::lround(std::clamp(v, low, high)));
}
}  // namespace

Rng::Rng(std::uint64_t seed) {
    // SplitMix advances the local seed each time, so the four words differ and cannot all be zero,
    // a state the generator would never leave.
    for (auto& word : s) word = SplitMix(seed);
}

std::uint64_t Rng::Next() {
    const std::uint64_t result = Rotl(s[1] * 5, 7) * 9;
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = Rotl(s[3], 45);
    return result;
}

// The top 53 bits fit a double exactly, so the result cannot round up to 1.
double Rng::Uniform() { return double(Next() >> 11) * 0x1.0p-53; }

unsigned Rng::Below(unsigned bound) {
    return bound == 0 ? 0 : unsigned(Next() % bound);
}

double Rng::Normal(double mean, double sd) {
    // 1 - Uniform() lies in (0, 1], so the logarithm is finite.
    const double u1 = 1.0 - Uniform();
    const double u2 = Uniform();
    return mean + sd * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * 3.14159265358979323846 * u2);
}

unsigned RiseRate(unsigned rateIndex) {
    switch (rateIndex) {
    case 0: return 50;
    case 1: return 100;
    default: return 100u * std::min(rateIndex, 5u);
    }
}

bool ParametersValid(TestParameters p) {
    return p.CountBits() <= 5 && p.RateIndex() <= 5 && p.IntervalMinutes() <= 9;
}

std::uint16_t DrawSampleMean(Rng& rng) { return ClampVoltage(rng.Normal(5500, 1300), 1800, 9800); }

std::uint16_t DrawBreakdown(Rng& rng, std::uint16_t sampleMean) {
    // A mean of 5500 gives a deviation of 440, so about two thirds of the draws lie between 5060
    // and 5940.
    return ClampVoltage(rng.Normal(sampleMean, 0.08 * sampleMean), 500, 12000);
}

TestParameters DrawParameters(Rng& rng) {
    // Most laboratories run six breakdowns at 2 kV/s with a short pause; the
    // rest is spread over the panel's choices.
    static constexpr unsigned counts[] = {5, 5, 5, 5, 2, 0, 1, 3, 4};
    static constexpr unsigned rates[] = {2, 2, 2, 2, 0, 1, 3, 4, 5};
    static constexpr unsigned intervals[] = {1, 1, 2, 2, 5, 0, 3, 9};
    const unsigned count = counts[rng.Below(9)];
    const unsigned rate = rates[rng.Below(9)];
    const unsigned interval = intervals[rng.Below(8)];
    // The second draw happens only when the first gives 0, so the number of draws per set varies.
    const unsigned maxIndex = rng.Below(4) == 0 ? rng.Below(3) : 3;
    const bool delay = rng.Below(3) == 0;
    const bool formula = rng.Below(2) == 0;
    TestParameters p;
    // Count 5 and rate 2 give 0x88 | 0x20 | 0x05 = 0xAD.
    p.setupA = static_cast<std::uint8_t>(OwnBitsValue | rate << 4 | count);
    p.setupB = static_cast<std::uint8_t>(interval | maxIndex << 4 | (delay ? 0x40 : 0) |
                                         (formula ? 0x80 : 0));
    return p;
}

}  // namespace sim
