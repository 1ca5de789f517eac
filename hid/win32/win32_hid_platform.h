// The HID platform on Windows: SetupAPI device-interface enumeration, the
// HidD_/HidP_ functions of hid.dll and the file API on the device path.
//
// hid.dll and setupapi.dll are loaded from the system directory only, so a
// DLL of the same name planted beside the program is never used.  When they
// cannot be loaded every operation fails (the interface set cannot be made).
//
// Handles, interface sets and preparsed data are checked against what this
// object handed out, so a stale or foreign value is refused instead of being
// passed to the system.  Reads are overlapped: one read stays outstanding
// across a timed-out call, so no report is lost; closing a handle cancels it.
#pragma once

#include <memory>

#include "hid/hid_platform.h"

class Win32HidPlatform final : public hidp::HidPlatform {
public:
    Win32HidPlatform();
    ~Win32HidPlatform() override;
    Win32HidPlatform(const Win32HidPlatform&) = delete;
    Win32HidPlatform& operator=(const Win32HidPlatform&) = delete;

    // True when both system libraries and all their functions were found.
    bool Loaded() const;

    hidp::InterfaceSet OpenInterfaceSet() override;
    bool EnumInterface(hidp::InterfaceSet set, std::uint32_t index, hidp::InterfaceRef& ref,
                       std::uint32_t& errorCode) override;
    bool GetInterfaceDetailSize(hidp::InterfaceSet set, const hidp::InterfaceRef& ref,
                                std::uint32_t& size) override;
    bool GetInterfaceDetail(hidp::InterfaceSet set, const hidp::InterfaceRef& ref, void* record,
                            std::uint32_t size, std::uint32_t& pathOffset) override;
    void CloseInterfaceSet(hidp::InterfaceSet set) override;

    hidp::DeviceHandle Open(const char* path, bool readAccess, bool writeAccess,
                            bool exclusive) override;
    bool Close(hidp::DeviceHandle handle) override;
    bool GetPreparsedData(hidp::DeviceHandle handle, hidp::Preparsed& preparsed) override;
    bool FreePreparsedData(hidp::Preparsed preparsed) override;
    bool GetAttributes(hidp::DeviceHandle handle, hidp::Attributes& attributes) override;
    bool GetManufacturerString(hidp::DeviceHandle handle, void* buffer,
                               std::uint32_t sizeBytes) override;
    bool GetProductString(hidp::DeviceHandle handle, void* buffer,
                          std::uint32_t sizeBytes) override;
    bool GetSerialNumberString(hidp::DeviceHandle handle, void* buffer,
                               std::uint32_t sizeBytes) override;

    hidp::Status GetCaps(hidp::Preparsed preparsed, hidp::Caps& caps) override;
    hidp::Status GetSpecificButtonCaps(hidp::ReportType type, std::uint16_t usagePage,
                                       std::uint16_t linkCollection, std::uint16_t usage,
                                       hidp::ButtonCaps* caps, std::uint16_t& length,
                                       hidp::Preparsed preparsed) override;
    hidp::Status GetSpecificValueCaps(hidp::ReportType type, std::uint16_t usagePage,
                                      std::uint16_t linkCollection, std::uint16_t usage,
                                      hidp::ValueCaps* caps, std::uint16_t& length,
                                      hidp::Preparsed preparsed) override;
    std::uint32_t MaxUsageListLength(hidp::ReportType type, std::uint16_t usagePage,
                                     hidp::Preparsed preparsed) override;
    hidp::Status GetUsages(hidp::ReportType type, std::uint16_t usagePage,
                           std::uint16_t linkCollection, std::uint16_t* usageList,
                           std::uint32_t& usageLength, hidp::Preparsed preparsed,
                           const std::uint8_t* report, std::uint32_t reportLength) override;
    hidp::Status GetUsageValue(hidp::ReportType type, std::uint16_t usagePage,
                               std::uint16_t linkCollection, std::uint16_t usage,
                               std::uint32_t& value, hidp::Preparsed preparsed,
                               const std::uint8_t* report, std::uint32_t reportLength) override;
    hidp::Status GetScaledUsageValue(hidp::ReportType type, std::uint16_t usagePage,
                                     std::uint16_t linkCollection, std::uint16_t usage,
                                     std::int32_t& value, hidp::Preparsed preparsed,
                                     const std::uint8_t* report,
                                     std::uint32_t reportLength) override;
    hidp::Status SetUsages(hidp::ReportType type, std::uint16_t usagePage,
                           std::uint16_t linkCollection, std::uint16_t* usageList,
                           std::uint32_t& usageLength, hidp::Preparsed preparsed,
                           std::uint8_t* report, std::uint32_t reportLength) override;
    hidp::Status SetUsageValue(hidp::ReportType type, std::uint16_t usagePage,
                               std::uint16_t linkCollection, std::uint16_t usage,
                               std::uint32_t value, hidp::Preparsed preparsed,
                               std::uint8_t* report, std::uint32_t reportLength) override;

    hidp::ReadResult Read(hidp::DeviceHandle handle, std::uint8_t* buffer, std::uint32_t length,
                          std::uint32_t& bytesRead, std::uint32_t timeoutMs) override;
    bool Write(hidp::DeviceHandle handle, const std::uint8_t* buffer, std::uint32_t length,
               std::uint32_t& bytesWritten) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
