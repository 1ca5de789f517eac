// libFuzzer entry: any byte string as a report descriptor.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!exercise::Descriptor(data, size)) std::abort();
    return 0;
}
