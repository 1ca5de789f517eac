// An arbitrary report descriptor, then arbitrary report buffers of any
// length and content: through the parser's report operations directly, and
// through the transport (tables, receive, send) on a virtual device that
// claims the apparatus's identity with that descriptor.  The parse alone is
// the work of the descriptor fuzz target (tests/hid_descriptor).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hid/descriptor/collection.h"
#include "hid/descriptor/descriptor_backend.h"
#include "hid/hid_device.h"
#include "hid/virtual/virtual_hid_bus.h"
#include "protocol/supported_devices.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using fuzzing::Fail;

constexpr std::size_t kMaxDescriptor = 1024;
constexpr int kMaxOperations = 64;

// A report buffer of a length the input chooses, up to a little more than
// the type's declared length, sized exactly so that a read past its end is
// caught.
std::vector<std::uint8_t> Buffer(fuzzing::Input& in, std::uint32_t declared) {
    const std::size_t length = in.Byte() % (declared + 3);
    std::vector<std::uint8_t> buffer = in.Take(length);
    buffer.resize(length, 0xA5);
    return buffer;
}

void ReportOperations(const hiddesc::Collection& c, fuzzing::Input& in) {
    for (int op = 0; op < kMaxOperations && !in.Empty(); ++op) {
        const auto type = static_cast<hidp::ReportType>(in.Byte() % 3);
        const auto& records = c.Records(type);
        std::vector<std::uint8_t> buffer = Buffer(in, c.ReportByteLength(type));
        const auto length = std::uint32_t(buffer.size());
        std::uint8_t* report = buffer.empty() ? nullptr : buffer.data();

        // A page and usage of one of the type's records, or any.
        std::uint16_t page = in.U16(), usage = in.U16();
        const std::uint8_t pick = in.Byte();
        if (!records.empty() && pick < 224) {
            const hiddesc::CapRecord& r = records[pick % records.size()];
            page = r.info.usagePage;
            usage = std::uint16_t(r.info.usageMin + usage % r.UsageCount());
        }
        const std::uint16_t link = in.Byte() < 200 ? 0 : in.Byte();

        switch (in.Byte() % 5) {
        case 0: {
            std::vector<std::uint16_t> list(in.Byte() % 40);
            auto count = std::uint32_t(list.size());
            const hidp::Status s = hiddesc::GetUsages(c, type, page, link, list.data(), count,
                                                      report, length);
            if (s == hidp::StatusSuccess && count > list.size())
                Fail("GetUsages succeeded with more usages than room");
            break;
        }
        case 1: {
            std::uint32_t value = 0;
            hiddesc::GetUsageValue(c, type, page, link, usage, value, report, length);
            std::int32_t scaled = 0;
            hiddesc::GetScaledUsageValue(c, type, page, link, usage, scaled, report, length);
            break;
        }
        case 2: {
            std::vector<std::uint16_t> list(in.Byte() % 8);
            for (auto& u : list) u = in.Byte() < 128 ? usage : in.U16();
            auto count = std::uint32_t(list.size());
            hiddesc::SetUsages(c, type, page, link, list.data(), count, report, length);
            break;
        }
        case 3:
            hiddesc::SetUsageValue(c, type, page, link, usage, std::uint32_t(in.U16()) << 16 | in.U16(),
                                   report, length);
            break;
        case 4:
            hiddesc::MaxUsageListLength(c, type, page);
            break;
        }
    }
}

// The transport on a device with this descriptor and the apparatus's
// identity: whatever the tables, receive and send stay inside their buffers
// and everything is released when the record is closed.
void Transport(const std::vector<std::uint8_t>& descriptor, fuzzing::Input& in) {
    hidvirtual::VirtualHidBus bus;
    hidvirtual::DeviceConfig config;
    config.vendorId = devices::kSupported.front().vendorId;
    config.productId = devices::kSupported.front().productId;
    config.reportDescriptor = descriptor;
    const auto id = bus.Plug(config);
    {
        CHidDevice device(bus);
        // Refused (reports too short for the apparatus, say): nothing is kept.
        if (device.FindDevice() != 1 || !device.device.IsOpen()) {
            if (bus.OpenHandleCount() != 0 || bus.LivePreparsedCount() != 0)
                Fail("a refused device left a handle or a descriptor behind");
            return;
        }
        const std::uint32_t inputLength = device.device.capabilities.inputReportByteLength;
        const std::uint32_t outputLength = device.device.capabilities.outputReportByteLength;
        for (int k = 0; k < 8 && !in.Empty(); ++k) {
            bus.QueueInput(id, in.Take(in.Byte() % (inputLength + 4)));
            const std::uint8_t* report = nullptr;
            if (device.ReceiveInputReport(report) == ReceiveStatus::Received &&
                report != device.device.input.buffer.get())
                Fail("received report outside the input buffer");
        }
        for (int k = 0; k < 4 && !in.Empty(); ++k) {
            std::vector<std::uint8_t> command = in.Take(1 + in.Byte() % (outputLength + 3));
            device.SendOutputReport(command.data(), std::uint32_t(command.size()));
        }
        for (const auto& w : bus.Writes(id))
            if (w.size() != outputLength) Fail("output report not of the declared length");
        CloseDeviceRecord(bus, device.device);
        if (bus.OpenHandleCount() != 0 || bus.LivePreparsedCount() != 0)
            Fail("closing the record left a handle or a descriptor behind");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::Input in(data, size);
    const std::vector<std::uint8_t> descriptor = in.Take(in.U16() % (kMaxDescriptor + 1));
    const hiddesc::ParseResult parsed = hiddesc::ParseReportDescriptor(descriptor.data(),
                                                                       descriptor.size());
    if (!parsed.ok) return 0;
    if (parsed.collections.empty() || !parsed.collections.front()) Fail("accepted without collection");
    const std::uint8_t route = in.Byte();
    if (route & 1) ReportOperations(*parsed.collections.front(), in);
    else Transport(descriptor, in);
    return 0;
}
