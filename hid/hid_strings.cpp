#include <cstdint>
#include <string>

#include "hid/hid_device.h"
#include "protocol/unicode.h"

// Narrows little-endian UTF-16 to Windows-1251 in place.  Each byte is
// written at or before the code unit it comes from, so one buffer serves.
void NarrowToCp1251(void* text, std::uint32_t size) {
    auto* bytes = static_cast<std::uint8_t*>(text);
    if (size == 0) return;
    std::uint32_t out = 0;
    for (std::uint32_t in = 0; in + 1 < size; in += 2) {
        const unsigned unit = bytes[in] | bytes[in + 1] << 8;
        if (unit == 0) break;
        std::uint8_t narrowed;
        if (unit <= 0x00FF) narrowed = static_cast<std::uint8_t>(unit);
        else if (unit == 0x0401) narrowed = 0xA8;
        else if (unit >= 0x0410 && unit <= 0x044F) narrowed = static_cast<std::uint8_t>(unit - 0x350);
        else if (unit == 0x0451) narrowed = 0xB8;
        else narrowed = 0x7F;
        bytes[out++] = narrowed;
    }
    // out <= size / 2 < size, so the terminator stays inside the buffer.
    bytes[out < size ? out : size - 1] = 0;
}

std::string Utf8FromUtf16(const void* text, std::uint32_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(text);
    std::u16string units;
    for (std::uint32_t i = 0; i + 1 < size; i += 2) {
        const char16_t unit = char16_t(bytes[i] | bytes[i + 1] << 8);
        if (unit == 0) break;
        units.push_back(unit);
    }
    return unicode::Utf16ToUtf8(units);
}
