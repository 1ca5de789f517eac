// Archives of plausible tests, for the virtual apparatus's default archive and
// for zelt-archive-gen.
#pragma once

#include <cstdint>

#include "sim/archive.h"

namespace sim {

struct GeneratorOptions {
    unsigned count = 150;          // tests written, oldest first; beyond 2400 the
                                   // newest overwrite the oldest, as on the apparatus
    std::uint16_t firstNumber = 1; // number of the first test; the rest follow on
    unsigned startSlot = 0;        // slot of the first test; later tests take the
                                   // following slots, 2399 wrapping to 0
    unsigned emptySlots = 0;       // slots among the written ones left empty
                                   // (the newest test is never one of them)
    unsigned duplicates = 0;       // tests that repeat the number of the test before
    std::uint64_t seed = 1;
};

// Fills `archive` (first emptied) as described by `options`.  Options that
// cannot be met (a start slot outside the archive, more empty or duplicated
// slots than tests kept) are refused with a message and leave `archive`
// unchanged.
Result GenerateArchive(const GeneratorOptions& options, ArchiveMemory& archive);

// The default archive of the virtual apparatus: 150 tests from slot 0 with a
// few empty slots among them.
ArchiveMemory DefaultArchive(std::uint64_t seed);

}  // namespace sim
