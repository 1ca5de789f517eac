// The HID platform over the loopback link to zelt-sim: the devices zelt-sim
// serves look to the program like USB HID devices.  Enumeration asks zelt-sim
// for its device list; each opened device is a connection of its own, on
// which the device's input reports arrive and its output reports go out.
//
// A device that zelt-sim unplugs, or a link that drops, fails every later
// read and write on its handle, as a pulled cable does.
//
// Everything runs on the caller's thread (the program's window thread); no
// thread is started.  So that the window never freezes, whatever the peer
// does (not running, stopped, flooding, not reading), no call waits longer
// than the longest wait given at construction, by default the program's
// poll period; a read waits no longer than its own time-out either.  An
// enumeration and the opens made while its set is open share one such wait.
// Whatever does not complete in time fails: a listing gives no devices, an
// open no handle, a write that cannot go out whole drops the link.
#pragma once

#include <cstdint>
#include <memory>

#include "hid/descriptor/descriptor_backend.h"
#include "protocol/poll_timing.h"

class LinkHidPlatform : public DescriptorBackend {
public:
    // The longest the window's thread may wait: a tick's first read.
    static constexpr std::uint32_t kLongestWaitMs = kReadWaitMs;
    // Input reports kept for a handle that is not read, as the platform's
    // HID driver keeps them; older ones are dropped.  Also the most messages
    // one call takes in, so that a peer sending faster than the program
    // reads cannot keep a call going.
    static constexpr std::size_t kInputQueueLength = 32;

    // The port named by ZELT_SIM_PORT, or the link's default.
    LinkHidPlatform();
    explicit LinkHidPlatform(std::uint16_t port, std::uint32_t longestWaitMs = kLongestWaitMs);
    ~LinkHidPlatform() override;
    LinkHidPlatform(const LinkHidPlatform&) = delete;
    LinkHidPlatform& operator=(const LinkHidPlatform&) = delete;

    std::uint16_t Port() const { return port; }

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
    bool GetAttributes(hidp::DeviceHandle handle, hidp::Attributes& attributes) override;
    bool GetManufacturerString(hidp::DeviceHandle handle, void* buffer,
                               std::uint32_t sizeBytes) override;
    bool GetProductString(hidp::DeviceHandle handle, void* buffer,
                          std::uint32_t sizeBytes) override;
    // False when the device announced no serial (an older zelt-sim never does).
    bool GetSerialNumberString(hidp::DeviceHandle handle, void* buffer,
                               std::uint32_t sizeBytes) override;

    hidp::ReadResult Read(hidp::DeviceHandle handle, std::uint8_t* buffer, std::uint32_t length,
                          std::uint32_t& bytesRead, std::uint32_t timeoutMs) override;
    bool Write(hidp::DeviceHandle handle, const std::uint8_t* buffer, std::uint32_t length,
               std::uint32_t& bytesWritten) override;

    // Number of open handles (each one connection).
    std::size_t OpenHandleCount() const;

private:
    struct Impl;
    std::uint16_t port;
    std::unique_ptr<Impl> impl;
};
