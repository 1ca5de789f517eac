/*
 * Simulates HID devices in memory behind the platform calls, with test calls that set up what
 * those platform calls will find. Plug parses and stores a device under a fresh id. A caller then
 * takes a snapshot of the plugged ids, walks it by index, fetches a path, opens that path and
 * reads or writes through the handle. Handles and interface references hold only an id, which is
 * looked up again on use, so an unplug takes effect at the next call. An unplugged device keeps
 * its record until Reset, so its writes and path can still be inspected.
 */
#include "hid/virtual/virtual_hid_bus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace hidvirtual {

namespace {

constexpr std::uint32_t kErrorInvalidHandle = 6;  // ERROR_INVALID_HANDLE

}  // namespace

// ---- Test side ----------------------------------------------------------

void VirtualHidBus::Reset() {
    // References got earlier from Faults, Writes or PathOf for a known device dangle from here on.
    // Sets and handles must go together with the devices: ids restart at 1, so a surviving handle
    // would name whichever device is plugged next.
    devices.clear();
    nextDevice = kFirstDevice;
    sets.clear();
    nextSet = kFirstSet;
    handles.clear();
    nextHandle = kFirstHandle;
    opens.clear();
    failInterfaceSet = false;
    enumFaultIndex = kNoFault;
    enumFaultCode = 0;
    scratchFaults = DeviceFaults{};
    ForgetPreparsed();
}

DeviceId VirtualHidBus::Plug(DeviceConfig config) {
    const DeviceId id = nextDevice++;
    // With vendor 0x1234, product 0x00ab and id 1 the path becomes
    // \\?\hid#vid_1234&pid_00ab#virtual&1. The id keeps two devices of the same kind apart.
    if (config.path.empty()) {
        char path[64];
        std::snprintf(path, sizeof path, "\\\\?\\hid#vid_%04x&pid_%04x#virtual&%u", config.vendorId,
                      config.productId, static_cast<unsigned>(id));
        config.path = path;
    }
    Device device;
    // Parsing has to come before the move on the next line, which takes the descriptor bytes out
    // of config.
    device.parsed = Parse(config.reportDescriptor.data(), config.reportDescriptor.size());
    device.config = std::move(config);
    devices.emplace(id, std::move(device));
    return id;
}

void VirtualHidBus::Unplug(DeviceId id) {
    if (Device* device = Find(id)) {
        // The record is only marked, not erased, and no call sets the flag again: plugging the
        // same device back in means another Plug and a new id.
        device->plugged = false;
        device->inputs.clear();
    }
}

bool VirtualHidBus::IsPlugged(DeviceId id) const {
    const Device* device = Find(id);
    return device != nullptr && device->plugged;
}

void VirtualHidBus::QueueInput(DeviceId id, std::vector<std::uint8_t> report) {
    Device* device = Find(id);
    // A report for an unknown or unplugged device is dropped silently.
    if (device != nullptr && device->plugged) device->inputs.push_back(std::move(report));
}

std::size_t VirtualHidBus::QueuedInputCount(DeviceId id) const {
    const Device* device = Find(id);
    return device != nullptr ? device->inputs.size() : 0;
}

const std::vector<std::vector<std::uint8_t>>& VirtualHidBus::Writes(DeviceId id) const {
    const Device* device = Find(id);
    return device != nullptr ? device->writes : noWrites;
}

DeviceFaults& VirtualHidBus::Faults(DeviceId id) {
    // An unknown id gets a scratch record, so a test typo cannot crash.
    Device* device = Find(id);
    if (device == nullptr) {
        // Cleared on each such call, so that faults set through one unknown id do not show up at
        // the next.
        scratchFaults = DeviceFaults{};
        return scratchFaults;
    }
    // This is the live record that the platform calls consult, so a change through the reference
    // counts from the next call.
    return device->config.faults;
}

const std::string& VirtualHidBus::PathOf(DeviceId id) const {
    const Device* device = Find(id);
    return device != nullptr ? device->config.path : noPath;
}

void VirtualHidBus::FailEnumerationAt(std::uint32_t index, std::uint32_t errorCode) {
    // One index is held at a time; it applies to any open set and lasts until it is cleared or the
    // bus is reset.
    enumFaultIndex = index;
    enumFaultCode = errorCode;
}

std::size_t VirtualHidBus::OpensOf(DeviceId id) const {
    // Failed opens count too, and id 0 counts those whose path matched no plugged device.
    return static_cast<std::size_t>(std::count_if(
        opens.begin(), opens.end(), [id](const OpenEvent& e) { return e.device == id; }));
}

// ---- Lookups ------------------------------------------------------------

VirtualHidBus::Device* VirtualHidBus::Find(DeviceId id) {
    const auto it = devices.find(id);
    return it != devices.end() ? &it->second : nullptr;
}

const VirtualHidBus::Device* VirtualHidBus::Find(DeviceId id) const {
    const auto it = devices.find(id);
    return it != devices.end() ? &it->second : nullptr;
}

VirtualHidBus::Device* VirtualHidBus::Live(hidp::DeviceHandle handle, const Handle** state) {
    // The handle entry outlives an unplug, so both the handle and its device are checked. The
    // caller's state pointer is set only on success and stays valid until the handle is closed, as
    // map entries do not move.
    const auto it = handles.find(static_cast<std::uintptr_t>(handle));
    if (it == handles.end()) return nullptr;
    Device* device = Find(it->second.device);
    if (device == nullptr || !device->plugged) return nullptr;
    if (state != nullptr) *state = &it->second;
    return device;
}

VirtualHidBus::Device* VirtualHidBus::Interface(hidp::InterfaceSet set,
                                                const hidp::InterfaceRef& ref) {
    const auto it = sets.find(static_cast<std::uintptr_t>(set));
    if (it == sets.end()) return nullptr;
    DeviceId id = 0;
    // Reads back the id that EnumInterface stored at the start of the reference.
    std::memcpy(&id, ref.storage.data(), sizeof id);
    // The id must be in this set's own snapshot: a device plugged in after the set was opened is
    // refused, even though it exists.
    if (std::find(it->second.begin(), it->second.end(), id) == it->second.end()) return nullptr;
    Device* device = Find(id);
    return device != nullptr && device->plugged ? device : nullptr;
}

// ---- Enumeration --------------------------------------------------------

hidp::InterfaceSet VirtualHidBus::OpenInterfaceSet() {
    if (failInterfaceSet) return hidp::InterfaceSet::None;
    std::vector<DeviceId> present;
    for (const auto& [id, device] : devices)
        if (device.plugged) present.push_back(id);
    const std::uintptr_t key = nextSet++;
    sets.emplace(key, std::move(present));
    return static_cast<hidp::InterfaceSet>(key);
}

bool VirtualHidBus::EnumInterface(hidp::InterfaceSet set, std::uint32_t index,
                                  hidp::InterfaceRef& ref, std::uint32_t& errorCode) {
    const auto it = sets.find(static_cast<std::uintptr_t>(set));
    if (it == sets.end()) {
        errorCode = kErrorInvalidHandle;
        return false;
    }
    // Tested before the end of the list, so a fault can also replace the normal end: with two
    // devices, a fault at index 2 gives its own code instead of ErrorNoMoreItems.
    if (index == enumFaultIndex) {
        errorCode = enumFaultCode;
        return false;
    }
    if (index >= it->second.size()) {
        errorCode = hidp::ErrorNoMoreItems;
        return false;
    }
    ref = hidp::InterfaceRef{};
    // The snapshot may name a device unplugged since; it is still enumerated here, and the detail
    // calls then refuse it.
    const DeviceId id = it->second[index];
    std::memcpy(ref.storage.data(), &id, sizeof id);
    return true;
}

bool VirtualHidBus::GetInterfaceDetailSize(hidp::InterfaceSet set, const hidp::InterfaceRef& ref,
                                           std::uint32_t& size) {
    const Device* device = Interface(set, ref);
    if (device == nullptr || device->config.faults.failDetailSize) return false;
    // Size field, path and terminating zero: a path of 3 characters needs 4 + 3 + 1 = 8 bytes.
    size = kDetailPathOffset + static_cast<std::uint32_t>(device->config.path.size()) + 1;
    return true;
}

bool VirtualHidBus::GetInterfaceDetail(hidp::InterfaceSet set, const hidp::InterfaceRef& ref,
                                       void* record, std::uint32_t size,
                                       std::uint32_t& pathOffset) {
    const Device* device = Interface(set, ref);
    if (device == nullptr || record == nullptr || device->config.faults.failDetail) return false;
    const std::string& path = device->config.path;
    const std::uint32_t needed = kDetailPathOffset + static_cast<std::uint32_t>(path.size()) + 1;
    if (size < needed) return false;
    auto* bytes = static_cast<std::uint8_t*>(record);
    // The size field is a 32-bit value, exactly the 4 bytes before the path.
    std::memcpy(bytes, &needed, kDetailPathOffset);
    std::memcpy(bytes + kDetailPathOffset, path.c_str(), path.size() + 1);
    pathOffset = kDetailPathOffset;
    return true;
}

void VirtualHidBus::CloseInterfaceSet(hidp::InterfaceSet set) {
    sets.erase(static_cast<std::uintptr_t>(set));
}

// ---- Devices ------------------------------------------------------------

hidp::DeviceHandle VirtualHidBus::Open(const char* path, bool readAccess, bool writeAccess,
                                       bool exclusive) {
    // Starts as a failed open of device 0, an id no device gets as they count from 1. The event is
    // recorded whatever the outcome.
    OpenEvent event{0, readAccess, writeAccess, exclusive, false};
    DeviceId found = 0;
    if (path != nullptr) {
        // The search runs to the end, so of several plugged devices with the same path the last
        // one plugged is opened.
        for (const auto& [id, device] : devices)
            if (device.plugged && device.config.path == path) found = id;
    }
    event.device = found;
    const Device* device = Find(found);
    bool ok = device != nullptr;
    if (ok) {
        const DeviceFaults& faults = device->config.faults;
        // An open asking for neither read nor write access has a fault switch of its own.
        ok = (readAccess || writeAccess) ? !faults.failOpenWithAccess
                                         : !faults.failOpenWithoutAccess;
    }
    // Sharing: an exclusive handle excludes every other one.
    for (const auto& [key, state] : handles) {
        // Two shared handles coexist, but a shared and an exclusive one do not, whichever came
        // first. Handles left on an unplugged device carry its old id and do not block a new
        // device with the same path.
        if (ok && state.device == found && (exclusive || state.exclusive)) ok = false;
    }
    event.succeeded = ok;
    opens.push_back(event);
    if (!ok) return hidp::DeviceHandle::Invalid;

    const std::uintptr_t key = nextHandle;
    // Handles run 0x100, 0x104, 0x108 and are not reused before Reset, so a closed one stays
    // invalid.
    nextHandle += 4;
    handles.emplace(key, Handle{found, readAccess, writeAccess, exclusive});
    return static_cast<hidp::DeviceHandle>(key);
}

bool VirtualHidBus::Close(hidp::DeviceHandle handle) {
    // Goes by the handle table alone, so a handle on an unplugged device still closes; a second
    // close gives false.
    return handles.erase(static_cast<std::uintptr_t>(handle)) == 1;
}

bool VirtualHidBus::GetPreparsedData(hidp::DeviceHandle handle, hidp::Preparsed& preparsed) {
    const Device* device = Live(handle);
    if (device == nullptr || device->config.faults.failPreparsed) return false;
    preparsed = HandOut(device->parsed);
    // A device whose descriptor yields no preparsed data can be opened, but fails here.
    return preparsed != hidp::Preparsed::None;
}

bool VirtualHidBus::GetAttributes(hidp::DeviceHandle handle, hidp::Attributes& attributes) {
    const Device* device = Live(handle);
    if (device == nullptr || device->config.faults.failAttributes) return false;
    attributes.vendorId = device->config.vendorId;
    attributes.productId = device->config.productId;
    attributes.versionNumber = device->config.versionNumber;
    return true;
}

// Copies the string with its zero terminator as little-endian UTF-16, cut at
// `sizeBytes` (a string that does not fit arrives without its terminator).
bool VirtualHidBus::CopyString(const std::u16string& text, void* buffer,
                               std::uint32_t sizeBytes) {
    if (buffer == nullptr) return false;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    // Counts bytes, terminator included: "AB" makes 6 bytes, 41 00 42 00 00 00, and a buffer of 3
    // receives 41 00 42.
    const std::size_t total = (text.size() + 1) * 2;
    for (std::size_t i = 0; i < total && i < sizeBytes; ++i) {
        const std::size_t unit = i / 2;
        const char16_t c = unit < text.size() ? text[unit] : u'\0';
        bytes[i] = static_cast<std::uint8_t>(i % 2 == 0 ? c & 0xFF : c >> 8);
    }
    return true;
}

bool VirtualHidBus::GetManufacturerString(hidp::DeviceHandle handle, void* buffer,
                                          std::uint32_t sizeBytes) {
    const Device* device = Live(handle);
    if (device == nullptr || !device->config.hasManufacturer) return false;
    return CopyString(device->config.manufacturer, buffer, sizeBytes);
}

bool VirtualHidBus::GetProductString(hidp::DeviceHandle handle, void* buffer,
                                     std::uint32_t sizeBytes) {
    const Device* device = Live(handle);
    if (device == nullptr || !device->config.hasProduct) return false;
    return CopyString(device->config.product, buffer, sizeBytes);
}

bool VirtualHidBus::GetSerialNumberString(hidp::DeviceHandle handle, void* buffer,
                                          std::uint32_t sizeBytes) {
    const Device* device = Live(handle);
    if (device == nullptr || device->config.serial.empty()) return false;
    return CopyString(device->config.serial, buffer, sizeBytes);
}

// ---- Transfer -----------------------------------------------------------

hidp::ReadResult VirtualHidBus::Read(hidp::DeviceHandle handle, std::uint8_t* buffer,
                                     std::uint32_t length, std::uint32_t& bytesRead,
                                     std::uint32_t /*timeoutMs*/) {
    bytesRead = 0;
    const Handle* state = nullptr;
    Device* device = Live(handle, &state);
    // The null test comes first because state is set only when Live finds a device.
    if (device == nullptr || !state->readAccess || device->config.faults.failRead ||
        buffer == nullptr)
        return hidp::ReadResult::Failed;
    // The time-out is ignored: waiting could not help, since reports arrive only through
    // QueueInput.
    if (device->inputs.empty()) return hidp::ReadResult::TimedOut;

    // A queued report shorter than the buffer arrives zero-padded, a longer
    // one cut to the buffer.
    const std::vector<std::uint8_t> report = std::move(device->inputs.front());
    device->inputs.pop_front();
    const std::uint32_t copied =
        static_cast<std::uint32_t>(std::min<std::size_t>(report.size(), length));
    if (copied > 0) std::memcpy(buffer, report.data(), copied);
    std::memset(buffer + copied, 0, length - copied);
    // The count is the buffer length, not the report's: a 3-byte report read into 8 bytes gives 3
    // bytes of data, 5 zeros and a count of 8.
    bytesRead = length;
    return hidp::ReadResult::Ok;
}

bool VirtualHidBus::Write(hidp::DeviceHandle handle, const std::uint8_t* buffer,
                          std::uint32_t length, std::uint32_t& bytesWritten) {
    bytesWritten = 0;
    const Handle* state = nullptr;
    Device* device = Live(handle, &state);
    if (device == nullptr || !state->writeAccess || device->config.faults.failWrite ||
        (buffer == nullptr && length > 0))
        return false;
    // The whole report is recorded even when a short write is simulated; only the reported count
    // shrinks.
    device->writes.emplace_back(buffer, buffer + length);
    const std::uint32_t shortBy = device->config.faults.shortWriteBy;
    // The comparison keeps the unsigned subtraction from wrapping: 8 bytes short by 3 report 5,
    // short by 8 or more report 0. The call still returns true, so the caller sees the shortfall
    // only in the count.
    bytesWritten = shortBy < length ? length - shortBy : 0;
    return true;
}

}  // namespace hidvirtual
