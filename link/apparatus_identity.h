// How the virtual apparatus presents itself on USB: its identity, its
// strings and its report descriptor.  Shared by the virtual apparatus, its
// link, the tests and the Windows virtual HID driver, so that every one of
// them shows the program the same device.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/supported_devices.h"

namespace apparatus {

// The virtual apparatus plays the first model the program drives.
inline constexpr devices::Model Played = devices::kSupported.front();
inline constexpr std::uint16_t VendorId = Played.vendorId;
inline constexpr std::uint16_t ProductId = Played.productId;
inline constexpr std::uint16_t VersionNumber = 0x0100;  // firmware 1.00

// The USB string descriptors (UTF-16).  Only characters that the program's
// narrowing to Windows-1251 maps (Latin-1, Cyrillic А..я, Ё, ё) are used.
inline constexpr std::u16string_view Manufacturer = u"Испытательная техника";
inline constexpr std::u16string_view Product = u"ЗЕЛТ-12К";

// Report lengths with the report ID byte: input reports 7 and 8 and output
// reports 1 and 2 are all 64 bytes, one full-speed interrupt packet.
inline constexpr std::size_t InputReportLength = 64;
inline constexpr std::size_t OutputReportLength = 64;

// Every report carries 63 data bytes after its ID, declared as one buffer of
// 63 8-bit values under a single vendor usage (a value array: Usage 1,
// Report Size 8, Report Count 63, logical 0..255).  That gives exactly one
// value item per report ID, which matters twice over: the program writes a
// command once for every output item of its report ID, so a usage per byte
// would send each command 63 times; and it takes every input item's value on
// each receive, which here is one parser call pair instead of 63.  The values
// are byte-aligned, unsigned and never outside their logical range, so the
// value can always be taken whatever bytes the apparatus sends.
inline constexpr std::array<std::uint8_t, 41> ReportDescriptor = {
    0x06, 0x00, 0xFF,  // Usage Page (vendor 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x3F,        //   Report Count (63)
    0x85, 0x07,        //   Report ID (7): no test runs
    0x09, 0x01,        //   Usage (1)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x85, 0x08,        //   Report ID (8): a test runs
    0x09, 0x01,        //   Usage (1)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x85, 0x01,        //   Report ID (1): set parameters
    0x09, 0x01,        //   Usage (1)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0x85, 0x02,        //   Report ID (2): START / STOP
    0x09, 0x01,        //   Usage (1)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0xC0,              // End Collection
};

}  // namespace apparatus
