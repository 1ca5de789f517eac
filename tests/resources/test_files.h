// Reading whole files for the resource tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace restest {

// Loads a whole file as bytes, builds paths to the committed resources and decodes little-endian
// numbers from loaded bytes. A path that cannot be opened gives nullopt, while an empty file gives
// an empty vector.
inline std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The committed file resources/<name>.
inline std::string ResourcePath(const std::string& name) { return std::string(ZELT_RESOURCES_DIR) + "/" + name; }

// Bytes 78 56 34 12 give 0x12345678; at() throws std::out_of_range when fewer than four bytes
// remain.
inline std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b.at(at)) | std::uint32_t(b.at(at + 1)) << 8 | std::uint32_t(b.at(at + 2)) << 16 |
           std::uint32_t(b.at(at + 3)) << 24;
}
inline std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint16_t(b.at(at) | b.at(at + 1) << 8);
}

}  // namespace restest
