// The apparatus models the program drives, as the USB HID stack lists them:
// one row per model.  The program takes the first HID interface whose vendor
// and product IDs are in this table; the virtual apparatus plays the first
// row, and the udev rule (tools/udev) admits every row.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace devices {

struct Model {
    std::uint16_t vendorId;
    std::uint16_t productId;
    std::string_view name;  // in messages about the model
};

inline constexpr std::array kSupported{
    Model{0x10C4, 0x8247, "ZELT-12K"},
};

constexpr bool IsSupported(std::uint16_t vendorId, std::uint16_t productId) {
    for (const Model& m : kSupported)
        if (m.vendorId == vendorId && m.productId == productId) return true;
    return false;
}

}  // namespace devices
