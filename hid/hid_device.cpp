#include "hid/hid_device.h"

#include <cstring>
#include <new>

#include "protocol/poll_timing.h"
#include "protocol/supported_devices.h"

namespace {

// The apparatus's reports as the program uses them: it reads bytes 0..61 of
// every input report and writes commands of up to 4 bytes.  A device with
// shorter reports cannot be the apparatus.
constexpr std::uint16_t kMinInputReportLength = 62;
constexpr std::uint16_t kMinOutputReportLength = 4;

template <typename T>
std::unique_ptr<T[]> AllocateArray(std::size_t count) {
    // Value-initialised, so every record and item starts zero-filled.
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

void ReleaseTables(HidReportTables& tables) {
    tables.buffer.reset();
    tables.items.reset();  // each button item's usage list goes with it
    tables.itemCount = 0;
    tables.buttonCaps.reset();
    tables.valueCaps.reset();
}

// Value items one value capability record gives.  Counted in 32 bits and a
// reversed range gives none, so the count can neither wrap nor disagree with
// the fill below.
std::uint32_t ValueItemsOf(const hidp::ValueCaps& caps) {
    if (!caps.isRange) return 1;
    if (caps.usageMax < caps.usageMin) return 0;
    return std::uint32_t(caps.usageMax) - caps.usageMin + 1;
}

bool BuildTablesOfType(hidp::HidPlatform& platform, hidp::Preparsed preparsed,
                       hidp::ReportType type, std::uint16_t reportLength,
                       std::uint16_t buttonCount, std::uint16_t valueCount,
                       HidReportTables& tables) {
    tables.buffer = AllocateArray<std::uint8_t>(reportLength);
    tables.buttonCaps = AllocateArray<hidp::ButtonCaps>(buttonCount);
    tables.valueCaps = AllocateArray<hidp::ValueCaps>(valueCount);
    if (!tables.buffer || !tables.buttonCaps || !tables.valueCaps) return false;

    // Usage page, link collection and usage 0 deliver every record of the
    // type.  The counts handed back are not used: the arrays keep the length
    // the capabilities gave, and records not delivered stay zero.
    std::uint16_t length = buttonCount;
    platform.GetSpecificButtonCaps(type, 0, 0, 0, tables.buttonCaps.get(), length, preparsed);
    length = valueCount;
    platform.GetSpecificValueCaps(type, 0, 0, 0, tables.valueCaps.get(), length, preparsed);

    std::uint32_t itemCount = buttonCount;
    for (std::uint16_t i = 0; i < valueCount; ++i) itemCount += ValueItemsOf(tables.valueCaps[i]);
    tables.items = AllocateArray<HidDataItem>(itemCount);
    if (!tables.items) return false;
    tables.itemCount = itemCount;

    std::uint32_t next = 0;
    for (std::uint16_t i = 0; i < buttonCount; ++i) {
        const hidp::ButtonCaps& caps = tables.buttonCaps[i];
        HidDataItem& item = tables.items[next++];
        item.kind = 1;
        item.itemStatus = hidp::StatusSuccess;
        item.usagePage = caps.usagePage;
        item.reportId = caps.reportId;
        item.firstUsage = caps.isRange ? caps.usageMin : caps.Usage();
        item.lastUsage = caps.isRange ? caps.usageMax : caps.Usage();
        item.usageCapacity = platform.MaxUsageListLength(type, caps.usagePage, preparsed);
        item.usageList = AllocateArray<std::uint16_t>(item.usageCapacity);
        if (!item.usageList) return false;
    }
    for (std::uint16_t i = 0; i < valueCount; ++i) {
        const hidp::ValueCaps& caps = tables.valueCaps[i];
        const std::uint32_t count = ValueItemsOf(caps);
        for (std::uint32_t k = 0; k < count; ++k) {
            HidDataItem& item = tables.items[next++];
            item.kind = 0;
            item.itemStatus = hidp::StatusSuccess;
            item.usagePage = caps.usagePage;
            item.reportId = caps.reportId;
            item.usage = static_cast<std::uint16_t>(caps.isRange ? caps.usageMin + k : caps.Usage());
        }
    }
    return true;
}

}  // namespace

// ---- The device record --------------------------------------------------

void ReleaseDeviceHandles(hidp::HidPlatform& platform, HidDeviceInfo& record) {
    record.path.reset();
    if (record.handle != hidp::DeviceHandle::Invalid) platform.Close(record.handle);
    record.handle = hidp::DeviceHandle::Invalid;
    if (record.parsedDescriptor != hidp::Preparsed::None)
        platform.FreePreparsedData(record.parsedDescriptor);
    record.parsedDescriptor = hidp::Preparsed::None;
}

void CloseDeviceRecord(hidp::HidPlatform& platform, HidDeviceInfo& record) {
    ReleaseDeviceHandles(platform, record);
    ReleaseTables(record.input);
    ReleaseTables(record.output);
    ReleaseTables(record.feature);
}

bool OpenDevicePath(hidp::HidPlatform& platform, const char* path, bool readAccess,
                    bool writeAccess, bool overlappedIo, bool exclusiveAccess,
                    HidDeviceInfo& record) {
    // The record is expected closed; closing it first keeps a careless caller
    // from leaking what it held.
    CloseDeviceRecord(platform, record);
    if (path == nullptr) return false;

    const std::size_t pathLength = std::strlen(path);
    record.path.reset(new (std::nothrow) char[pathLength + 1]);
    if (!record.path) return false;
    std::memcpy(record.path.get(), path, pathLength + 1);

    record.handle = platform.Open(path, readAccess, writeAccess, exclusiveAccess);
    if (record.handle == hidp::DeviceHandle::Invalid) {
        record.path.reset();
        return false;
    }
    record.readAccess = readAccess;
    record.writeAccess = writeAccess;
    record.overlappedIo = overlappedIo;
    record.exclusiveAccess = exclusiveAccess;

    hidp::Preparsed preparsed = hidp::Preparsed::None;
    if (!platform.GetPreparsedData(record.handle, preparsed) ||
        preparsed == hidp::Preparsed::None) {
        ReleaseDeviceHandles(platform, record);
        return false;
    }
    record.parsedDescriptor = preparsed;

    record.deviceAttributes = hidp::Attributes{};
    if (!platform.GetAttributes(record.handle, record.deviceAttributes) ||
        !devices::IsSupported(record.deviceAttributes.vendorId,
                              record.deviceAttributes.productId)) {
        ReleaseDeviceHandles(platform, record);
        return false;
    }

    record.capabilities = hidp::Caps{};
    if (platform.GetCaps(record.parsedDescriptor, record.capabilities) != hidp::StatusSuccess ||
        record.capabilities.inputReportByteLength < kMinInputReportLength ||
        record.capabilities.outputReportByteLength < kMinOutputReportLength) {
        ReleaseDeviceHandles(platform, record);
        return false;
    }

    if (!BuildReportTables(platform, record)) {
        CloseDeviceRecord(platform, record);
        return false;
    }
    return true;
}

bool BuildReportTables(hidp::HidPlatform& platform, HidDeviceInfo& record) {
    const hidp::Caps& caps = record.capabilities;
    return BuildTablesOfType(platform, record.parsedDescriptor, hidp::ReportType::Input,
                             caps.inputReportByteLength, caps.numberInputButtonCaps,
                             caps.numberInputValueCaps, record.input) &&
           BuildTablesOfType(platform, record.parsedDescriptor, hidp::ReportType::Output,
                             caps.outputReportByteLength, caps.numberOutputButtonCaps,
                             caps.numberOutputValueCaps, record.output) &&
           BuildTablesOfType(platform, record.parsedDescriptor, hidp::ReportType::Feature,
                             caps.featureReportByteLength, caps.numberFeatureButtonCaps,
                             caps.numberFeatureValueCaps, record.feature);
}

// ---- CHidDevice ---------------------------------------------------------

CHidDevice::CHidDevice(hidp::HidPlatform& platform) : platform(platform) {}

CHidDevice::~CHidDevice() { CloseDeviceRecord(platform, device); }

std::uint32_t CHidDevice::FindDevice() {
    std::uint32_t count = 0;
    // A device kept from an earlier, lost connection is released first.
    CloseDeviceRecord(platform, device);
    silentReads = 0;

    const hidp::InterfaceSet set = platform.OpenInterfaceSet();
    if (set == hidp::InterfaceSet::None) return deviceEnumerationFailed;

    for (std::uint32_t index = 0;; ++index) {
        hidp::InterfaceRef ref;
        std::uint32_t errorCode = 0;
        if (!platform.EnumInterface(set, index, ref, errorCode)) {
            if (errorCode != hidp::ErrorNoMoreItems) count = deviceEnumerationFailed;
            break;
        }

        std::uint32_t size = 0;
        if (!platform.GetInterfaceDetailSize(set, ref, size) || size == 0) break;
        const auto record = AllocateArray<std::uint8_t>(size);
        if (!record) break;
        std::uint32_t pathOffset = 0;
        if (!platform.GetInterfaceDetail(set, ref, record.get(), size, pathOffset)) break;
        // The path must lie inside the record and end there; a record that
        // breaks this is treated like a failed fetch.
        if (pathOffset >= size ||
            std::memchr(record.get() + pathOffset, 0, size - pathOffset) == nullptr)
            break;
        const char* path = reinterpret_cast<const char*>(record.get() + pathOffset);

        // Probe with no access rights: foreign devices are passed over.
        if (!OpenDevicePath(platform, path, false, false, false, false, device)) continue;

        count = 1;
        CloseDeviceRecord(platform, device);
        // Whether this open succeeds is not part of the count: on failure the
        // record stays closed and the first read fails.
        OpenDevicePath(platform, path, true, true, false, false, device);
        break;
    }

    platform.CloseInterfaceSet(set);
    return count;
}

bool CHidDevice::GetDeviceString(std::uint8_t kind, char* buffer, std::uint32_t size) {
    const bool manufacturer = kind == 1 || kind == 5;
    const bool product = kind == 2 || kind == 6;
    if (!manufacturer && !product) return false;
    if (buffer == nullptr || size == 0) return true;

    bool delivered = false;
    if (device.IsOpen()) {
        delivered = manufacturer ? platform.GetManufacturerString(device.handle, buffer, size)
                                 : platform.GetProductString(device.handle, buffer, size);
    }
    // No string (or no device): an empty name rather than whatever the
    // buffer held before.
    if (!delivered) {
        buffer[0] = '\0';
        return true;
    }
    NarrowToCp1251(buffer, size);
    return true;
}

std::string CHidDevice::SerialNumber() {
    if (!device.IsOpen()) return {};
    // One unit more than is read, so that a longer serial is cut rather than
    // trusted to be terminated.
    std::uint8_t buffer[(kMaxSerialUnits + 1) * 2] = {};
    if (!platform.GetSerialNumberString(device.handle, buffer, sizeof buffer)) return {};
    return Utf8FromUtf16(buffer, kMaxSerialUnits * 2);
}

bool CHidDevice::DecodeInputReport() {
    HidReportTables& input = device.input;
    const std::uint32_t length = device.capabilities.inputReportByteLength;
    if (length == 0) return false;
    const std::uint8_t reportId = input.buffer[0];

    for (std::uint32_t i = 0; i < input.itemCount; ++i) {
        HidDataItem& item = input.items[i];
        if (item.reportId != reportId) continue;
        if (item.kind == 1) {
            std::uint32_t found = item.usageCapacity;
            item.itemStatus = platform.GetUsages(hidp::ReportType::Input, item.usagePage, 0,
                                                 item.usageList.get(), found,
                                                 device.parsedDescriptor, input.buffer.get(),
                                                 length);
            // The count handed back can exceed the capacity (buffer too small).
            if (found > item.usageCapacity) found = item.usageCapacity;
            std::uint32_t kept = 0;
            for (std::uint32_t k = 0; k < found; ++k) {
                const std::uint16_t usage = item.usageList[k];
                if (usage >= item.firstUsage && usage <= item.lastUsage)
                    item.usageList[kept++] = usage;
            }
            if (kept < item.usageCapacity) item.usageList[kept] = 0;
            item.hasData = true;
        } else {
            item.itemStatus = platform.GetUsageValue(hidp::ReportType::Input, item.usagePage, 0,
                                                     item.usage, item.rawValue,
                                                     device.parsedDescriptor, input.buffer.get(),
                                                     length);
            if (item.itemStatus != hidp::StatusSuccess) return false;
            item.itemStatus = platform.GetScaledUsageValue(
                hidp::ReportType::Input, item.usagePage, 0, item.usage, item.scaledValue,
                device.parsedDescriptor, input.buffer.get(), length);
            item.hasData = true;
        }
    }
    return true;
}

ReceiveStatus CHidDevice::ReceiveInputReport(const std::uint8_t*& report) {
    return Receive(report, kReadWaitMs);
}

ReceiveStatus CHidDevice::ReceiveQueuedReport(const std::uint8_t*& report) {
    return Receive(report, 0);
}

ReceiveStatus CHidDevice::Receive(const std::uint8_t*& report, std::uint32_t waitMs) {
    if (!device.IsOpen() || !device.input.buffer) return ReceiveStatus::NotReceived;

    std::uint32_t bytesRead = 0;
    const hidp::ReadResult result =
        platform.Read(device.handle, device.input.buffer.get(),
                      device.capabilities.inputReportByteLength, bytesRead, waitMs);
    if (result == hidp::ReadResult::TimedOut) {
        // Only a read that waited tells of a silent apparatus: an empty queue
        // after a report is the normal end of a tick's reading.
        if (waitMs == 0) return ReceiveStatus::Waiting;
        // kSilentReadLimit of them in a row: attached, but silent for the
        // silence limit.
        if (++silentReads < kSilentReadLimit) return ReceiveStatus::Waiting;
        silentReads = 0;
        return ReceiveStatus::NotReceived;
    }
    silentReads = 0;
    if (result != hidp::ReadResult::Ok) return ReceiveStatus::NotReceived;

    if (!DecodeInputReport()) return ReceiveStatus::NotReceived;

    // Only the first flagged item is cleared: flags that a report with
    // several items set make the following receives succeed too.
    for (std::uint32_t i = 0; i < device.input.itemCount; ++i) {
        HidDataItem& item = device.input.items[i];
        if (!item.hasData) continue;
        item.hasData = false;
        report = device.input.buffer.get();
        return ReceiveStatus::Received;
    }
    return ReceiveStatus::NotReceived;
}

bool CHidDevice::EncodeOutputReport(std::uint32_t itemIndex) {
    HidReportTables& output = device.output;
    const std::uint32_t length = device.capabilities.outputReportByteLength;
    std::memset(output.buffer.get(), 0, length);
    const std::uint32_t reportId = output.items[itemIndex].reportId;

    for (std::uint32_t i = 0; i < output.itemCount; ++i) {
        HidDataItem& item = output.items[i];
        if (item.reportId != reportId) continue;
        if (item.kind == 1) {
            std::uint32_t usageLength = item.usageCapacity;
            item.itemStatus = platform.SetUsages(hidp::ReportType::Output, item.usagePage, 0,
                                                 item.usageList.get(), usageLength,
                                                 device.parsedDescriptor, output.buffer.get(),
                                                 length);
        } else {
            item.itemStatus = platform.SetUsageValue(hidp::ReportType::Output, item.usagePage, 0,
                                                     item.usage, item.rawValue,
                                                     device.parsedDescriptor,
                                                     output.buffer.get(), length);
        }
        if (item.itemStatus != hidp::StatusSuccess) return false;
    }
    return true;
}

bool CHidDevice::SendOutputReport(const std::uint8_t* command, std::uint32_t length) {
    HidReportTables& output = device.output;
    const std::uint32_t reportLength = device.capabilities.outputReportByteLength;
    if (!device.IsOpen() || !output.buffer || output.itemCount == 0) return false;
    // The command must carry its report ID and fit into one output report.
    if (command == nullptr || length == 0 || length > reportLength) return false;

    bool result = false;
    for (std::uint32_t i = 0; i < output.itemCount; ++i) {
        if (output.items[i].reportId != command[0]) continue;
        EncodeOutputReport(i);
        std::memcpy(output.buffer.get(), command, length);
        std::uint32_t written = 0;
        const bool ok =
            platform.Write(device.handle, output.buffer.get(), reportLength, written);
        // Some HID stacks (Wine's among them) do not count the report-ID
        // byte in what they report as written.
        result = ok && (written == reportLength || written + 1 == reportLength);
    }
    return result;
}
