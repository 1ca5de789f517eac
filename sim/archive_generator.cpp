/*
 * Fills an archive with random but repeatable tests, all drawn in a fixed order from one seeded
 * Rng. GenerateArchive checks the options, writes the tests into consecutive slots, then empties
 * some of the kept ones and gives others a repeated number. It works on a local archive and copies
 * it out at the end, so a refusal leaves the caller's unchanged. The newest test is never altered.
 */
#include "sim/archive_generator.h"

#include <algorithm>
#include <vector>

#include "sim/test_physics.h"

namespace sim {

namespace {

std::uint16_t NextNumber(std::uint16_t n) {
    // 0xFFFF marks an empty slot; numbering goes on from 0.
    return n >= 0xFFFE ? 0 : std::uint16_t(n + 1);
}

Record DrawTest(Rng& rng, std::uint16_t number) {
    const TestParameters p = DrawParameters(rng);
    const std::uint16_t mean = DrawSampleMean(rng);
    std::uint16_t values[report::MeasurementCount]{};
    const unsigned count = MeasurementCount(p);
    // Each value is capped at MaxVoltage of the drawn setup, so no record holds more than its own
    // parameters allow.
    for (unsigned k = 0; k < count; ++k)
        values[k] = static_cast<std::uint16_t>(
            std::min<unsigned>(DrawBreakdown(rng, mean), MaxVoltage(p)));
    return MakeRecord(p, number, values, count);
}

// `pick` distinct positions out of [0, n), excluding `excluded`.
std::vector<unsigned> Choose(Rng& rng, unsigned n, unsigned pick, unsigned excluded) {
    std::vector<unsigned> pool;
    for (unsigned i = 0; i < n; ++i)
        if (i != excluded) pool.push_back(i);
    // A shuffle stopped after `pick` swaps: step i exchanges place i with a random one from i to
    // the end, so the first `pick` places are distinct.
    for (unsigned i = 0; i < pick && i < pool.size(); ++i)
        std::swap(pool[i], pool[i + rng.Below(unsigned(pool.size()) - i)]);
    pool.resize(std::min<std::size_t>(pick, pool.size()));
    return pool;
}

}  // namespace

Result GenerateArchive(const GeneratorOptions& options, ArchiveMemory& archive) {
    if (options.startSlot >= SlotCount)
        return Result::Error("start slot " + std::to_string(options.startSlot) +
                             " is outside the archive (0 to 2399)");
    if (options.firstNumber == report::EmptyMarker)
        return Result::Error("test number 65535 marks an empty slot; numbers run 0 to 65534");
    const unsigned kept = std::min<unsigned>(options.count, SlotCount);
    if (options.emptySlots + options.duplicates > (kept == 0 ? 0 : kept - 1))
        return Result::Error("empty and duplicated slots (" +
                             std::to_string(options.emptySlots + options.duplicates) +
                             ") must leave the newest test alone: at most " +
                             std::to_string(kept == 0 ? 0 : kept - 1) + " for " +
                             std::to_string(options.count) + " tests");

    Rng rng(options.seed);
    ArchiveMemory result;
    // With 2500 tests, 2400 are kept and firstKept is 100: tests 0 to 99 are still drawn and
    // written, then overwritten by tests 2400 to 2499.
    const unsigned firstKept = options.count - kept;
    std::vector<std::uint16_t> numbers;  // of the kept tests, oldest first
    std::uint16_t number = options.firstNumber;
    for (unsigned t = 0; t < options.count; ++t) {
        result.SetSlot((options.startSlot + t) % SlotCount, DrawTest(rng, number));
        if (t >= firstKept) numbers.push_back(number);
        number = NextNumber(number);
    }

    // Positions among the kept tests: 0 the oldest, kept-1 the newest.
    auto slotOf = [&](unsigned position) {
        return (options.startSlot + firstKept + position) % SlotCount;
    };
    // With no tests kept, kept - 1 wraps to the largest unsigned value, but the range is empty
    // then, so nothing is chosen.
    const std::vector<unsigned> chosen =
        Choose(rng, kept, options.emptySlots + options.duplicates, kept - 1);
    std::vector<char> altered(kept, 0);
    // All chosen positions are marked before one is changed, so a test still waiting to be altered
    // is not taken as a source below.
    for (unsigned position : chosen) altered[position] = 1;
    for (unsigned i = 0; i < chosen.size(); ++i) {
        const unsigned position = chosen[i];
        if (i < options.emptySlots) {
            result.SetSlot(slotOf(position), EmptyRecord());
            continue;
        }
        // A repeated number: that of the nearest test left as it was (the
        // newest always is, so the search ends).
        unsigned source = kept - 1;
        // At equal distance the older test wins: position 5 tries 4, then 6, then 3, then 7.
        for (unsigned d = 1; d < kept; ++d) {
            if (position >= d && !altered[position - d]) { source = position - d; break; }
            if (position + d < kept && !altered[position + d]) { source = position + d; break; }
        }
        Record record = result.Slot(slotOf(position));
        report::WriteBigEndian(record.data(), report::RecOffTestNumber, numbers[source]);
        result.SetSlot(slotOf(position), record);
    }
    archive = result;
    return Result::Ok();
}

ArchiveMemory DefaultArchive(std::uint64_t seed) {
    GeneratorOptions options;
    options.count = 150;
    options.emptySlots = 6;
    options.seed = seed;
    ArchiveMemory archive;
    // The result needs no check: 6 empty slots are within the 149 that 150 tests allow.
    GenerateArchive(options, archive);
    return archive;
}

}  // namespace sim
