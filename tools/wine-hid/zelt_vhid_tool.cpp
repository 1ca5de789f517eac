// zelt-vhid: plugs the virtual apparatus into a Wine prefix's HID stack and
// pulls it out again, through the platform's device installation, as a user
// plugging a USB cable would; and reports what the HID stack makes of it.
//
//   zelt-vhid install [DIR]          copy zelt-vhid.sys and zelt-vhid.inf from DIR
//                                    (default: beside this tool) and plug the device in
//   zelt-vhid unplug                 remove the device (DIF_REMOVE)
//   zelt-vhid replug                 plug it in again (the installed files)
//   zelt-vhid wait present|absent S  until the apparatus's HID interface is listed or gone
//   zelt-vhid compare                Wine's HID parser against our descriptor parser
//   zelt-vhid write HEX...           one output report (zero-filled), WriteFile's count
//   zelt-vhid read N                 N input reports, each within 2 s
//   zelt-vhid pipe-check driver      play zelt-sim's end of the pipe: a report passes,
//                                    malformed messages make the driver drop the link
//                                    and connect again (zelt-sim must not be serving)
//   zelt-vhid pipe-check apparatus   play the driver's end: zelt-sim must drop the
//                                    pipe on malformed messages (no driver connected)
//
// Exit codes: 0 done, 1 failed (with a message), 2 usage.  Prints UTF-8.
#include <windows.h>
#include <setupapi.h>
#include <newdev.h>
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "hid/descriptor/descriptor_backend.h"
#include "hid/hidp_types.h"
#include "hid/win32/caps_conversion.h"
#include "link/apparatus_identity.h"
#include "link/pipe_messages.h"

namespace {

// This is the setup class that a device node belongs to, used when Plug creates the node.
// FindApparatus needs a different GUID, that of the HID device interface, and asks HidD_GetHidGuid
// for it.
constexpr GUID HidClassGuid = {0x745a17a0, 0x74d3, 0x11d0, {0xb6, 0xfe, 0x00, 0xa0, 0xc9, 0x0f, 0x57, 0xda}};
// Plug writes this string to the new device and then passes it to
// UpdateDriverForPlugAndPlayDevicesW, which finds devices by it. The installed INF has to list the
// same ID, or no driver is bound.
constexpr wchar_t HardwareId[] = L"root\\zelt_vhid";
constexpr wchar_t DriverFile[] = L"zelt-vhid.sys";
constexpr wchar_t InfFile[] = L"zelt-vhid.inf";
// The limit applies to each transfer, so a run of N reads can last up to N times as long.
constexpr DWORD ReadTimeoutMs = 2000;
constexpr DWORD WriteTimeoutMs = 2000;

// hidclass names the HID device after the last part of the root device's ID,
// so this one gives the apparatus a USB-like interface path.
std::wstring InstanceId() {
    // With four-digit IDs the result is 27 characters, so 64 leaves ample room. The fixed 0000 at
    // the end means that Plug and Unplug work out the same ID separately and meet at one device,
    // with nothing stored between runs.
    wchar_t id[64];
    std::swprintf(id, 64, L"ROOT\\VID_%04X&PID_%04X\\0000", unsigned(apparatus::VendorId),
                  unsigned(apparatus::ProductId));
    return id;
}

// Converts in two passes: the first call has no output buffer and returns the byte count, the
// second fills a string of that size. The explicit input length keeps a terminator out of the
// count. Empty input returns early because WideCharToMultiByte treats a length of 0 as an error.
std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(std::size_t(n > 0 ? n : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

// wchar_t is 16 bits wide on Windows, so the UTF-16 units carry over one for one, surrogate pairs
// included.
std::string Utf8(std::u16string_view text) {
    return Utf8(std::wstring(text.begin(), text.end()));
}

// Flushes after each line, so a script reading the output through a pipe sees progress while a
// long wait or check is still running.
void Say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The default argument is evaluated at each call, so it picks up the last error as it stands
// there. Pass the code explicitly when other API calls come between the failure and the report, as
// Plug does, and 0 when no system call failed. The return value is the exit code, so callers can
// write return Fail(...).
int Fail(const std::string& what, DWORD error = GetLastError()) {
    std::fprintf(stderr, "zelt-vhid: %s (error %lu)\n", what.c_str(), static_cast<unsigned long>(error));
    return 1;
}

// The width is a minimum, filled with zeros: Hex(7, 4) gives 0007 and Hex(0x5A, 2) gives 5A. A
// 32-bit value needs at most 8 digits, which fits the buffer.
std::string Hex(std::uint32_t v, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*lX", width, static_cast<unsigned long>(v));
    return text;
}

// ---- Device installation ------------------------------------------------------

struct DeviceSet {
    // Owns the device information set and destroys it on every return path. Copying is deleted
    // because two owners would destroy the same set twice.
    HDEVINFO set = INVALID_HANDLE_VALUE;
    explicit DeviceSet(HDEVINFO s) : set(s) {}
    ~DeviceSet() {
        if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
    }
    DeviceSet(const DeviceSet&) = delete;
    DeviceSet& operator=(const DeviceSet&) = delete;
};

// Cuts the path before its last separator of either kind: C:\tools\a.exe gives C:\tools, and a
// bare file name gives the current directory. Install puts the backslash back when it appends file
// names.
std::wstring Directory(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

std::wstring SystemPath(const wchar_t* tail, bool windowsDir) {
    wchar_t dir[MAX_PATH];
    const UINT n = windowsDir ? GetWindowsDirectoryW(dir, MAX_PATH) : GetSystemDirectoryW(dir, MAX_PATH);
    // On success both calls return the length without the terminator; when the buffer is too small
    // they return the size needed. A count of MAX_PATH or more therefore means that dir was not
    // filled, and the empty result tells the caller so.
    if (n == 0 || n >= MAX_PATH) return {};
    return std::wstring(dir) + tail;
}

// Install copies to this path and Plug reads from it, which is how a replug works without the
// original directory.
std::wstring InstalledInf() { return SystemPath(L"\\inf\\zelt-vhid.inf", true); }

// Creates a root-enumerated device, gives it the hardware ID, registers it, and then has Windows
// bind the driver from the installed INF. The order matters: the driver update looks for
// registered devices carrying that ID. Calling it with the device already there is a success that
// changes nothing.
int Plug() {
    const std::wstring inf = InstalledInf();
    if (GetFileAttributesW(inf.c_str()) == INVALID_FILE_ATTRIBUTES)
        return Fail("the driver is not installed in this prefix (run install first)");

    // The set is tied to the HID setup class, and the device created in it below must be given the
    // same class.
    DeviceSet devices(SetupDiCreateDeviceInfoList(&HidClassGuid, nullptr));
    if (devices.set == INVALID_HANDLE_VALUE) return Fail("SetupDiCreateDeviceInfoList failed");
    SP_DEVINFO_DATA device{};
    // SetupAPI checks cbSize to know which structure version it was handed and refuses the call if
    // it is not set.
    device.cbSize = sizeof device;
    const std::wstring id = InstanceId();
    // Opening succeeds when the instance is already registered. The function then stops here, so
    // an install over a plugged-in device copies the files without running the driver update
    // again.
    if (SetupDiOpenDeviceInfoW(devices.set, id.c_str(), nullptr, 0, &device)) {
        Say("already plugged in: " + Utf8(id));
        return 0;
    }
    // With flags of 0 the ID is taken as the complete instance ID. DICD_GENERATE_ID would instead
    // make Windows append a number of its own, and Unplug could not find the device by InstanceId.
    if (!SetupDiCreateDeviceInfoW(devices.set, id.c_str(), &HidClassGuid, nullptr, nullptr, 0,
                                  &device))
        return Fail("SetupDiCreateDeviceInfo " + Utf8(id) + " failed");
    // REG_MULTI_SZ: the ID, then an empty string.
    std::vector<wchar_t> ids(HardwareId, HardwareId + wcslen(HardwareId) + 1);
    // The size passed below is in bytes and must cover both terminators: 14 characters and 2 nulls
    // make 16 wide characters, or 32 bytes.
    ids.push_back(L'\0');
    if (!SetupDiSetDeviceRegistryPropertyW(devices.set, &device, SPDRP_HARDWAREID,
                                           reinterpret_cast<const BYTE*>(ids.data()),
                                           DWORD(ids.size() * sizeof(wchar_t))))
        return Fail("setting the hardware ID failed");
    // Until this step the device exists for this set alone and would vanish with it. Registering
    // makes it persist after the tool exits.
    if (!SetupDiCallClassInstaller(DIF_REGISTERDEVICE, devices.set, &device))
        return Fail("DIF_REGISTERDEVICE failed");
    BOOL reboot = FALSE;
    // INSTALLFLAG_FORCE installs this INF even if Windows would rank another driver as the better
    // match.
    if (!UpdateDriverForPlugAndPlayDevicesW(nullptr, HardwareId, inf.c_str(), INSTALLFLAG_FORCE,
                                            &reboot)) {
        // The error is saved first because the removal below can overwrite it. Without the
        // removal, a failed attempt would leave a registered device behind, and the next Plug
        // would report it as already plugged in.
        const DWORD error = GetLastError();
        SetupDiCallClassInstaller(DIF_REMOVE, devices.set, &device);
        return Fail("UpdateDriverForPlugAndPlayDevices failed", error);
    }
    Say("plugged in: " + Utf8(id));
    return 0;
}

// Puts the two files where the system expects them and then plugs the device in. As the INF goes
// last, a first install whose driver copy fails leaves no INF, and Plug refuses to go on without
// one.
int Install(const std::wstring& from) {
    const std::wstring driverTarget = SystemPath(L"\\drivers\\zelt-vhid.sys", false);
    const std::wstring infTarget = InstalledInf();
    if (driverTarget.empty() || infTarget.empty()) return Fail("no system directory");
    const std::wstring driverSource = from + L"\\" + DriverFile;
    const std::wstring infSource = from + L"\\" + InfFile;
    // FALSE lets the copy overwrite an existing file, so install also serves to update the driver
    // in place.
    if (!CopyFileW(driverSource.c_str(), driverTarget.c_str(), FALSE))
        return Fail("cannot copy " + Utf8(driverSource) + " to " + Utf8(driverTarget));
    if (!CopyFileW(infSource.c_str(), infTarget.c_str(), FALSE))
        return Fail("cannot copy " + Utf8(infSource) + " to " + Utf8(infTarget));
    Say("installed " + Utf8(driverTarget) + " and " + Utf8(infTarget));
    return Plug();
}

int Unplug() {
    // No class is given, so the set accepts a device of whatever class; the instance ID alone
    // picks it.
    DeviceSet devices(SetupDiCreateDeviceInfoList(nullptr, nullptr));
    if (devices.set == INVALID_HANDLE_VALUE) return Fail("SetupDiCreateDeviceInfoList failed");
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    const std::wstring id = InstanceId();
    // Opening fails when the instance does not exist, which makes unplugging twice an error, while
    // plugging twice is not.
    if (!SetupDiOpenDeviceInfoW(devices.set, id.c_str(), nullptr, 0, &device))
        return Fail("not plugged in: " + Utf8(id));
    // Removes the device node and leaves the driver and INF files where they are, so that replug
    // can bring it back.
    if (!SetupDiCallClassInstaller(DIF_REMOVE, devices.set, &device))
        return Fail("DIF_REMOVE failed");
    Say("unplugged: " + Utf8(id));
    return 0;
}

// ---- The apparatus's HID interface ------------------------------------------------

struct File {
    // INVALID_HANDLE_VALUE marks an empty File, since CreateFileW and CreateNamedPipeW return that
    // on failure, not null. PipeEnd's users assign to handle directly, which is right only while
    // the File is empty: an assignment does not close the handle it replaces.
    HANDLE handle = INVALID_HANDLE_VALUE;
    explicit File(HANDLE h) : handle(h) {}
    ~File() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool Ok() const { return handle != INVALID_HANDLE_VALUE; }
};

// The path of the first HID interface with the apparatus's vendor and product
// IDs, as the program's search would take it; empty when there is none.
std::wstring FindApparatus() {
    GUID hidGuid;
    HidD_GetHidGuid(&hidGuid);
    DeviceSet devices(
        SetupDiGetClassDevsW(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (devices.set == INVALID_HANDLE_VALUE) return {};
    // Ends when the enumeration fails, as it does past the last interface. An interface that
    // cannot be queried or opened is skipped, so one bad device does not hide the apparatus.
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInterfaces(devices.set, nullptr, &hidGuid, index, &data)) break;
        DWORD size = 0;
        // This call is expected to fail: it has no buffer and serves to fill in size. If it fails
        // for another reason size stays 0, and the check below skips the interface.
        SetupDiGetDeviceInterfaceDetailW(devices.set, &data, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
        std::vector<std::uint8_t> buffer(size);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        // cbSize is the size of the fixed structure, not of the buffer, which is longer because
        // the path runs on past the structure's end.
        detail->cbSize = sizeof *detail;
        if (!SetupDiGetDeviceInterfaceDetailW(devices.set, &data, detail, size, nullptr, nullptr))
            continue;
        // Access 0 is enough to read the attributes, and it also works on devices that refuse to
        // be opened for reading, such as keyboards held by the system.
        File file(CreateFileW(detail->DevicePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        if (file.Ok() && HidD_GetAttributes(file.handle, &attributes) &&
            attributes.VendorID == apparatus::VendorId &&
            attributes.ProductID == apparatus::ProductId)
            return detail->DevicePath;
    }
    return {};
}

// Polls about every 100 ms and tests the deadline after the probe, so even a wait of 0 seconds
// looks once. With 0.25 s, and ignoring the time the probes take, it looks at 0, 100, 200 and 300
// ms and then gives up.
int Wait(bool present, double seconds) {
    const ULONGLONG deadline = GetTickCount64() + ULONGLONG(seconds * 1000);
    for (;;) {
        const std::wstring path = FindApparatus();
        if (present && !path.empty()) {
            Say("present: " + Utf8(path));
            return 0;
        }
        if (!present && path.empty()) {
            Say("absent");
            return 0;
        }
        if (GetTickCount64() >= deadline) break;
        Sleep(100);
    }
    std::fprintf(stderr, "zelt-vhid: the apparatus is still %s after %g s\n",
                 present ? "absent" : "present", seconds);
    return 1;
}

// ---- Wine's parser against ours -------------------------------------------------

std::string Describe(const hidp::Caps& c) {
    // Both parsers' results pass through this text and Comparison compares the strings, so a field
    // that is not printed here is not compared. A new field in hidp::Caps has to be added here to
    // count.
    char text[320];
    std::snprintf(text, sizeof text,
                  "page %04X usage %04X; lengths in %u out %u feature %u; %u link nodes; "
                  "input %u/%u/%u, output %u/%u/%u, feature %u/%u/%u (buttons/values/indices)",
                  c.usagePage, c.usage, c.inputReportByteLength, c.outputReportByteLength,
                  c.featureReportByteLength, c.numberLinkCollectionNodes, c.numberInputButtonCaps,
                  c.numberInputValueCaps, c.numberInputDataIndices, c.numberOutputButtonCaps,
                  c.numberOutputValueCaps, c.numberOutputDataIndices, c.numberFeatureButtonCaps,
                  c.numberFeatureValueCaps, c.numberFeatureDataIndices);
    return text;
}

std::string DescribeCommon(const hidp::CapsCommon& c) {
    // Prints the part that button and value records share. The same rule holds as for the caps
    // text: what is missing from the string goes unnoticed in the comparison.
    char text[320];
    std::snprintf(text, sizeof text,
                  "id %u page %04X usages %04X..%04X%s data %u..%u link %u (%04X:%04X) "
                  "bitfield %04X%s%s strings %u..%u designators %u..%u",
                  c.reportId, c.usagePage, c.usageMin, c.usageMax, c.isRange ? " range" : "",
                  c.dataIndexMin, c.dataIndexMax, c.linkCollection, c.linkUsagePage, c.linkUsage,
                  c.bitField, c.isAbsolute ? " absolute" : "", c.isAlias ? " alias" : "",
                  c.stringMin, c.stringMax, c.designatorMin, c.designatorMax);
    return text;
}

std::string Describe(const hidp::ValueCaps& v) {
    // The values are cast to long because the format uses %ld and %lX; without the casts the
    // argument types might not match the format.
    char text[200];
    std::snprintf(text, sizeof text,
                  "; count %u bits %u logical %ld..%ld physical %ld..%ld units %08lX exp %lu%s",
                  v.reportCount, v.bitSize, long(v.logicalMin), long(v.logicalMax),
                  long(v.physicalMin), long(v.physicalMax), static_cast<unsigned long>(v.units),
                  static_cast<unsigned long>(v.unitsExp), v.hasNull ? " null" : "");
    return DescribeCommon(v) + text;
}

// Exists so that CompareCaps can call Describe on either record type and let overloading choose.
std::string Describe(const hidp::ButtonCaps& b) { return DescribeCommon(b); }

std::string StatusText(std::uint32_t status) { return "status " + Hex(status, 8); }

// Judges each item by comparing two finished strings and prints the outcome at once. The count is
// reported at the end of Compare and does not affect the exit code: a completed comparison returns
// 0 whatever it found.
struct Comparison {
    int differences = 0;
    void Add(const std::string& what, const std::string& wine, const std::string& ours) {
        if (wine == ours) {
            Say("same      " + what + ": " + wine);
        } else {
            ++differences;
            Say("DIFFERENT " + what + ":");
            Say("    wine: " + wine);
            Say("    ours: " + ours);
        }
    }
};

// Indexed by the numeric report type, so the order has to follow HidP_Input, HidP_Output and
// HidP_Feature, which are 0, 1 and 2.
constexpr const char* TypeNames[] = {"input", "output", "feature"};

// Runs one query through both parsers and compares the status, the record count and then record by
// record. The two callables hide the differing signatures. ToSeam turns Wine's records into the
// same type as ours, so both sides are described by the same function and a difference in text is
// a difference in content.
template <class Caps, class PlatformCaps, class OursFn, class WineFn>
void CompareCaps(Comparison& cmp, const char* kind, int type, OursFn ours, WineFn wine) {
    std::vector<PlatformCaps> w(64);
    // The count goes in as the capacity of the array and comes back as the number of records,
    // hence the reset to 64 on both sides for each query.
    USHORT wn = USHORT(w.size());
    const NTSTATUS ws = wine(HIDP_REPORT_TYPE(type), w.data(), &wn);
    std::vector<Caps> o(64);
    std::uint16_t on = std::uint16_t(o.size());
    const hidp::Status os = ours(hidp::ReportType(type), o.data(), on);
    const std::string what = std::string(TypeNames[type]) + " " + kind + " caps";
    cmp.Add(what + " query", StatusText(std::uint32_t(ws)) + ", " + std::to_string(wn) + " records",
            StatusText(os) + ", " + std::to_string(on) + " records");
    // Walks to the longer of the two lists, so surplus records show up against (none): with 3 from
    // Wine and 5 from ours, rows 3 and 4 have no Wine entry. Each count is first limited to the
    // array size, which keeps the index in bounds if a parser reports more records than it was
    // given room for.
    const std::size_t n = std::max<std::size_t>(std::min<std::size_t>(wn, w.size()),
                                                std::min<std::size_t>(on, o.size()));
    for (std::size_t i = 0; i < n; ++i)
        cmp.Add(what + " [" + std::to_string(i) + "]",
                i < wn ? Describe(hiddll::ToSeam(w[i])) : "(none)",
                i < on ? Describe(o[i]) : "(none)");
}

// Queries the live device through Wine and the built-in descriptor through our parser, then
// compares attributes, strings, capabilities and finally the reading and writing of values. A
// failure to get either side's data ends it with 1.
int Compare() {
    const std::wstring path = FindApparatus();
    // Passes 0 because an empty search result is not a system error, and the last error would be
    // left over from something else.
    if (path.empty()) return Fail("the apparatus is not plugged in", 0);
    Say("device: " + Utf8(path));
    File file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr));
    if (!file.Ok()) return Fail("cannot open the apparatus without access rights");

    Comparison cmp;
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    HidD_GetAttributes(file.handle, &attributes);
    cmp.Add("attributes",
            "vid " + Hex(attributes.VendorID, 4) + " pid " + Hex(attributes.ProductID, 4) +
                " version " + Hex(attributes.VersionNumber, 4),
            "vid " + Hex(apparatus::VendorId, 4) + " pid " + Hex(apparatus::ProductId, 4) +
                " version " + Hex(apparatus::VersionNumber, 4));
    // The buffer is cleared before each string query, so no text from the previous one can show
    // through. The length passed is sizeof, since these HidD calls count bytes rather than
    // characters.
    wchar_t text[128] = {};
    const BOOL mOk = HidD_GetManufacturerString(file.handle, text, sizeof text);
    cmp.Add("manufacturer string", mOk ? Utf8(std::wstring(text)) : "(none)",
            Utf8(apparatus::Manufacturer));
    std::wmemset(text, 0, 128);
    const BOOL pOk = HidD_GetProductString(file.handle, text, sizeof text);
    cmp.Add("product string", pOk ? Utf8(std::wstring(text)) : "(none)", Utf8(apparatus::Product));
    std::wmemset(text, 0, 128);
    const BOOL sOk = HidD_GetSerialNumberString(file.handle, text, sizeof text);
    // Printed for information and kept out of the comparison, so it never adds to the differences.
    Say("serial number string: " + (sOk ? Utf8(std::wstring(text)) : std::string("(none)")));

    // This block belongs to the caller and must go back through HidD_FreePreparsedData. The HidP
    // calls below, including those inside the lambdas, read it, so it is freed after the last of
    // them or on the early return.
    PHIDP_PREPARSED_DATA pp = nullptr;
    if (!HidD_GetPreparsedData(file.handle, &pp)) return Fail("HidD_GetPreparsedData failed");
    const hiddesc::ParseResult parsed = hiddesc::ParseReportDescriptor(
        apparatus::ReportDescriptor.data(), apparatus::ReportDescriptor.size());
    // The test for an empty list guards the front() below, which is undefined on an empty
    // container.
    if (!parsed.ok || parsed.collections.empty()) {
        HidD_FreePreparsedData(pp);
        return Fail("our parser refuses the apparatus's descriptor: " + parsed.error, 0);
    }
    // Refers into parsed, which must stay alive as long as ours is used. Only the first top-level
    // collection is compared.
    const hiddesc::Collection& ours = *parsed.collections.front();

    hiddll::Caps wc{};
    // The cast relies on hiddll::Caps having exactly the layout of HIDP_CAPS; the button and value
    // casts below rest on the same condition.
    const NTSTATUS wcs = HidP_GetCaps(pp, reinterpret_cast<PHIDP_CAPS>(&wc));
    const hidp::Caps w = hiddll::ToSeam(wc);
    hidp::Caps o;
    const hidp::Status ocs = hiddesc::GetCaps(ours, o);
    cmp.Add("HidP_GetCaps", StatusText(std::uint32_t(wcs)) + "; " + Describe(w),
            StatusText(ocs) + "; " + Describe(o));

    for (int type = 0; type < 3; ++type) {
        CompareCaps<hidp::ButtonCaps, hiddll::ButtonCaps>(
            cmp, "button", type,
            [&](hidp::ReportType t, hidp::ButtonCaps* caps, std::uint16_t& n) {
                // Usage page, link collection and usage are all 0 here and in the Wine call, which
                // sets no filter and asks for the records of this report type as a whole.
                return hiddesc::GetSpecificButtonCaps(ours, t, 0, 0, 0, caps, n);
            },
            [&](HIDP_REPORT_TYPE t, hiddll::ButtonCaps* caps, USHORT* n) {
                return HidP_GetSpecificButtonCaps(t, 0, 0, 0, reinterpret_cast<PHIDP_BUTTON_CAPS>(caps),
                                                  n, pp);
            });
        CompareCaps<hidp::ValueCaps, hiddll::ValueCaps>(
            cmp, "value", type,
            [&](hidp::ReportType t, hidp::ValueCaps* caps, std::uint16_t& n) {
                return hiddesc::GetSpecificValueCaps(ours, t, 0, 0, 0, caps, n);
            },
            [&](HIDP_REPORT_TYPE t, hiddll::ValueCaps* caps, USHORT* n) {
                return HidP_GetSpecificValueCaps(t, 0, 0, 0, reinterpret_cast<PHIDP_VALUE_CAPS>(caps),
                                                 n, pp);
            });
        // A usage page of 0 asks for the maximum over all pages.
        cmp.Add(std::string("HidP_MaxUsageListLength ") + TypeNames[type],
                std::to_string(HidP_MaxUsageListLength(HIDP_REPORT_TYPE(type), 0, pp)),
                std::to_string(hiddesc::MaxUsageListLength(ours, hidp::ReportType(type), 0)));
    }

    // Taking the value from input reports as the program does on each
    // receive: the report's ID, its length, the one usage.
    struct ReadCase {
        std::uint8_t id;
        std::uint32_t length;
    };
    // ID 7 comes at both 64 and 63 bytes, so the length check is compared with the rest unchanged.
    // A refusal is as good a result as a value, since the status is part of the compared text.
    const ReadCase reads[] = {{7, 64}, {8, 64}, {1, 64}, {7, 63}, {0, 64}};
    for (const ReadCase& c : reads) {
        std::vector<std::uint8_t> report(c.length, 0);
        report[0] = c.id;
        // Neighbouring bytes differ, so a value shows which offset it was read from: byte 1 is C9,
        // byte 2 is CA, and the count wraps from FF at byte 55 to 00 at byte 56. The early bytes
        // have the top bit set, so an 8-bit field at byte 1 would read 201 if taken as unsigned
        // and -55 if signed.
        for (std::size_t i = 1; i < report.size(); ++i) report[i] = std::uint8_t(0xC8 + i);
        // The outputs start at 0, so a call that fails without writing prints a defined value.
        ULONG wv = 0;
        const NTSTATUS ws = HidP_GetUsageValue(HidP_Input, 0xFF00, 0, 1, &wv, pp,
                                               reinterpret_cast<PCHAR>(report.data()), c.length);
        LONG wsv = 0;
        const NTSTATUS wss = HidP_GetScaledUsageValue(
            HidP_Input, 0xFF00, 0, 1, &wsv, pp, reinterpret_cast<PCHAR>(report.data()), c.length);
        std::uint32_t ov = 0;
        const hidp::Status os = hiddesc::GetUsageValue(ours, hidp::ReportType::Input, 0xFF00, 0,
                                                       1, ov, report.data(), c.length);
        std::int32_t osv = 0;
        const hidp::Status oss = hiddesc::GetScaledUsageValue(
            ours, hidp::ReportType::Input, 0xFF00, 0, 1, osv, report.data(), c.length);
        cmp.Add("get value, report " + std::to_string(c.id) + " of " + std::to_string(c.length) +
                    " bytes",
                StatusText(std::uint32_t(ws)) + " value " + std::to_string(wv) + ", scaled " +
                    StatusText(std::uint32_t(wss)) + " value " + std::to_string(wsv),
                StatusText(os) + " value " + std::to_string(ov) + ", scaled " + StatusText(oss) +
                    " value " + std::to_string(osv));
    }
    // Setting the value in an output report, as the program's encoding does.
    for (std::uint8_t id : {std::uint8_t(1), std::uint8_t(2)}) {
        // Each parser writes into its own zeroed buffer, so neither result can cover for the
        // other. The first three bytes are printed and compared: the report ID and the two after
        // it, which show whether 5A was written and where among them.
        std::vector<std::uint8_t> wr(64, 0), orr(64, 0);
        wr[0] = orr[0] = id;
        const NTSTATUS ws = HidP_SetUsageValue(HidP_Output, 0xFF00, 0, 1, 0x5A, pp,
                                               reinterpret_cast<PCHAR>(wr.data()), 64);
        const hidp::Status os = hiddesc::SetUsageValue(ours, hidp::ReportType::Output, 0xFF00, 0,
                                                       1, 0x5A, orr.data(), 64);
        cmp.Add("set value 5A, output report " + std::to_string(id),
                StatusText(std::uint32_t(ws)) + " bytes " + Hex(wr[0], 2) + " " + Hex(wr[1], 2) +
                    " " + Hex(wr[2], 2),
                StatusText(os) + " bytes " + Hex(orr[0], 2) + " " + Hex(orr[1], 2) + " " +
                    Hex(orr[2], 2));
    }
    HidD_FreePreparsedData(pp);
    Say("differences: " + std::to_string(cmp.differences));
    return 0;
}

// ---- Transfers ---------------------------------------------------------------------

struct Event {
    // Manual-reset and initially unsignalled. It stays signalled after a wait has seen it, so code
    // that uses one Event for a second operation, as CheckDriverSide does, has to clear it in
    // between.
    HANDLE handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Event() {
        if (handle) CloseHandle(handle);
    }
};

// One overlapped transfer, bounded; false with the error when it fails.
bool Transfer(HANDLE file, bool write, std::uint8_t* data, DWORD length, DWORD timeoutMs,
              DWORD& done) {
    // Starts the operation, waits on the event for at most timeoutMs and collects the byte count.
    // A transfer that completes at once signals the event too, so both cases take the same path. A
    // short transfer still returns true; callers that care compare done with the length, as Send
    // does.
    Event event;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.handle;
    done = 0;
    const BOOL started = write ? WriteFile(file, data, length, nullptr, &overlapped)
                               : ReadFile(file, data, length, nullptr, &overlapped);
    if (!started && GetLastError() != ERROR_IO_PENDING) return false;
    if (WaitForSingleObject(event.handle, timeoutMs) != WAIT_OBJECT_0) {
        // Cancelling merely requests the end. The waiting call after it returns once the system
        // has let go of overlapped and data; returning earlier would let a late completion write
        // into a stack frame that is gone.
        CancelIoEx(file, &overlapped);
        GetOverlappedResult(file, &overlapped, &done, TRUE);
        // Set after the clean-up, whose calls change the last error. Receive and ClosedByPeer tell
        // a timeout from a closed pipe by this code.
        SetLastError(WAIT_TIMEOUT);
        return false;
    }
    return GetOverlappedResult(file, &overlapped, &done, FALSE) != FALSE;
}

// The result is not usable either when no apparatus is listed or when opening it fails; in the
// second case path is still filled in. FILE_FLAG_OVERLAPPED is required because Transfer passes an
// OVERLAPPED and depends on being able to time out.
File OpenForTransfer(std::wstring& path) {
    path = FindApparatus();
    if (path.empty()) return File(INVALID_HANDLE_VALUE);
    return File(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr));
}

// Returns 2 for arguments it cannot use, which wmain turns into the usage text. The bytes given
// fill the front of the report, the first being the report ID: 01 5A sends 01, 5A and then zeros
// up to the full length.
int Write(int count, wchar_t** bytes) {
    std::vector<std::uint8_t> report(apparatus::OutputReportLength, 0);
    if (count < 1 || std::size_t(count) > report.size()) return 2;
    for (int i = 0; i < count; ++i) {
        wchar_t* end = nullptr;
        const unsigned long v = std::wcstoul(bytes[i], &end, 16);
        // Refuses text with no digits, with something after the digits, or above one byte: 5A
        // passes, 5G stops at the G, and 100 is too large. This happens before the device is
        // opened, so bad input sends nothing.
        if (end == bytes[i] || *end != 0 || v > 0xFF) return 2;
        report[std::size_t(i)] = std::uint8_t(v);
    }
    std::wstring path;
    File file = OpenForTransfer(path);
    if (!file.Ok()) return Fail("cannot open the apparatus for reading and writing");
    DWORD written = 0;
    // The full report length is sent however few bytes were typed.
    if (!Transfer(file.handle, true, report.data(), DWORD(report.size()), WriteTimeoutMs, written))
        return Fail("WriteFile of " + std::to_string(report.size()) + " bytes failed");
    Say("WriteFile: ok, " + std::to_string(written) + " of " + std::to_string(report.size()) +
        " bytes written");
    return 0;
}

int Read(int count) {
    std::wstring path;
    File file = OpenForTransfer(path);
    if (!file.Ok()) return Fail("cannot open the apparatus for reading and writing");
    for (int i = 1; i <= count; ++i) {
        // A fresh zeroed buffer for each read, so bytes from the previous report cannot be
        // mistaken for this one. The first failed read ends the run; the reports before it have
        // already been printed.
        std::vector<std::uint8_t> report(apparatus::InputReportLength, 0);
        DWORD got = 0;
        if (!Transfer(file.handle, false, report.data(), DWORD(report.size()), ReadTimeoutMs, got))
            return Fail("read " + std::to_string(i) + " failed");
        Say("read " + std::to_string(i) + ": " + std::to_string(got) + " bytes, report ID " +
            std::to_string(report[0]));
    }
    return 0;
}


// ---- Malformed messages on the driver's pipe ------------------------------------

namespace pipe = vhid::pipe;

// The shared name is UTF-16 and has no prefix; the local pipe prefix is added here for both the
// serving and the connecting check.
std::wstring PipePath() {
    const std::u16string_view name(pipe::kDefaultName);
    return L"\\\\.\\pipe\\" + std::wstring(name.begin(), name.end());
}

// One end of the pipe, overlapped, every transfer bounded in time.
struct PipeEnd {
    // Filled in after construction, by CheckDriverSide with the serving end and by
    // CheckApparatusSide with a connecting end. The methods below work the same on either.
    File file{INVALID_HANDLE_VALUE};
    // The pipe carries bytes without message boundaries, so one read can bring part of a message
    // or several at once. The remainder waits here for the next Receive and has to be dropped when
    // a new connection begins.
    std::vector<std::uint8_t> pending;  // received, not yet taken

    bool Send(const std::vector<std::uint8_t>& bytes) {
        DWORD done = 0;
        // The const_cast is there because Transfer has one pointer type for both directions;
        // WriteFile just reads from it. A partial write counts as failure, since the other end
        // would be left in the middle of a message.
        return Transfer(file.handle, true, const_cast<std::uint8_t*>(bytes.data()),
                        DWORD(bytes.size()), WriteTimeoutMs, done) &&
               done == bytes.size();
    }
    // Builds the three-byte header, type and then length with the low byte first: 64 becomes 40
    // 00. Without a payload the header goes out alone and announces bytes that never follow, which
    // is how the malformed messages are made. The length must fit in 16 bits.
    bool SendMessage(std::uint8_t type, std::size_t length, const std::uint8_t* payload = nullptr) {
        std::vector<std::uint8_t> m{type, std::uint8_t(length), std::uint8_t(length >> 8)};
        if (payload) m.insert(m.end(), payload, payload + length);
        return Send(m);
    }
    // The next message; false on a closed pipe or after `timeoutMs`.
    bool Receive(std::uint8_t& type, std::vector<std::uint8_t>& payload, DWORD timeoutMs) {
        // The deadline covers the whole message, not each read, so a sender that trickles bytes
        // cannot stretch the wait.
        const ULONGLONG deadline = GetTickCount64() + timeoutMs;
        for (;;) {
            if (pending.size() >= pipe::kHeaderSize) {
                // Low byte first, matching SendMessage: 41 00 is 65. What is already pending is
                // examined before any read, so a message that arrived together with the previous
                // one is returned without touching the pipe.
                const std::size_t length = pending[1] | (std::size_t(pending[2]) << 8);
                if (pending.size() >= pipe::kHeaderSize + length) {
                    type = pending[0];
                    payload.assign(pending.begin() + pipe::kHeaderSize,
                                   pending.begin() + std::ptrdiff_t(pipe::kHeaderSize + length));
                    pending.erase(pending.begin(),
                                  pending.begin() + std::ptrdiff_t(pipe::kHeaderSize + length));
                    return true;
                }
            }
            // Checking here keeps the time left, deadline minus now, above zero when it is passed
            // to Transfer.
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) {
                SetLastError(WAIT_TIMEOUT);
                return false;
            }
            std::uint8_t buffer[512];
            DWORD got = 0;
            if (!Transfer(file.handle, false, buffer, sizeof buffer, DWORD(deadline - now), got) ||
                got == 0)
                return false;
            pending.insert(pending.end(), buffer, buffer + got);
        }
    }
    // True when the other end closes the pipe within `timeoutMs`; notes that
    // arrive first are printed.
    bool ClosedByPeer(DWORD timeoutMs) {
        std::uint8_t type = 0;
        std::vector<std::uint8_t> payload;
        const ULONGLONG deadline = GetTickCount64() + timeoutMs;
        while (GetTickCount64() < deadline) {
            // Any failure other than a timeout is taken as the pipe being closed. A complete
            // message does not count as an answer: the loop goes on towards the same deadline, so
            // a peer that keeps talking is reported as not having closed.
            if (!Receive(type, payload, DWORD(deadline - GetTickCount64())))
                return GetLastError() != WAIT_TIMEOUT;
            if (type == pipe::Note)
                Say("  driver note: " + std::string(payload.begin(), payload.end()));
        }
        return false;
    }
};

// For failures of the protocol rather than of a system call, where an error number would mean
// nothing.
int CheckFailed(const std::string& what) {
    std::fprintf(stderr, "zelt-vhid: pipe-check: %s\n", what.c_str());
    return 1;
}

// Waits for the driver on a fresh instance: it connects within its reconnect
// pause and says hello first.
bool AcceptDriver(PipeEnd& end, DWORD timeoutMs) {
    Event event;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.handle;
    // An overlapped connect ends in one of three ways: pending, in which case the event is waited
    // on; ERROR_PIPE_CONNECTED, when the client arrived before this call, which is a success with
    // nothing to wait for; or a real failure.
    if (!ConnectNamedPipe(end.file.handle, &overlapped)) {
        const DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            if (WaitForSingleObject(event.handle, timeoutMs) != WAIT_OBJECT_0) {
                // The connect refers to the local overlapped, so it is cancelled and waited out
                // before the function returns, as in Transfer.
                CancelIoEx(end.file.handle, &overlapped);
                DWORD ignored = 0;
                GetOverlappedResult(end.file.handle, &overlapped, &ignored, TRUE);
                return false;
            }
        } else if (error != ERROR_PIPE_CONNECTED) {
            return false;
        }
    }
    // Leftovers from the previous connection would otherwise be parsed as the start of this one.
    end.pending.clear();
    std::uint8_t type = 0;
    std::vector<std::uint8_t> payload;
    // The hello has its own limit of 2 s on top of timeoutMs. Its payload is a single byte, the
    // protocol version, and the size is tested before that byte is read.
    if (!end.Receive(type, payload, 2000) || type != pipe::Hello || payload.size() != 1 ||
        payload[0] != pipe::kProtocolVersion)
        return false;
    return true;
}

// Takes zelt-sim's place as the pipe server, checks that one good report gets through, sends the
// malformed messages one by one, and finally unplugs the device under a pending read. The device
// must be plugged in beforehand, and on success it is plugged in again at the end.
int CheckDriverSide() {
    PipeEnd end;
    // FILE_FLAG_FIRST_PIPE_INSTANCE makes the call fail if the pipe already exists, so the check
    // cannot run alongside a serving zelt-sim and split the driver's connections with it.
    end.file.handle = CreateNamedPipeW(
        PipePath().c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    if (!end.file.Ok()) return Fail("cannot create " + Utf8(PipePath()) + " (is zelt-sim serving it?)");
    // Let the driver find the pipe before it is waited on, as it does when
    // zelt-sim starts while the driver polls.
    Sleep(600);
    // By now the driver may already be connected, which AcceptDriver accepts as a success.
    if (!AcceptDriver(end, 3000)) return CheckFailed("the driver did not connect and say hello");
    Say("driver connected and said hello");

    // A good report reaches a reader of the HID device whole.
    std::wstring path;
    File hid = OpenForTransfer(path);
    if (!hid.Ok()) return Fail("cannot open the apparatus for reading");
    std::vector<std::uint8_t> report(pipe::kInputReportLength);
    // The pattern runs 4, 7, 10 from byte 1 on, so a shifted or truncated copy differs from the
    // original. Byte 0 is then replaced by the report ID.
    for (std::size_t i = 0; i < report.size(); ++i) report[i] = std::uint8_t(i * 3 + 1);
    report[0] = 7;
    std::vector<std::uint8_t> got(pipe::kInputReportLength, 0);
    Event event;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.handle;
    // The read is started before the report is sent and has to stay in flight while this same
    // thread writes to the pipe. Transfer would block here until its timeout, so its steps are
    // written out.
    if (!ReadFile(hid.handle, got.data(), DWORD(got.size()), nullptr, &overlapped) &&
        GetLastError() != ERROR_IO_PENDING)
        return Fail("ReadFile failed");
    // The payload is the complete report with its ID byte in front, and the comparison below
    // expects ReadFile to deliver exactly these bytes.
    if (!end.SendMessage(pipe::InputReport, report.size(), report.data()))
        return CheckFailed("sending an input report failed");
    DWORD n = 0;
    if (WaitForSingleObject(event.handle, ReadTimeoutMs) != WAIT_OBJECT_0) {
        CancelIoEx(hid.handle, &overlapped);
        GetOverlappedResult(hid.handle, &overlapped, &n, TRUE);
        return CheckFailed("the input report did not reach ReadFile");
    }
    if (!GetOverlappedResult(hid.handle, &overlapped, &n, FALSE) || n != report.size() ||
        got != report)
        return CheckFailed("ReadFile delivered " + std::to_string(n) + " bytes, not the report");
    Say("an input report sent on the pipe reached ReadFile whole (" + std::to_string(n) + " bytes)");

    // Malformed messages: each makes the driver drop the link, then connect
    // again.
    struct Bad {
        // Used as a header alone: type and length are sent, and no payload follows. The driver
        // therefore has to refuse on the header and cannot wait for the announced bytes.
        const char* what;
        std::uint8_t type;
        std::size_t length;
    };
    const Bad bad[] = {
        {"an input report one byte too long", pipe::InputReport, pipe::kInputReportLength + 1},
        {"an input report one byte short", pipe::InputReport, pipe::kInputReportLength - 1},
        {"an output report (a type that goes the other way)", pipe::OutputReport,
         pipe::kOutputReportLength},
        {"an unknown type", 0x7F, 0},
        {"a length of 65535", pipe::InputReport, 0xFFFF},
    };
    for (const Bad& b : bad) {
        if (!end.SendMessage(b.type, b.length)) return CheckFailed(std::string("sending ") + b.what + " failed");
        if (!end.ClosedByPeer(3000)) return CheckFailed(std::string("the driver kept the link after ") + b.what);
        // The server end must be disconnected before the same instance can take a new client;
        // otherwise the connect in AcceptDriver would fail.
        DisconnectNamedPipe(end.file.handle);
        if (!AcceptDriver(end, 3000))
            return CheckFailed(std::string("the driver did not connect again after ") + b.what);
        Say(std::string("refused ") + b.what + ": link dropped, driver connected again");
    }
    // With the link down there is no report that could complete the read started below, so
    // whatever ends it has to be the unplug.
    DisconnectNamedPipe(end.file.handle);

    // An unplug with a read pending and no report coming ends the read at
    // once; the device then comes back with a replug.
    File reader = OpenForTransfer(path);
    if (!reader.Ok()) return Fail("cannot open the apparatus for reading");
    OVERLAPPED pendingRead{};
    pendingRead.hEvent = event.handle;
    // The event is still signalled from the first read. Clearing it keeps the wait below from
    // ending on that old signal.
    ResetEvent(event.handle);
    if (!ReadFile(reader.handle, got.data(), DWORD(got.size()), nullptr, &pendingRead) &&
        GetLastError() != ERROR_IO_PENDING)
        return Fail("ReadFile failed");
    // Taken before Unplug, so the time printed includes the removal itself, even if the read ended
    // partway through it.
    const ULONGLONG unplugged = GetTickCount64();
    if (Unplug() != 0) return CheckFailed("the unplug failed");
    const DWORD waited = WaitForSingleObject(event.handle, 3000);
    const ULONGLONG ended = GetTickCount64();
    if (waited != WAIT_OBJECT_0) {
        CancelIoEx(reader.handle, &pendingRead);
        GetOverlappedResult(reader.handle, &pendingRead, &n, TRUE);
        return CheckFailed("a pending read outlived the unplug by 3 s");
    }
    const BOOL readOk = GetOverlappedResult(reader.handle, &pendingRead, &n, FALSE);
    // The code is fetched straight after the failing call, before printing can change it.
    const DWORD readError = readOk ? 0 : GetLastError();
    Say("a pending read ended " + std::to_string(ended - unplugged) + " ms after the unplug (" +
        (readOk ? "success?" : "error " + std::to_string(readError)) + ")");
    // No report was sent, so a read that succeeds would have delivered something that never came.
    // The check passes only if the read ended with an error.
    if (readOk) return CheckFailed("the pending read succeeded after the unplug");
    // Plug returning does not mean that the HID interface is listed yet, hence the wait of up to 5
    // s before the check counts as passed.
    if (Plug() != 0 || Wait(true, 5) != 0) return CheckFailed("the replug failed");
    Say("pipe-check driver: passed");
    return 0;
}

// Takes the driver's place as a pipe client. Each case needs a connection of its own, because the
// expected result is that zelt-sim closes it.
int CheckApparatusSide() {
    struct Bad {
        const char* what;
        // Raw bytes including the header, so a case can hold an announced length without its
        // payload, or a complete message such as the hello.
        std::vector<std::uint8_t> bytes;  // sent after the hello (or instead of it)
        bool hello;
    };
    // Type, length 1 with the low byte first, then the version. The message is well formed, so the
    // version is what there is to refuse.
    const std::vector<std::uint8_t> helloV9{pipe::Hello, 1, 0, 9};
    const Bad bad[] = {
        {"an output report of 10 bytes", {pipe::OutputReport, 10, 0}, true},
        {"an input report (a type that goes the other way)", {pipe::InputReport, 64, 0}, true},
        {"an unknown type", {0x7F, 0, 0}, true},
        {"a note of 161 bytes", {pipe::Note, 161, 0}, true},
        {"a hello of protocol version 9", helloV9, false},
    };
    for (const Bad& b : bad) {
        PipeEnd end;
        // Tries for about 3 s, 30 times with 100 ms between. From the second case on, the server
        // has just dropped a client and may need a moment before it accepts another.
        for (int attempt = 0; attempt < 30 && !end.file.Ok(); ++attempt) {
            end.file.handle = CreateFileW(PipePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
            if (!end.file.Ok()) Sleep(100);
        }
        if (!end.file.Ok()) return Fail("cannot connect to " + Utf8(PipePath()) + " (is zelt-sim serving it, with no driver connected?)");
        // A valid hello goes first where the case asks for it, so that a dropped pipe can be put
        // down to the message after it and not to a missing greeting.
        if (b.hello && !end.SendMessage(pipe::Hello, 1, &pipe::kProtocolVersion))
            return CheckFailed("sending the hello failed");
        if (!end.Send(b.bytes)) return CheckFailed(std::string("sending ") + b.what + " failed");
        if (!end.ClosedByPeer(3000)) return CheckFailed(std::string("zelt-sim kept the pipe after ") + b.what);
        Say(std::string("zelt-sim dropped the pipe after ") + b.what);
    }
    Say("pipe-check apparatus: passed");
    return 0;
}

// Returns the exit code for wrong usage, so callers can return its result directly.
int Usage() {
    std::fprintf(stderr,
                 "usage: zelt-vhid install [DIR] | unplug | replug | wait present|absent SECONDS"
                 " | compare | write HEX... | read N | pipe-check driver|apparatus\n");
    return 2;
}

}  // namespace

// Each branch tests the command together with its argument count, so a known command with the
// wrong number of arguments falls through to the usage text at the end.
int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return Usage();
    const std::wstring command = argv[1];
    if (command == L"install" && argc <= 3) {
        wchar_t self[MAX_PATH];
        const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
        // A return of MAX_PATH means that the path was cut off, and a directory taken from it
        // would be wrong.
        if (n == 0 || n >= MAX_PATH) return Fail("cannot find this tool's own path");
        return Install(argc == 3 ? std::wstring(argv[2]) : Directory(self));
    }
    if (command == L"unplug" && argc == 2) return Unplug();
    // Goes straight to Plug without copying anything, so it depends on an earlier install in this
    // prefix.
    if (command == L"replug" && argc == 2) return Plug();
    if (command == L"compare" && argc == 2) return Compare();
    if (command == L"write" && argc >= 3) {
        const int r = Write(argc - 2, argv + 2);
        return r == 2 ? Usage() : r;
    }
    if (command == L"read" && argc == 3) {
        // Text that is not a number converts to 0, which the range test below turns into the usage
        // message.
        const int n = std::wcstol(argv[2], nullptr, 10);
        return n >= 1 && n <= 1000 ? Read(n) : Usage();
    }
    if (command == L"pipe-check" && argc == 3 && std::wstring(argv[2]) == L"driver")
        return CheckDriverSide();
    if (command == L"pipe-check" && argc == 3 && std::wstring(argv[2]) == L"apparatus")
        return CheckApparatusSide();
    if (command == L"wait" && argc == 4) {
        const std::wstring what = argv[2];
        wchar_t* end = nullptr;
        const double seconds = std::wcstod(argv[3], &end);
        // Written as !(seconds >= 0) so that NaN, which wcstod accepts, is refused too; seconds <
        // 0 would let it through. Infinity is caught by the upper limit of one hour.
        if ((what != L"present" && what != L"absent") || end == argv[3] || *end != 0 ||
            !(seconds >= 0) || seconds > 3600)
            return Usage();
        return Wait(what == L"present", seconds);
    }
    return Usage();
}
