// Bounds-checked little-endian reads from a byte range.  Every read states
// whether it fitted; nothing is ever read outside the range.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace resgen {

// Reads take absolute offsets and keep no cursor; each one passes through Fits before touching the
// bytes, and the fixed-width reads leave `out` unchanged on failure.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }

    bool Fits(std::uint64_t offset, std::uint64_t length) const {
        // Subtracting after the offset check avoids the wraparound that offset + length could
        // suffer: with 10 bytes, offset 8 and length 3 fail because 3 > 2.
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }

    bool U8(std::uint64_t offset, std::uint8_t& out) const {
        if (!Fits(offset, 1)) return false;
        out = bytes_[std::size_t(offset)];
        return true;
    }
    bool U16(std::uint64_t offset, std::uint16_t& out) const {
        if (!Fits(offset, 2)) return false;
        out = std::uint16_t(bytes_[std::size_t(offset)] | bytes_[std::size_t(offset) + 1] << 8);
        return true;
    }
    bool U32(std::uint64_t offset, std::uint32_t& out) const {
        if (!Fits(offset, 4)) return false;
        out = 0;
        // Starts at the highest byte, so 78 56 34 12 becomes 0x12345678 whatever the host's byte
        // order.
        for (int i = 3; i >= 0; --i) out = out << 8 | bytes_[std::size_t(offset) + std::size_t(i)];
        return true;
    }
    bool I16(std::uint64_t offset, std::int16_t& out) const {
        std::uint16_t raw;
        if (!U16(offset, raw)) return false;
        out = std::int16_t(raw);
        return true;
    }
    // A zero-terminated UTF-16 string; `offset` moves past the terminator.
    bool Utf16z(std::uint64_t& offset, std::u16string& out) const {
        out.clear();
        for (;;) {
            std::uint16_t unit;
            // Running out of bytes before a zero unit fails, with `offset` already advanced and
            // `out` holding the units read so far.
            if (!U16(offset, unit)) return false;
            offset += 2;
            if (unit == 0) return true;
            out.push_back(char16_t(unit));
        }
    }
    std::span<const std::uint8_t> Slice(std::uint64_t offset, std::uint64_t length) const {
        // An empty span also results from a valid zero length; Fits tells the two apart.
        if (!Fits(offset, length)) return {};
        return bytes_.subspan(std::size_t(offset), std::size_t(length));
    }

private:
    // Not owned: the underlying buffer must outlive the reader and its slices.
    std::span<const std::uint8_t> bytes_;
};

}  // namespace resgen
