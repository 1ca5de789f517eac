// The HID side of the main dialog: finding the apparatus among the HID
// devices, opening and closing it, its strings, the report item tables and
// report transfer.  Written once over the HID platform seam.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hid/hid_platform.h"

// FindDevice's count when the enumeration of HID interfaces failed.
inline constexpr std::uint32_t deviceEnumerationFailed = 1236;

// One button range or one value of one report.
struct HidDataItem {
    std::uint8_t kind = 0;  // 1: a button range; 0: a value
    std::uint16_t usagePage = 0;
    hidp::Status itemStatus = 0;
    std::uint32_t reportId = 0;
    bool hasData = false;
    // Button range.
    std::uint32_t firstUsage = 0;
    std::uint32_t lastUsage = 0;
    std::uint32_t usageCapacity = 0;
    std::unique_ptr<std::uint16_t[]> usageList;
    // Value.
    std::uint16_t usage = 0;
    std::uint32_t rawValue = 0;
    std::int32_t scaledValue = 0;
};

// The tables and buffer of one report type of an open device.
struct HidReportTables {
    std::unique_ptr<std::uint8_t[]> buffer;  // as long as the type's report length
    std::unique_ptr<HidDataItem[]> items;
    std::uint32_t itemCount = 0;
    std::unique_ptr<hidp::ButtonCaps[]> buttonCaps;
    std::unique_ptr<hidp::ValueCaps[]> valueCaps;
};

// The record of one opened HID device; it owns everything it refers to.
struct HidDeviceInfo {
    std::unique_ptr<char[]> path;
    hidp::DeviceHandle handle = hidp::DeviceHandle::Invalid;
    bool readAccess = false;
    bool writeAccess = false;
    bool overlappedIo = false;
    bool exclusiveAccess = false;
    hidp::Preparsed parsedDescriptor = hidp::Preparsed::None;
    hidp::Caps capabilities;
    hidp::Attributes deviceAttributes;
    HidReportTables input;
    HidReportTables output;
    HidReportTables feature;

    bool IsOpen() const { return handle != hidp::DeviceHandle::Invalid; }
};

// Operations on a record.  Each takes the platform that serves the record's
// handle and descriptor.
bool OpenDevicePath(hidp::HidPlatform& platform, const char* path, bool readAccess,
                    bool writeAccess, bool overlappedIo, bool exclusiveAccess,
                    HidDeviceInfo& record);
void ReleaseDeviceHandles(hidp::HidPlatform& platform, HidDeviceInfo& record);
void CloseDeviceRecord(hidp::HidPlatform& platform, HidDeviceInfo& record);
bool BuildReportTables(hidp::HidPlatform& platform, HidDeviceInfo& record);

// Narrows a zero-terminated little-endian UTF-16 string in place to
// Windows-1251, never touching a byte at or beyond `size`.
void NarrowToCp1251(void* text, std::uint32_t size);

// The little-endian UTF-16 text in the first `size` bytes of `text`, up to its
// terminator or the end of the buffer (which need not hold one), as UTF-8.  A
// lone surrogate becomes U+FFFD.
std::string Utf8FromUtf16(const void* text, std::uint32_t size);

// Most UTF-16 units of a serial string that are read (a USB string
// descriptor holds at most 126).
inline constexpr std::uint32_t kMaxSerialUnits = 126;

enum class ReceiveStatus {
    Received,     // a report with new data is in the input buffer
    NotReceived,  // read failed, value undecodable, or nothing new: connection lost
    Waiting,      // no report within the bounded wait; the device is still attached
};

class CHidDevice {
public:
    explicit CHidDevice(hidp::HidPlatform& platform);
    ~CHidDevice();
    CHidDevice(const CHidDevice&) = delete;
    CHidDevice& operator=(const CHidDevice&) = delete;

    // The first HID interface of a model in devices::kSupported with the
    // apparatus's report shapes.
    // 1: the apparatus was found (and, unless that open failed, is open for
    // reading and writing); 0: none found; deviceEnumerationFailed.
    std::uint32_t FindDevice();

    // Kinds 1 and 5: manufacturer; 2 and 6: product; others: false.
    bool GetDeviceString(std::uint8_t kind, char* buffer, std::uint32_t size);

    // The open device's serial string as UTF-8, at most kMaxSerialUnits
    // units of it; empty when it has none, the query fails or no device is
    // open.
    std::string SerialNumber();

    // Reads one input report, waiting at most kReadWaitMs.  On
    // Received, `report` refers to the record's input buffer.
    ReceiveStatus ReceiveInputReport(const std::uint8_t*& report);
    // The same without waiting: a report already queued, or Waiting at once.
    ReceiveStatus ReceiveQueuedReport(const std::uint8_t*& report);

    // Writes `length` command bytes (report ID first) as full output reports,
    // once per output item of that report ID.  True when the last write
    // transferred the whole report, or the report less its ID byte.
    bool SendOutputReport(const std::uint8_t* command, std::uint32_t length);

    hidp::HidPlatform& Platform() { return platform; }

    std::uint8_t commandBuffer[64] = {};
    const std::uint8_t* lastInputReport = nullptr;
    HidDeviceInfo device;
    bool parametersDirty = false;
    bool connected = false;
    char manufacturerString[118] = {};

private:
    ReceiveStatus Receive(const std::uint8_t*& report, std::uint32_t waitMs);
    // Fills the input items of the report in the input buffer; false when a
    // value cannot be taken from it.
    bool DecodeInputReport();
    // Zero-fills the output buffer and sets the items of the report ID of
    // output item `itemIndex`; false when a parser call failed.
    bool EncodeOutputReport(std::uint32_t itemIndex);

    hidp::HidPlatform& platform;
    // Timed-out reads in a row since the last report or open.
    std::uint32_t silentReads = 0;
};
