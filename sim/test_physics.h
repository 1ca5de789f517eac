// What a test does to a sample: the seeded random source of the virtual
// apparatus and the breakdown voltages it draws.  Our own generator and
// normal draw (not the standard library's distributions, whose algorithms
// differ between library versions) so that a seed names the same tests.
#pragma once

#include <cstdint>

#include "protocol/report_format.h"

namespace sim {

// xoshiro256** seeded through splitmix64.
class Rng {
public:
    explicit Rng(std::uint64_t seed = 1);
    std::uint64_t Next();
    double Uniform();                      // [0, 1)
    unsigned Below(unsigned bound);        // [0, bound); 0 when bound is 0
    double Normal(double mean, double sd); // Box-Muller

private:
    std::uint64_t s[4];
};

// Rate of rise of a rate index, in 0.01 kV per second (index 0: 0.5 kV/s,
// 1: 1.0, 2 to 5: 2.0 to 5.0).  Indexes above 5 are never taken as parameters.
unsigned RiseRate(unsigned rateIndex);
// Maximum voltage of a parameter set, in 0.01 kV.
inline unsigned MaxVoltage(TestParameters p) { return 100u * p.MaxVoltageKv(); }
inline unsigned MeasurementCount(TestParameters p) { return p.CountBits() + 1; }

// Whether the apparatus takes these parameters: 1 to 6 measurements, rate
// index 0 to 5, interval 0 to 9 minutes.
bool ParametersValid(TestParameters p);

// The sample's own mean breakdown voltage (0.01 kV): insulating liquids of

std::uint16_t DrawSampleMean(Rng& rng);
// One breakdown of that sample: scattered around its mean by about 8 %.
std::uint16_t DrawBreakdown(Rng& rng, std::uint16_t sampleMean);

// A plausible parameter set as an operator would choose it.  Bits 3 and 7 of
// setup byte A are the apparatus's own, both set.
TestParameters DrawParameters(Rng& rng);

// The apparatus's own bits of setup byte A and the value it keeps in them.
inline constexpr std::uint8_t OwnBitsMask = TestParameters::ApparatusOwnBits;  // 0x88
inline constexpr std::uint8_t OwnBitsValue = 0x88;

}  // namespace sim
