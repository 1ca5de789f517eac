// The HID platform seam: every operation the HID transport needs from the
// machine, one interface for every backend.  The transport logic
// (hid/hid_device.cpp) is written once over it; the backends are
//  - hid/win32:      SetupAPI, hid.dll and the file API;
//  - hid/descriptor: the report parser half, on our own descriptor parser,
//                    shared by the backends below;
//  - hid/virtual:    an in-memory bus of virtual devices for tests;
//  - hid/link:       the virtual apparatus of zelt-sim over a loopback link.
//
// Rules for every backend:
//  - No operation throws; results are the platform's (a flag, a status code,
//    a count).  An unknown or closed handle is a failure, never a crash.
//  - Buffers are the caller's; an operation never writes outside the size it
//    is given.
//  - Everything runs on the caller's thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "hid/hidp_types.h"

namespace hidp {

// An open device.  Invalid is the platform's INVALID_HANDLE_VALUE.
enum class DeviceHandle : std::uintptr_t { Invalid = ~std::uintptr_t(0) };
// A set of present HID interfaces (a SetupAPI device information set).
enum class InterfaceSet : std::uintptr_t { None = 0 };
// A parsed report descriptor of one open device.
enum class Preparsed : std::uintptr_t { None = 0 };

// One enumerated interface, as the platform's interface-data record.
struct InterfaceRef {
    alignas(8) std::array<std::byte, 48> storage{};
};

inline constexpr std::uint32_t ErrorNoMoreItems = 259;  // ERROR_NO_MORE_ITEMS

enum class ReadResult {
    Ok,        // one whole input report was delivered
    TimedOut,  // no report arrived within the wait; the device is still there
    Failed,    // the device is gone or the read failed
};

class HidPlatform {
public:
    virtual ~HidPlatform() = default;

    // ---- Enumeration (FindDevice) ----------------------------------------

    // The set of present devices exposing the HID interface class
    // (HidD_GetHidGuid, SetupDiGetClassDevs with DIGCF_PRESENT |
    // DIGCF_DEVICEINTERFACE).  None on failure.
    virtual InterfaceSet OpenInterfaceSet() = 0;

    // The interface at `index` (from 0 up) of the set.  On failure returns
    // false and sets `errorCode`: ErrorNoMoreItems after the last interface,
    // any other value for an enumeration error.
    virtual bool EnumInterface(InterfaceSet set, std::uint32_t index, InterfaceRef& ref,
                               std::uint32_t& errorCode) = 0;

    // Size in bytes of the interface's detail record (the first detail query,
    // without a buffer).  False when it cannot be told.
    virtual bool GetInterfaceDetailSize(InterfaceSet set, const InterfaceRef& ref,
                                        std::uint32_t& size) = 0;

    // Fills `record` (of the size the first query gave) with the detail
    // record; `pathOffset` is where in it the zero-terminated device path
    // starts.  False when the record cannot be fetched.
    virtual bool GetInterfaceDetail(InterfaceSet set, const InterfaceRef& ref, void* record,
                                    std::uint32_t size, std::uint32_t& pathOffset) = 0;

    virtual void CloseInterfaceSet(InterfaceSet set) = 0;

    // ---- Devices ------------------------------------------------------------

    // Opens the device path (CreateFile, OPEN_EXISTING).  With neither access
    // right, the handle still serves the descriptor, attribute, capability and
    // string queries; only a read-write handle serves Read and Write.  Share
    // mode is read | write unless `exclusive`.  Invalid on failure.
    virtual DeviceHandle Open(const char* path, bool readAccess, bool writeAccess,
                              bool exclusive) = 0;
    virtual bool Close(DeviceHandle handle) = 0;

    // HidD_GetPreparsedData / HidD_FreePreparsedData.
    virtual bool GetPreparsedData(DeviceHandle handle, Preparsed& preparsed) = 0;
    virtual bool FreePreparsedData(Preparsed preparsed) = 0;

    // HidD_GetAttributes.
    virtual bool GetAttributes(DeviceHandle handle, Attributes& attributes) = 0;

    // HidD_GetManufacturerString / HidD_GetProductString: the string as
    // zero-terminated little-endian UTF-16 in `buffer` of `sizeBytes` bytes.
    // False when the device has no such string or the call fails; the buffer
    // may then hold anything within its size.
    virtual bool GetManufacturerString(DeviceHandle handle, void* buffer,
                                       std::uint32_t sizeBytes) = 0;
    virtual bool GetProductString(DeviceHandle handle, void* buffer,
                                  std::uint32_t sizeBytes) = 0;
    // HidD_GetSerialNumberString, with the same contract: false means the
    // device has no serial string (many have none) or the call failed.  A
    // string that does not fit may arrive without its terminator.
    virtual bool GetSerialNumberString(DeviceHandle handle, void* buffer,
                                       std::uint32_t sizeBytes) = 0;

    // ---- Report parser (HidP_*) ---------------------------------------------
    // Same arguments and status codes as the platform's functions; report
    // lengths include the report ID byte.

    virtual Status GetCaps(Preparsed preparsed, Caps& caps) = 0;
    // `length` in: capacity of `caps`; out: records delivered (or needed).
    virtual Status GetSpecificButtonCaps(ReportType type, std::uint16_t usagePage,
                                         std::uint16_t linkCollection, std::uint16_t usage,
                                         ButtonCaps* caps, std::uint16_t& length,
                                         Preparsed preparsed) = 0;
    virtual Status GetSpecificValueCaps(ReportType type, std::uint16_t usagePage,
                                        std::uint16_t linkCollection, std::uint16_t usage,
                                        ValueCaps* caps, std::uint16_t& length,
                                        Preparsed preparsed) = 0;
    virtual std::uint32_t MaxUsageListLength(ReportType type, std::uint16_t usagePage,
                                             Preparsed preparsed) = 0;
    // `usageLength` in: capacity of `usageList`; out: usages found.
    virtual Status GetUsages(ReportType type, std::uint16_t usagePage,
                             std::uint16_t linkCollection, std::uint16_t* usageList,
                             std::uint32_t& usageLength, Preparsed preparsed,
                             const std::uint8_t* report, std::uint32_t reportLength) = 0;
    virtual Status GetUsageValue(ReportType type, std::uint16_t usagePage,
                                 std::uint16_t linkCollection, std::uint16_t usage,
                                 std::uint32_t& value, Preparsed preparsed,
                                 const std::uint8_t* report, std::uint32_t reportLength) = 0;
    virtual Status GetScaledUsageValue(ReportType type, std::uint16_t usagePage,
                                       std::uint16_t linkCollection, std::uint16_t usage,
                                       std::int32_t& value, Preparsed preparsed,
                                       const std::uint8_t* report,
                                       std::uint32_t reportLength) = 0;
    virtual Status SetUsages(ReportType type, std::uint16_t usagePage,
                             std::uint16_t linkCollection, std::uint16_t* usageList,
                             std::uint32_t& usageLength, Preparsed preparsed,
                             std::uint8_t* report, std::uint32_t reportLength) = 0;
    virtual Status SetUsageValue(ReportType type, std::uint16_t usagePage,
                                 std::uint16_t linkCollection, std::uint16_t usage,
                                 std::uint32_t value, Preparsed preparsed, std::uint8_t* report,
                                 std::uint32_t reportLength) = 0;

    // ---- Transfer -----------------------------------------------------------

    // Waits at most `timeoutMs` for one whole input report of `length` bytes
    // (report ID first) and copies it into `buffer`.
    virtual ReadResult Read(DeviceHandle handle, std::uint8_t* buffer, std::uint32_t length,
                            std::uint32_t& bytesRead, std::uint32_t timeoutMs) = 0;
    // Writes one output report of `length` bytes; `bytesWritten` is what the
    // platform reports.  False on failure.
    virtual bool Write(DeviceHandle handle, const std::uint8_t* buffer, std::uint32_t length,
                       std::uint32_t& bytesWritten) = 0;
};

}  // namespace hidp
