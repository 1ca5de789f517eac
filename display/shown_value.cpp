/*
 * Compares a text with a stored copy, replacing the copy when they differ.
 */
#include "display/shown_value.h"

#include <cstring>

namespace shown {

bool Text::Changes(const char* next) {
    const std::size_t length = std::strlen(next);
    // The extra byte compares the terminator, so "12" doesn't match a stored "123".
    if (known && length < kCapacity && std::memcmp(text.data(), next, length + 1) == 0)
        return false;
    known = length < kCapacity;
    if (known) std::memcpy(text.data(), next, length + 1);
    return true;
}

}  // namespace shown
