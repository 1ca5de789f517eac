// Runs a descriptor through the parser and, when it is accepted, every
// report operation over report buffers of exactly the declared lengths, so
// that a read or write outside a buffer shows up under a sanitizer.  Shared
// by the robustness test and the fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>

namespace exercise {

// Returns false when an accepted descriptor breaks an invariant of the
// result (the caller fails); a refused descriptor is fine.
bool Descriptor(const std::uint8_t* data, std::size_t size);

}  // namespace exercise
