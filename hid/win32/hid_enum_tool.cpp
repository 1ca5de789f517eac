// zelt-hid-enum: lists the HID interfaces the Win32 backend sees and what the
// apparatus search makes of them.  For each interface: its path, identity,
// report lengths and capability records, its strings, and whether it would be
// taken as the apparatus; then the result of one search.  With --read, every
// interface is also opened for reading and writing and read three times with
// the poll period's bounded wait.
//
// A check of the backend's calls on a machine (or a Wine prefix) without the
// apparatus.  Exit code 0 when the libraries loaded and the enumeration ended
// normally.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "hid/hid_device.h"
#include "hid/win32/hid_dll.h"
#include "hid/win32/win32_hid_platform.h"

namespace {

const char* ReadResultName(hidp::ReadResult r) {
    switch (r) {
    case hidp::ReadResult::Ok: return "ok";
    case hidp::ReadResult::TimedOut: return "timed out";
    case hidp::ReadResult::Failed: return "failed";
    }
    // Reached for a value that none of the cases above names, so the caller's %s still gets a
    // valid string.
    return "?";
}

// The platform writes the string as UTF-16 and takes the buffer size in bytes, so 128 bytes hold
// at most 63 characters and a terminator. The text is narrowed in place before %s prints it. A
// failed call prints "(none)", so a device without the string and a failed request look the same
// here.
void PrintString(Win32HidPlatform& p, hidp::DeviceHandle h, bool manufacturer) {
    char buffer[128] = {};
    const bool ok = manufacturer ? p.GetManufacturerString(h, buffer, sizeof buffer)
                                 : p.GetProductString(h, buffer, sizeof buffer);
    if (ok) NarrowToCp1251(buffer, sizeof buffer);
    std::printf("  %s: %s\n", manufacturer ? "manufacturer" : "product",
                ok ? buffer : "(none)");
}

// Prints the capability records of one report type. The counts come from the device's Caps record
// and set the array sizes; pp must still be allocated, because both the capability calls and
// MaxUsageListLength look it up.
void PrintCaps(Win32HidPlatform& p, hidp::Preparsed pp, hidp::ReportType type, const char* name,
               std::uint16_t buttons, std::uint16_t values) {
    // The sum is computed as an int, so a count of 65535 does not wrap to 0. The spare element
    // means that a count of 0 still gives a real array to pass on.
    std::unique_ptr<hidp::ButtonCaps[]> b(new (std::nothrow) hidp::ButtonCaps[buttons + 1]);
    std::unique_ptr<hidp::ValueCaps[]> v(new (std::nothrow) hidp::ValueCaps[values + 1]);
    if (!b || !v) return;
    // nb and nv go in as capacities and come back as the counts the platform reports, while
    // buttons and values keep the real capacities for the loops below.
    std::uint16_t nb = buttons, nv = values;
    // Zero for usage page, link collection and usage means no filter, so the records of the whole
    // report type are asked for.
    const hidp::Status sb = p.GetSpecificButtonCaps(type, 0, 0, 0, b.get(), nb, pp);
    const hidp::Status sv = p.GetSpecificValueCaps(type, 0, 0, 0, v.get(), nv, pp);
    std::printf("  %s: %u button caps (status %08lx), %u value caps (status %08lx)\n", name,
                unsigned(nb), static_cast<unsigned long>(sb), unsigned(nv),
                static_cast<unsigned long>(sv));
    // The second bound is needed because the count handed back may exceed the capacity passed in:
    // with buttons 2 and nb 5 only b[0] and b[1] exist.
    for (std::uint16_t i = 0; i < nb && i < buttons; ++i)
        std::printf("    button page %04x id %u usages %04x..%04x%s count %u, max list %lu\n",
                    b[i].usagePage, b[i].reportId, b[i].usageMin, b[i].usageMax,
                    b[i].isRange ? " (range)" : "", b[i].reportCount,
                    static_cast<unsigned long>(p.MaxUsageListLength(type, b[i].usagePage, pp)));
    for (std::uint16_t i = 0; i < nv && i < values; ++i)
        std::printf("    value page %04x id %u usages %04x..%04x%s count %u bits %u logical "
                    "%ld..%ld\n",
                    v[i].usagePage, v[i].reportId, v[i].usageMin, v[i].usageMax,
                    v[i].isRange ? " (range)" : "", v[i].reportCount, v[i].bitSize,
                    static_cast<long>(v[i].logicalMin), static_cast<long>(v[i].logicalMax));
}

// Opens the path a second time, now for shared reading and writing, and shows how the bounded read
// behaves on an idle or a busy device. A read that times out stays outstanding in the platform, so
// the next pass waits on that same read and does not start another.
void TryReads(Win32HidPlatform& p, const char* path, std::uint16_t inputLength) {
    const hidp::DeviceHandle h = p.Open(path, true, true, false);
    if (h == hidp::DeviceHandle::Invalid) {
        std::printf("  read-write open: failed (error %lu)\n",
                    static_cast<unsigned long>(GetLastError()));
        return;
    }
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[inputLength + 1]);
    // Without a buffer, or with an input report length of 0, no read is tried, but the handle is
    // still closed below.
    for (int i = 0; buffer && inputLength > 0 && i < 3; ++i) {
        std::uint32_t n = 0;
        // The tick count is unsigned, so the difference stays right when the counter wraps. It
        // advances in steps of some 10 to 16 ms, so a wait of 20 ms may print as 16 or 31.
        const DWORD start = GetTickCount();
        const hidp::ReadResult r = p.Read(h, buffer.get(), inputLength, n, 20);
        std::printf("  read %d: %s, %lu bytes, %lu ms\n", i + 1, ReadResultName(r),
                    static_cast<unsigned long>(n),
                    static_cast<unsigned long>(GetTickCount() - start));
    }
    // If the last read timed out, its request is still with the system and Close has to cancel it
    // first; this line shows that this path ends.
    std::printf("  close with a read pending: %s\n", p.Close(h) ? "ok" : "failed");
}

}  // namespace

int main(int argc, char** argv) {
    const bool reads = argc > 1 && std::strcmp(argv[1], "--read") == 0;
    Win32HidPlatform platform;
    std::printf("system libraries: %s\n", platform.Loaded() ? "loaded" : "NOT loaded");
    std::printf("detail record size field: %u\n",
                unsigned(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)));
    // The two lines above are printed first, so a failed load still leaves a report. Without the
    // libraries no later call could succeed.
    if (!platform.Loaded()) return 1;

    const hidp::InterfaceSet set = platform.OpenInterfaceSet();
    if (set == hidp::InterfaceSet::None) {
        std::printf("interface set: failed (error %lu)\n",
                    static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    // Only an abnormal end of the enumeration sets this to 1. A single interface that cannot be
    // described or opened is reported and passed over, and the exit code stays 0.
    int exitCode = 0;
    // The loop has no bound of its own: the platform ends it by refusing an index. With two
    // interfaces, indices 0 and 1 succeed and index 2 ends the loop with "no more items".
    for (std::uint32_t index = 0;; ++index) {
        hidp::InterfaceRef ref;
        std::uint32_t error = 0;
        if (!platform.EnumInterface(set, index, ref, error)) {
            std::printf("end of enumeration at index %lu, error %lu%s\n",
                        static_cast<unsigned long>(index), static_cast<unsigned long>(error),
                        error == hidp::ErrorNoMoreItems ? " (no more items)" : "");
            if (error != hidp::ErrorNoMoreItems) exitCode = 1;
            break;
        }
        // The detail record has a variable length because the path is stored inside it, so its
        // size is asked for first and the buffer is made to fit.
        std::uint32_t size = 0, offset = 0;
        if (!platform.GetInterfaceDetailSize(set, ref, size)) {
            std::printf("[%lu] detail size: failed\n", static_cast<unsigned long>(index));
            continue;
        }
        std::unique_ptr<std::uint8_t[]> record(new (std::nothrow) std::uint8_t[size]());
        if (!record || !platform.GetInterfaceDetail(set, ref, record.get(), size, offset)) {
            std::printf("[%lu] detail: failed\n", static_cast<unsigned long>(index));
            continue;
        }
        // The path points into the record, so the record must live as long as the path is used,
        // which is to the end of this pass.
        const char* path = reinterpret_cast<const char*>(record.get() + offset);
        std::printf("[%lu] %s (detail %lu bytes)\n", static_cast<unsigned long>(index), path,
                    static_cast<unsigned long>(size));

        // Opening without read or write access is enough for attributes, strings and the
        // descriptor. It also works for devices such as keyboards and mice, which Windows keeps
        // for itself and will not open for reading.
        const hidp::DeviceHandle h = platform.Open(path, false, false, false);
        if (h == hidp::DeviceHandle::Invalid) {
            std::printf("  open without access: failed (error %lu)\n",
                        static_cast<unsigned long>(GetLastError()));
            continue;
        }
        hidp::Attributes a;
        if (platform.GetAttributes(h, a))
            std::printf("  vid %04x pid %04x version %04x\n", a.vendorId, a.productId,
                        a.versionNumber);
        PrintString(platform, h, true);
        PrintString(platform, h, false);
        hidp::Preparsed pp = hidp::Preparsed::None;
        hidp::Caps caps;
        if (platform.GetPreparsedData(h, pp) &&
            platform.GetCaps(pp, caps) == hidp::StatusSuccess) {
            std::printf("  usage page %04x usage %04x; report lengths in %u out %u feature %u\n",
                        caps.usagePage, caps.usage, caps.inputReportByteLength,
                        caps.outputReportByteLength, caps.featureReportByteLength);
            PrintCaps(platform, pp, hidp::ReportType::Input, "input", caps.numberInputButtonCaps,
                      caps.numberInputValueCaps);
            PrintCaps(platform, pp, hidp::ReportType::Output, "output",
                      caps.numberOutputButtonCaps, caps.numberOutputValueCaps);
            PrintCaps(platform, pp, hidp::ReportType::Feature, "feature",
                      caps.numberFeatureButtonCaps, caps.numberFeatureValueCaps);
        } else {
            std::printf("  parsed descriptor: unavailable\n");
        }
        // After a failed fetch pp is still None. The platform frees only what it handed out and
        // refuses other values, so the call needs no condition.
        platform.FreePreparsedData(pp);
        platform.Close(h);

        // The same test that the search applies to a path is run on this one alone, again without
        // access. The record is closed whatever the answer was, before the optional reads open the
        // path once more.
        HidDeviceInfo probe;
        const bool taken = OpenDevicePath(platform, path, false, false, false, false, probe);
        std::printf("  taken as the apparatus: %s\n", taken ? "yes" : "no");
        CloseDeviceRecord(platform, probe);
        if (reads) TryReads(platform, path, caps.inputReportByteLength);
    }
    platform.CloseInterfaceSet(set);

    // The search does its own enumeration through the same platform object, after the set above
    // has been closed. Whether the device is open is reported only for a count of exactly 1.
    CHidDevice hid(platform);
    const std::uint32_t count = hid.FindDevice();
    std::printf("search result: %lu%s\n", static_cast<unsigned long>(count),
                count == 1 ? (hid.device.IsOpen() ? " (open for reading and writing)"
                                                  : " (read-write open failed)")
                           : "");
    return exitCode;
}
