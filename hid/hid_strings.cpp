#include <cstdint>
#include <string>

#include "hid/hid_device.h"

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

namespace {

void PutUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string Utf8FromUtf16(const void* text, std::uint32_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(text);
    std::string out;
    const std::uint32_t units = size / 2;
    for (std::uint32_t i = 0; i < units; ++i) {
        const std::uint32_t unit = bytes[2 * i] | bytes[2 * i + 1] << 8;
        if (unit == 0) break;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            const std::uint32_t low = bytes[2 * i + 2] | bytes[2 * i + 3] << 8;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                PutUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        PutUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
    }
    return out;
}
