// Devices for the transport tests: report descriptors written by hand and
// bus configurations of the apparatus and of foreign devices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hid/hid_device.h"
#include "hid/virtual/virtual_hid_bus.h"
#include "protocol/supported_devices.h"

namespace hidtest {

// The model the transport tests plug in, unless they choose another.
inline constexpr devices::Model kModel = devices::kSupported.front();

// The first product ID from `from` on that the program does not drive for
// this vendor.
constexpr std::uint16_t UnsupportedProduct(std::uint16_t vendorId, std::uint16_t from) {
    while (devices::IsSupported(vendorId, from)) ++from;
    return from;
}

// A vendor-defined application collection with one 8-bit value array per
// report: input reports 7 and 8 and output reports 1 and 2, of the given
// lengths (report ID byte included).
inline std::vector<std::uint8_t> ApparatusDescriptor(std::uint16_t inputLength = 62,
                                                     std::uint16_t outputLength = 65) {
    const auto count = [](std::uint16_t length) {
        const std::uint16_t n = static_cast<std::uint16_t>(length - 1);
        return std::vector<std::uint8_t>{0x96, static_cast<std::uint8_t>(n & 0xFF),
                                         static_cast<std::uint8_t>(n >> 8)};
    };
    std::vector<std::uint8_t> d = {0x06, 0x00, 0xFF,  // Usage Page (vendor 0xFF00)
                                   0x09, 0x01,        // Usage 1
                                   0xA1, 0x01,        // Collection (Application)
                                   0x15, 0x00,        //   Logical Minimum 0
                                   0x26, 0xFF, 0x00,  //   Logical Maximum 255
                                   0x75, 0x08};       //   Report Size 8
    const auto report = [&](std::uint8_t id, std::uint16_t length, std::uint8_t usage,
                            std::uint8_t mainItem) {
        d.insert(d.end(), {0x85, id});
        const auto c = count(length);
        d.insert(d.end(), c.begin(), c.end());
        d.insert(d.end(), {0x09, usage, mainItem, 0x02});
    };
    report(7, inputLength, 0x01, 0x81);
    report(8, inputLength, 0x01, 0x81);
    report(1, outputLength, 0x02, 0x91);
    report(2, outputLength, 0x02, 0x91);
    d.push_back(0xC0);
    return d;
}

// A keyboard-like foreign device: one 8-byte input report without report ID.
inline std::vector<std::uint8_t> ForeignDescriptor() {
    return {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,  // Generic Desktop, Keyboard, Application
            0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7,  // Key codes, modifiers E0..E7
            0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02,
            0x75, 0x08, 0x95, 0x07, 0x81, 0x01,  // 7 constant bytes
            0xC0};
}

inline hidvirtual::DeviceConfig Apparatus(std::uint16_t inputLength = 62,
                                          std::uint16_t outputLength = 65,
                                          const devices::Model& model = kModel) {
    hidvirtual::DeviceConfig c;
    c.vendorId = model.vendorId;
    c.productId = model.productId;
    c.versionNumber = 0x0100;
    c.manufacturer = u"ЗЭЛТ Завод";
    c.product = u"ZELT-12K";
    c.reportDescriptor = ApparatusDescriptor(inputLength, outputLength);
    return c;
}

inline hidvirtual::DeviceConfig Foreign(std::uint16_t vendorId = 0x046D,
                                        std::uint16_t productId = 0xC077) {
    hidvirtual::DeviceConfig c;
    c.vendorId = vendorId;
    c.productId = productId;
    c.manufacturer = u"Other";
    c.product = u"Keyboard";
    c.reportDescriptor = ForeignDescriptor();
    return c;
}

// An input report of `length` bytes with the given ID and first data byte.
inline std::vector<std::uint8_t> InputReport(std::uint8_t id, std::uint8_t first = 0,
                                             std::size_t length = 62) {
    std::vector<std::uint8_t> r(length, 0);
    r[0] = id;
    if (length > 1) r[1] = first;
    return r;
}

}  // namespace hidtest
