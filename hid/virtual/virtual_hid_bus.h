// An in-memory bus of virtual HID devices for tests and fuzzers.  Each device
// is described by its identity, its strings and its report descriptor (parsed
// by our descriptor parser when it is plugged, as the system parses a device
// at its arrival), hands back the input reports queued for it and
// records every output report written to it.  Devices can be plugged and
// unplugged at any time, and faults can be injected at every platform call
// the transport makes.
//
// Time is the test's: a read with nothing queued returns TimedOut at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hid/descriptor/descriptor_backend.h"
#include "link/device_description.h"

namespace hidvirtual {

// Faults of one device, changeable while it is plugged.
struct DeviceFaults {
    bool failDetailSize = false;       // the detail size query fails
    bool failDetail = false;           // fetching the detail record fails
    bool failOpenWithoutAccess = false;
    bool failOpenWithAccess = false;   // read and/or write access asked
    bool failAttributes = false;
    bool failPreparsed = false;
    bool failRead = false;             // every read fails, as after an unplug
    bool failWrite = false;
    std::uint32_t shortWriteBy = 0;    // bytesWritten is this much less than asked
};

// A device on the bus: what it tells about itself, and how it misbehaves.
struct DeviceConfig : zlink::DeviceDescription {
    DeviceConfig() = default;
    explicit DeviceConfig(zlink::DeviceDescription description)
        : zlink::DeviceDescription(std::move(description)) {}

    bool hasManufacturer = true;  // false: the string query fails
    bool hasProduct = true;
    std::string path;  // empty: the bus makes one from VID, PID and a serial
    DeviceFaults faults;
};

using DeviceId = std::uint32_t;

// One open as the transport asked for it.
struct OpenEvent {
    DeviceId device = 0;
    bool readAccess = false;
    bool writeAccess = false;
    bool exclusive = false;
    bool succeeded = false;
};

class VirtualHidBus : public DescriptorBackend {
public:
    VirtualHidBus() = default;
    VirtualHidBus(const VirtualHidBus&) = delete;
    VirtualHidBus& operator=(const VirtualHidBus&) = delete;

    // Back to the state of a new bus: no devices, handles, sets, opens or
    // faults, ids and handles counted from the start again.  Only the parsed
    // descriptors stay, so that a run of tests that plugs the same devices
    // again and again (a fuzz target, input after input) parses each once.
    void Reset();

    // Plugs a device in after those present; it enumerates in plug order.
    DeviceId Plug(DeviceConfig config);
    // Unplugs it: it no longer enumerates and every open handle on it fails
    // (reads give Failed).  Unknown or already unplugged: no effect.
    void Unplug(DeviceId id);
    bool IsPlugged(DeviceId id) const;

    // Queues one input report (report ID first) for the device.
    void QueueInput(DeviceId id, std::vector<std::uint8_t> report);
    std::size_t QueuedInputCount(DeviceId id) const;
    // Every output report written to the device, in order.
    const std::vector<std::vector<std::uint8_t>>& Writes(DeviceId id) const;
    DeviceFaults& Faults(DeviceId id);
    const std::string& PathOf(DeviceId id) const;

    // Enumeration faults: interface set creation fails; the interface query
    // at `index` fails with `errorCode`.
    void FailInterfaceSet(bool fail) { failInterfaceSet = fail; }
    void FailEnumerationAt(std::uint32_t index, std::uint32_t errorCode);
    void ClearEnumerationFault() { enumFaultIndex = kNoFault; }

    // Counters for soak tests and assertions.
    std::size_t OpenHandleCount() const { return handles.size(); }
    std::size_t OpenInterfaceSetCount() const { return sets.size(); }
    const std::vector<OpenEvent>& Opens() const { return opens; }
    std::size_t OpensOf(DeviceId id) const;
    void ClearOpens() { opens.clear(); }

    // ---- HidPlatform --------------------------------------------------------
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
    // False when the device was plugged without a serial (an empty one).
    bool GetSerialNumberString(hidp::DeviceHandle handle, void* buffer,
                               std::uint32_t sizeBytes) override;

    hidp::ReadResult Read(hidp::DeviceHandle handle, std::uint8_t* buffer, std::uint32_t length,
                          std::uint32_t& bytesRead, std::uint32_t timeoutMs) override;
    bool Write(hidp::DeviceHandle handle, const std::uint8_t* buffer, std::uint32_t length,
               std::uint32_t& bytesWritten) override;

private:
    static constexpr std::uint32_t kNoFault = ~std::uint32_t(0);
    // Offset of the path in the detail record, after its size field.
    static constexpr std::uint32_t kDetailPathOffset = 4;

    struct Device {
        DeviceConfig config;
        ParsedCollection parsed;  // of config.reportDescriptor; null: refused
        bool plugged = true;
        std::deque<std::vector<std::uint8_t>> inputs;
        std::vector<std::vector<std::uint8_t>> writes;
    };
    struct Handle {
        DeviceId device = 0;
        bool readAccess = false;
        bool writeAccess = false;
        bool exclusive = false;
    };

    Device* Find(DeviceId id);
    const Device* Find(DeviceId id) const;
    // The device behind an open handle, when it is still plugged.
    Device* Live(hidp::DeviceHandle handle, const Handle** state = nullptr);
    // The device an interface reference of an open set names.
    Device* Interface(hidp::InterfaceSet set, const hidp::InterfaceRef& ref);
    static bool CopyString(const std::u16string& text, void* buffer, std::uint32_t sizeBytes);

    std::map<DeviceId, Device> devices;  // ordered by id = plug order
    static constexpr DeviceId kFirstDevice = 1;
    static constexpr std::uintptr_t kFirstSet = 0x5E7;
    static constexpr std::uintptr_t kFirstHandle = 0x100;
    DeviceId nextDevice = kFirstDevice;
    std::map<std::uintptr_t, std::vector<DeviceId>> sets;  // snapshot at creation
    std::uintptr_t nextSet = kFirstSet;
    std::map<std::uintptr_t, Handle> handles;
    std::uintptr_t nextHandle = kFirstHandle;
    std::vector<OpenEvent> opens;
    bool failInterfaceSet = false;
    std::uint32_t enumFaultIndex = kNoFault;
    std::uint32_t enumFaultCode = 0;
    // Handed back for an unknown device id.
    DeviceFaults scratchFaults;
    const std::vector<std::vector<std::uint8_t>> noWrites{};
    const std::string noPath{};
};

}  // namespace hidvirtual
