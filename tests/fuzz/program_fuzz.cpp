// The whole program under a stream of arbitrary input reports of any ID,
// length and content, mixed with clicks, up-down clicks, list choices,
// repaints, time steps, unplugs and transfer faults, each step chosen by the
// fuzzer's bytes.  After the start and after every step that runs the
// program's code the archive's bookkeeping and the test list must be sound;
// after WM_CLOSE everything must be released.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_input.h"
#include "tests/support/program_harness.h"

namespace {

using fuzzing::Fail;

constexpr int kMaxSteps = 3000;

// The report descriptors of the devices the program may meet.
std::vector<std::uint8_t> Descriptor(int kind) {
    switch (kind) {
    case 1:
        // Reports 7 and 8 as the apparatus's, plus input 9 (4 values),
        // input 3 (two signed 16-bit values with a logical range the
        // reports can leave), input 0x20 (16 buttons) and output 5.
        return {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
                0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x3F,
                0x85, 0x07, 0x09, 0x01, 0x81, 0x02,
                0x85, 0x08, 0x09, 0x01, 0x81, 0x02,
                0x95, 0x04, 0x85, 0x09, 0x09, 0x02, 0x81, 0x02,
                0x16, 0x18, 0xFC, 0x26, 0xE8, 0x03, 0x75, 0x10, 0x95, 0x02,
                0x85, 0x03, 0x09, 0x03, 0x81, 0x02,
                0x05, 0x09, 0x19, 0x01, 0x29, 0x10, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x10,
                0x85, 0x20, 0x81, 0x02,
                0x06, 0x00, 0xFF, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x3F,
                0x85, 0x01, 0x09, 0x01, 0x91, 0x02,
                0x85, 0x02, 0x09, 0x01, 0x91, 0x02,
                0x95, 0x07, 0x85, 0x05, 0x09, 0x05, 0x91, 0x02,
                0xC0};
    case 2:
        // Longer reports than the apparatus's, one value per byte for
        // report 7 (many items per receive), and a feature report.
        return {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
                0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
                0x95, 0x50, 0x85, 0x07, 0x19, 0x01, 0x29, 0x50, 0x81, 0x02,
                0x95, 0x64, 0x85, 0x08, 0x09, 0x01, 0x81, 0x02,
                0x95, 0x3F, 0x85, 0x01, 0x09, 0x01, 0x91, 0x02,
                0x85, 0x02, 0x09, 0x01, 0x91, 0x02,
                0x95, 0x08, 0x85, 0x04, 0x09, 0x04, 0xB1, 0x02,
                0xC0};
    default: {
        const auto c = harness::ApparatusConfig();
        return c.reportDescriptor;
    }
    }
}

constexpr std::uint8_t kReportIds[] = {7, 8, 7, 8, 9, 3, 0x20, 1, 0, 0xFF};
constexpr int kClickable[] = {ids::Start, ids::Stop,         ids::Rates[0], ids::Rates[1],
                              ids::Rates[2], ids::Rates[3],  ids::Rates[4], ids::Rates[5],
                              ids::FormulaCheck, ids::DelayCheck};
constexpr int kUpDowns[] = {40094, 40095, 40096};

// The three devices, chosen by an input's first byte, made once for the
// whole run.
const hidvirtual::DeviceConfig& Device(std::uint8_t kind) {
    static const std::array<hidvirtual::DeviceConfig, 3> devices = [] {
        std::array<hidvirtual::DeviceConfig, 3> made;
        for (int k = 0; k < 3; ++k) {
            made[std::size_t(k)] = harness::ApparatusConfig();
            made[std::size_t(k)].reportDescriptor = Descriptor(k);
        }
        return made;
    }();
    return devices[kind % 3];
}

std::vector<std::uint8_t> StructuredReport(fuzzing::Input& in) {
    const std::uint8_t id = in.Byte() & 1 ? report::IdTesting : report::IdIdle;
    const unsigned slot = in.U16() % 2410;  // a few past the table's end
    std::vector<std::uint8_t> r =
        harness::ApparatusReport(id, slot, in.U16(), in.Byte());
    // Records and test number from the input where it has bytes.
    const std::vector<std::uint8_t> records = in.Take(in.Byte() % 51);
    for (std::size_t k = 0; k < records.size(); ++k) r[4 + k] = records[k];
    report::WriteLittleEndian(r.data(), report::OffArchiveAddress, std::uint16_t(slot * 16));
    return r;
}

// The steps of the loop below that run none of the program's code.
bool IsBusOnly(int choice) {
    return choice == 0 || choice == 1 || choice == 8 || choice == 9 || choice == 11 || choice == 12;
}

void Check(const harness::Program& p, int step) {
    const std::string broken = p.CheckInvariants();
    if (!broken.empty()) Fail("step " + std::to_string(step) + ": " + broken);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::Input in(data, size);
    // One program for the whole run, reset before every input: building it
    // anew cost more than most inputs.
    // No pixels are drawn: nothing here looks at them.
    static harness::Program& p = *new harness::Program([] {
        headless::Options options = harness::Program::WindowOptions();
        options.drawPixels = false;
        return options;
    }());
    p.Reset();
    if (!p.Start()) Fail("the dialog did not start");

    const hidvirtual::DeviceConfig& config = Device(in.Byte());
    hidvirtual::DeviceId device = p.bus.Plug(config);
    int extraDevices = 0;
    p.AdvanceToSecondTick();

    Check(p, -1);
    for (int step = 0; step < kMaxSteps && !in.Empty() && !p.windows.Ended(); ++step) {
        const int choice = in.Byte() % 13;
        switch (choice) {
        case 0: {  // a report of any ID, length and content
            std::vector<std::uint8_t> r = in.Take(in.Byte() % 80);
            // Mostly the IDs the device declares; now and then any byte.
            if (!r.empty() && r[0] < 240) r[0] = kReportIds[r[0] % std::size(kReportIds)];
            p.bus.QueueInput(device, std::move(r));
            break;
        }
        case 1:
            p.bus.QueueInput(device, StructuredReport(in));
            break;
        case 2:
            p.Advance(kPollPeriodMs * (1 + in.Byte() % 10));
            break;
        case 3:
            p.AdvanceToSecondTick();
            break;
        case 4: {
            const std::uint8_t b = in.Byte();
            if (b == 0xFE) p.windows.Enter();
            else if (b == 0xFF) p.windows.Escape();
            else p.windows.Click(kClickable[b % std::size(kClickable)]);
            break;
        }
        case 5: {
            const std::uint8_t b = in.Byte();
            p.windows.UpDownClick(kUpDowns[b % 3], (b & 0x80) != 0);
            break;
        }
        case 6: {
            const int count = int(p.windows.ComboItems(ids::TestList).size());
            p.windows.SelectListEntry(ids::TestList, in.Byte() % (count + 1));
            break;
        }
        case 7:
            p.windows.Paint();
            break;
        case 8:  // pull the cable, or plug the device in again
            if (p.bus.IsPlugged(device)) p.bus.Unplug(device);
            else device = p.bus.Plug(config);
            break;
        case 9: {
            auto& faults = p.bus.Faults(device);
            const std::uint8_t b = in.Byte();
            faults.failRead = (b & 1) != 0 && (b & 0xF0) == 0;  // rarely: it drops the connection
            faults.failWrite = (b & 2) != 0;
            faults.shortWriteBy = (b & 4) != 0 ? (b >> 3) : 0;
            break;
        }
        case 10: {  // a burst of idle reports walking the archive
            // At most 16 reports (one poll tick each) a step: a longer walk
            // is a run of such steps, and a step of 256 ticks cost more than
            // the rest of a typical input.
            const unsigned count = 1 + in.Byte() % 16;
            const unsigned start = in.U16();
            for (unsigned k = 0; k < count; ++k)
                p.bus.QueueInput(device,
                                 harness::ApparatusReport(report::IdIdle, (start + 3 * k) % 2403));
            p.Advance(kPollPeriodMs * count);
            break;
        }
        case 11:  // another device: a second apparatus or a foreign one
            if (extraDevices < 3) {
                hidvirtual::DeviceConfig other = config;
                if (in.Byte() & 1) other.productId = 0x8248;
                p.bus.Plug(other);
                ++extraDevices;
            }
            break;
        case 12:  // a report with the apparatus's layout and any bytes
            p.bus.QueueInput(device, in.Take(64));
            break;
        }
        // A step that only changes the bus (a queued report, a cable, a
        // fault, another device) runs none of the program's code, so the
        // program's state is the one the last check saw.
        if (!IsBusOnly(choice)) Check(p, step);
    }

    p.windows.Close();
    const std::string leaked = p.CheckReleased();
    if (!leaked.empty()) Fail("after closing: " + leaked);
    return 0;
}
