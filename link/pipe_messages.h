// The messages between the virtual HID driver and the virtual apparatus that
// serves it, over one named pipe in the same Wine session.
//
// Each message: one type byte, a payload length (16 bits, little-endian) and
// the payload.  Every type has a fixed payload size or a bounded one; a
// message of an unknown type, a type that does not travel in that direction,
// or a payload length outside its type's bounds breaks the stream: the
// receiver drops the connection and trusts nothing more of it.
//
// Plain constants only, so that the driver (freestanding, no C++ library
// beyond headers) and zelt-sim share them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/apparatus_identity.h"

namespace vhid::pipe {

// The pipe's name: \\.\pipe\zelt-vhid for zelt-sim, \??\pipe\zelt-vhid for the driver.
inline constexpr char16_t kDefaultName[] = u"zelt-vhid";
inline constexpr std::size_t kMaxNameUnits = 64;

inline constexpr std::size_t kHeaderSize = 3;
inline constexpr std::uint8_t kProtocolVersion = 1;
inline constexpr std::size_t kMaxNoteLength = 160;

enum Type : std::uint8_t {
    Hello = 0x01,         // driver -> apparatus: 1 byte, kProtocolVersion
    InputReport = 0x02,   // apparatus -> driver: one input report, ID first
    OutputReport = 0x03,  // driver -> apparatus: one output report, ID first
    Note = 0x04,          // driver -> apparatus: printable ASCII for the console
};

inline constexpr std::size_t kInputReportLength = apparatus::InputReportLength;
inline constexpr std::size_t kOutputReportLength = apparatus::OutputReportLength;

// Whether a payload of `length` bytes fits `type`, for a message going to the
// driver (`toDriver`) or from it.
constexpr bool Acceptable(std::uint8_t type, std::size_t length, bool toDriver) {
    if (toDriver) return type == InputReport && length == kInputReportLength;
    switch (type) {
    case Hello: return length == 1;
    case OutputReport: return length == kOutputReportLength;
    case Note: return length >= 1 && length <= kMaxNoteLength;
    default: return false;
    }
}

constexpr std::size_t Larger(std::size_t a, std::size_t b) { return a > b ? a : b; }

// The largest payload any acceptable message carries.
inline constexpr std::size_t kMaxPayload =
    Larger(Larger(kInputReportLength, kOutputReportLength), kMaxNoteLength);
static_assert(kMaxPayload <= 0xFFFF, "the length field is 16 bits");

}  // namespace vhid::pipe
