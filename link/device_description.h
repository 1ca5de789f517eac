// What a device tells about itself: its USB identity, strings (UTF-16) and
// report descriptor.  The loopback link carries it, the virtual HID bus is
// configured with it, and the apparatus's own comes from one function.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/apparatus_identity.h"

namespace zlink {

struct DeviceDescription {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t versionNumber = 0;
    std::u16string manufacturer;
    std::u16string product;
    std::u16string serial;  // empty: the device has no serial string
    std::vector<std::uint8_t> reportDescriptor;
};

// The apparatus as it presents itself on USB, with the given serial string
// (empty: none).
inline DeviceDescription ApparatusDescription(std::u16string serial = {}) {
    DeviceDescription d;
    d.vendorId = apparatus::VendorId;
    d.productId = apparatus::ProductId;
    d.versionNumber = apparatus::VersionNumber;
    d.manufacturer = std::u16string(apparatus::Manufacturer);
    d.product = std::u16string(apparatus::Product);
    d.serial = std::move(serial);
    d.reportDescriptor.assign(apparatus::ReportDescriptor.begin(), apparatus::ReportDescriptor.end());
    return d;
}

}  // namespace zlink
