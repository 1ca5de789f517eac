/*
 * Implements the HID seam on Windows by calling hid.dll and setupapi.dll through function pointers
 * resolved at run time. The private Impl owns the libraries and three tables: interface sets, open
 * devices and preparsed data. The values given to callers are the system's own handles as
 * integers, and each later call looks its value up in a table first, so an unknown or already
 * closed one is refused without reaching the system. Enumeration runs from set to interface
 * reference to path, and the path leads to a device, its preparsed data and the report parser.
 * Reads and writes are overlapped: a read may outlive the call that began it, while a write is
 * finished or cancelled before its call returns.
 */
#include "hid/win32/win32_hid_platform.h"

#include <cstring>
#include <map>
#include <new>
#include <set>

#include "hid/win32/caps_conversion.h"

namespace {

// A bounded write: an output report that the device does not take within
// this time counts as a failed write.
constexpr DWORD kWriteWaitMs = 1000;

// One integer form serves both as the key in Impl's tables and as the value of the seam's handle,
// so a handle from a caller can be looked up by a plain cast.
template <typename T>
std::uintptr_t Key(T* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer);
}

// Loads a system DLL from the system directory only.  Systems without the
// LOAD_LIBRARY_SEARCH_* flags refuse them with ERROR_INVALID_PARAMETER; the
// full path of the system directory then serves the same purpose.
HMODULE LoadSystemLibrary(const wchar_t* name) {
    HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Only the refusal of the flag leads to the second attempt. Any other error, such as a missing
    // library, is final and gives null.
    if (module != nullptr || GetLastError() != ERROR_INVALID_PARAMETER) return module;
    wchar_t path[MAX_PATH];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    const std::size_t nameLength = wcslen(name);
    // On success length leaves out the terminator; if the buffer was too small it is the size
    // needed, which this test also rejects. The sum counts the backslash and the final null:
    // "C:\Windows\system32" and "hid.dll" need 19 + 1 + 7 + 1 = 28 characters.
    if (length == 0 || length + 1 + nameLength + 1 > MAX_PATH) return nullptr;
    // The backslash replaces the terminator that ended the directory; the copy below brings the
    // name's own terminator along.
    path[length] = L'\\';
    std::memcpy(path + length + 1, name, (nameLength + 1) * sizeof(wchar_t));
    // With a full path, this flag makes the search for the library's own dependencies start in its
    // directory and not in the program's.
    return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// Looks up one export and stores it with its proper type. A null module counts as a missing
// export, so the constructor can go through its whole list even when a library did not load; the
// pointer is then null.
template <typename F>
bool Resolve(HMODULE module, const char* name, F& function) {
    const FARPROC address = module != nullptr ? GetProcAddress(module, name) : nullptr;
    // Through the generic function pointer type, which every function
    // pointer converts to and from without a warning.
    function = reinterpret_cast<F>(reinterpret_cast<void (*)()>(address));
    return address != nullptr;
}

// The value is cast and not mapped, so the seam's enumerators must have the numbers of
// HIDP_REPORT_TYPE: input 0, output 1, feature 2.
hiddll::ReportType ToPlatform(hidp::ReportType type) { return static_cast<int>(type); }

// Status codes pass through unchanged, bit for bit, from signed to the seam's type. The seam's
// constants must therefore equal the platform's codes for comparisons such as the one with
// StatusSuccess to work.
hidp::Status ToStatus(hiddll::NtStatus status) { return static_cast<hidp::Status>(status); }

PCHAR ReportBytes(const std::uint8_t* report) {
    // The Get functions take a non-const pointer but only read the report.
    return const_cast<PCHAR>(reinterpret_cast<const char*>(report));
}

}  // namespace

// Holds all state behind the platform object. A handle is entered in its table when the system
// gives it out and removed when it is released, and what is still in the tables at destruction is
// released there. Nothing here locks, so calls on one object must not overlap.
struct Win32HidPlatform::Impl {
    // One open device with its overlapped read and write.  Held by pointer so
    // the OVERLAPPED records never move while the system uses them.
    struct Device {
        HANDLE handle = INVALID_HANDLE_VALUE;
        HANDLE readEvent = nullptr;
        HANDLE writeEvent = nullptr;
        OVERLAPPED readOverlapped{};
        // True from the moment ReadFile accepts a request until its result is collected. While it
        // is set, the system may write to readOverlapped and readBuffer, so neither may be reused
        // or freed.
        bool readPending = false;
        std::unique_ptr<std::uint8_t[]> readBuffer;
        // The allocated size of readBuffer, 0 when there is none. It can differ from the length of
        // the current call if a pending read was begun with another length.
        std::uint32_t readBufferSize = 0;
    };

    HMODULE hid = nullptr;
    HMODULE setupApi = nullptr;
    // True only when both libraries and all functions below were found. The function pointers may
    // be called only then; one missing export makes the whole platform count as not loaded.
    bool loaded = false;
    GUID hidGuid{};

    hiddll::HidD_GetHidGuid_t getHidGuid = nullptr;
    hiddll::HidD_GetPreparsedData_t getPreparsedData = nullptr;
    hiddll::HidD_FreePreparsedData_t freePreparsedData = nullptr;
    hiddll::HidD_GetAttributes_t getAttributes = nullptr;
    hiddll::HidD_GetString_t getManufacturerString = nullptr;
    hiddll::HidD_GetString_t getProductString = nullptr;
    hiddll::HidD_GetString_t getSerialNumberString = nullptr;
    hiddll::HidP_GetCaps_t getCaps = nullptr;
    hiddll::HidP_GetSpecificButtonCaps_t getSpecificButtonCaps = nullptr;
    hiddll::HidP_GetSpecificValueCaps_t getSpecificValueCaps = nullptr;
    hiddll::HidP_MaxUsageListLength_t maxUsageListLength = nullptr;
    hiddll::HidP_Usages_t getUsages = nullptr;
    hiddll::HidP_Usages_t setUsages = nullptr;
    hiddll::HidP_GetUsageValue_t getUsageValue = nullptr;
    hiddll::HidP_GetScaledUsageValue_t getScaledUsageValue = nullptr;
    hiddll::HidP_SetUsageValue_t setUsageValue = nullptr;
    hiddll::SetupDiGetClassDevsA_t getClassDevs = nullptr;
    hiddll::SetupDiEnumDeviceInterfaces_t enumDeviceInterfaces = nullptr;
    hiddll::SetupDiGetDeviceInterfaceDetailA_t getInterfaceDetail = nullptr;
    hiddll::SetupDiDestroyDeviceInfoList_t destroyDeviceInfoList = nullptr;

    std::set<std::uintptr_t> sets;
    // Keyed by the value of the device's HANDLE. A Device pointer from Find stays valid until
    // CloseDevice erases the entry, whatever other devices are opened or closed.
    std::map<std::uintptr_t, std::unique_ptr<Device>> devices;
    // Preparsed data is kept apart from its device: closing the device does not free it, and it
    // stays usable until FreePreparsedData or the destructor.
    std::set<std::uintptr_t> preparsed;

    Impl() {
        hid = LoadSystemLibrary(L"hid.dll");
        setupApi = LoadSystemLibrary(L"setupapi.dll");
        // The &= below does not short-circuit, so every lookup runs and each pointer gets its
        // value or null, even after one has failed.
        bool ok = hid != nullptr && setupApi != nullptr;
        ok &= Resolve(hid, "HidD_GetHidGuid", getHidGuid);
        ok &= Resolve(hid, "HidD_GetPreparsedData", getPreparsedData);
        ok &= Resolve(hid, "HidD_FreePreparsedData", freePreparsedData);
        ok &= Resolve(hid, "HidD_GetAttributes", getAttributes);
        ok &= Resolve(hid, "HidD_GetManufacturerString", getManufacturerString);
        ok &= Resolve(hid, "HidD_GetProductString", getProductString);
        ok &= Resolve(hid, "HidD_GetSerialNumberString", getSerialNumberString);
        ok &= Resolve(hid, "HidP_GetCaps", getCaps);
        ok &= Resolve(hid, "HidP_GetSpecificButtonCaps", getSpecificButtonCaps);
        ok &= Resolve(hid, "HidP_GetSpecificValueCaps", getSpecificValueCaps);
        ok &= Resolve(hid, "HidP_MaxUsageListLength", maxUsageListLength);
        ok &= Resolve(hid, "HidP_GetUsages", getUsages);
        ok &= Resolve(hid, "HidP_SetUsages", setUsages);
        ok &= Resolve(hid, "HidP_GetUsageValue", getUsageValue);
        ok &= Resolve(hid, "HidP_GetScaledUsageValue", getScaledUsageValue);
        ok &= Resolve(hid, "HidP_SetUsageValue", setUsageValue);
        ok &= Resolve(setupApi, "SetupDiGetClassDevsA", getClassDevs);
        ok &= Resolve(setupApi, "SetupDiEnumDeviceInterfaces", enumDeviceInterfaces);
        ok &= Resolve(setupApi, "SetupDiGetDeviceInterfaceDetailA", getInterfaceDetail);
        ok &= Resolve(setupApi, "SetupDiDestroyDeviceInfoList", destroyDeviceInfoList);
        loaded = ok;
        // The interface class GUID is fetched once, and only when the pointer is known to be
        // valid; the enumeration calls use it from here.
        if (loaded) getHidGuid(&hidGuid);
    }

    // The order matters. Devices go first, because closing one may have to wait for a read into
    // its buffer. The parser data and the sets follow while their functions can still be called,
    // and the libraries are unloaded last, since the function pointers lead into them.
    ~Impl() {
        while (!devices.empty()) CloseDevice(devices.begin());
        if (loaded) {
            for (const std::uintptr_t p : preparsed)
                freePreparsedData(reinterpret_cast<hiddll::Preparsed>(p));
            for (const std::uintptr_t s : sets) destroyDeviceInfoList(reinterpret_cast<HDEVINFO>(s));
        }
        if (hid != nullptr) FreeLibrary(hid);
        if (setupApi != nullptr) FreeLibrary(setupApi);
    }

    // Turns a caller's value back into a system handle, but only if it is in the table; null
    // stands for both an unknown set and a platform that did not load.
    HDEVINFO Set(hidp::InterfaceSet set) const {
        const std::uintptr_t key = static_cast<std::uintptr_t>(set);
        return loaded && sets.count(key) != 0 ? reinterpret_cast<HDEVINFO>(key) : nullptr;
    }

    // Does not look at loaded. The callers that go on to use a hid.dll function test it
    // themselves; reading and writing need only the device handle.
    Device* Find(hidp::DeviceHandle handle) const {
        const auto it = devices.find(static_cast<std::uintptr_t>(handle));
        return it != devices.end() ? it->second.get() : nullptr;
    }

    hiddll::Preparsed Parsed(hidp::Preparsed p) const {
        const std::uintptr_t key = static_cast<std::uintptr_t>(p);
        return loaded && preparsed.count(key) != 0 ? reinterpret_cast<hiddll::Preparsed>(key)
                                                   : nullptr;
    }

    // Used by both Close and the destructor. The iterator must be valid; it and the Device are
    // gone afterwards.
    bool CloseDevice(std::map<std::uintptr_t, std::unique_ptr<Device>>::iterator it) {
        Device& d = *it->second;
        if (d.readPending) {
            // Cancel the outstanding read and wait until the system has let
            // go of its buffer.
            CancelIoEx(d.handle, &d.readOverlapped);
            DWORD ignored = 0;
            // The last argument makes the call wait. Without it the buffer and the OVERLAPPED
            // could be freed while the system still writes to them. The result does not matter: if
            // the read finished just before the cancel, the wait returns at once.
            GetOverlappedResult(d.handle, &d.readOverlapped, &ignored, TRUE);
            d.readPending = false;
        }
        CloseHandle(d.readEvent);
        CloseHandle(d.writeEvent);
        // The result is kept in a variable because d refers into the entry that the next line
        // destroys. It speaks for the device handle alone, not for the two events.
        const bool ok = CloseHandle(d.handle) != 0;
        devices.erase(it);
        return ok;
    }
};

// If the allocation fails impl is null and the object still exists. Loaded then says false, and
// the methods test impl before they use it.
Win32HidPlatform::Win32HidPlatform() : impl(new (std::nothrow) Impl) {}

Win32HidPlatform::~Win32HidPlatform() = default;

bool Win32HidPlatform::Loaded() const { return impl && impl->loaded; }

// ---- Enumeration ----------------------------------------------------------

hidp::InterfaceSet Win32HidPlatform::OpenInterfaceSet() {
    if (!Loaded()) return hidp::InterfaceSet::None;
    // The flags ask for device interfaces of the HID class that are present now. The set is a
    // snapshot, so a device plugged in later appears only in a new set.
    const HDEVINFO set =
        impl->getClassDevs(&impl->hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    // The documented failure value is INVALID_HANDLE_VALUE. Null is refused as well because Set
    // uses it to mean "not found".
    if (set == INVALID_HANDLE_VALUE || set == nullptr) return hidp::InterfaceSet::None;
    impl->sets.insert(Key(set));
    return static_cast<hidp::InterfaceSet>(Key(set));
}

// On failure errorCode holds the system's error, and the caller needs it to tell the normal end of
// the list, ERROR_NO_MORE_ITEMS, from a real fault. On success errorCode is left as it was.
bool Win32HidPlatform::EnumInterface(hidp::InterfaceSet set, std::uint32_t index,
                                     hidp::InterfaceRef& ref, std::uint32_t& errorCode) {
    static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) <= sizeof ref.storage,
                  "interface record fits the reference");
    const HDEVINFO info = impl ? impl->Set(set) : nullptr;
    if (info == nullptr) {
        errorCode = ERROR_INVALID_HANDLE;
        return false;
    }
    SP_DEVICE_INTERFACE_DATA data{};
    // The call checks this size to know the structure's layout and fails if it is not set.
    data.cbSize = sizeof data;
    if (!impl->enumDeviceInterfaces(info, nullptr, &impl->hidGuid, index, &data)) {
        errorCode = GetLastError();
        return false;
    }
    ref = hidp::InterfaceRef{};
    // The record travels in the reference as plain bytes, so the seam needs no Windows type. The
    // detail calls copy it back into a properly aligned structure. It has meaning only together
    // with the set it came from, while that set is open.
    std::memcpy(ref.storage.data(), &data, sizeof data);
    return true;
}

bool Win32HidPlatform::GetInterfaceDetailSize(hidp::InterfaceSet set,
                                              const hidp::InterfaceRef& ref,
                                              std::uint32_t& size) {
    const HDEVINFO info = impl ? impl->Set(set) : nullptr;
    if (info == nullptr) return false;
    SP_DEVICE_INTERFACE_DATA data;
    std::memcpy(&data, ref.storage.data(), sizeof data);
    // Stays 0 if the call reports no size, and the test below then turns that into a failure.
    DWORD required = 0;
    // Without a buffer the call fails with ERROR_INSUFFICIENT_BUFFER and
    // tells the size.
    if (!impl->getInterfaceDetail(info, &data, nullptr, 0, &required, nullptr) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return false;
    // Callers allocate exactly this many bytes, so anything smaller than the fixed part is
    // refused; GetInterfaceDetail writes its size field into that part.
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return false;
    size = required;
    return true;
}

bool Win32HidPlatform::GetInterfaceDetail(hidp::InterfaceSet set, const hidp::InterfaceRef& ref,
                                          void* record, std::uint32_t size,
                                          std::uint32_t& pathOffset) {
    const HDEVINFO info = impl ? impl->Set(set) : nullptr;
    // The size is tested before the record is touched, since the size field is written into the
    // caller's buffer ahead of the system call.
    if (info == nullptr || record == nullptr || size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
        return false;
    SP_DEVICE_INTERFACE_DATA data;
    std::memcpy(&data, ref.storage.data(), sizeof data);
    auto* detail = static_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(record);
    // The size field holds the fixed part's size (5 in 32-bit, 8 in 64-bit
    // processes), not the buffer's.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!impl->getInterfaceDetail(info, &data, detail, size, nullptr, nullptr)) return false;
    // The path lies inside the record, right after the 4-byte size field, so the offset is 4. That
    // is not sizeof the record, which also counts the first path character and any padding.
    pathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    return true;
}

void Win32HidPlatform::CloseInterfaceSet(hidp::InterfaceSet set) {
    const HDEVINFO info = impl ? impl->Set(set) : nullptr;
    if (info == nullptr) return;
    impl->destroyDeviceInfoList(info);
    // The handle is already destroyed here and only its numeric value is used, to find the entry.
    // Once it is erased, a second close of the same set does nothing.
    impl->sets.erase(Key(info));
}

// ---- Devices --------------------------------------------------------------

hidp::DeviceHandle Win32HidPlatform::Open(const char* path, bool readAccess, bool writeAccess,
                                          bool exclusive) {
    if (!Loaded() || path == nullptr) return hidp::DeviceHandle::Invalid;
    // With both flags false the access is 0. Such a handle can still answer queries for
    // attributes, strings and the descriptor, but cannot read or write reports.
    const DWORD access = (readAccess ? GENERIC_READ : 0) | (writeAccess ? GENERIC_WRITE : 0);
    const DWORD share = exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    // The overlapped flag is what lets Read and Write give up after a time limit. It also obliges
    // each ReadFile and WriteFile on this handle to pass an OVERLAPPED.
    const HANDLE handle =
        CreateFileA(path, access, share, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return hidp::DeviceHandle::Invalid;

    std::unique_ptr<Impl::Device> device(new (std::nothrow) Impl::Device);
    if (device) {
        device->handle = handle;
        // Both events are manual-reset and start unsignalled. A completed request therefore stays
        // visible after a wait has seen it, until the event is reset for the next one. Reads and
        // writes have separate events so that a pending read cannot be mistaken for a finished
        // write.
        device->readEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        device->writeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    // Device has no destructor that closes handles, so whatever was created up to this point is
    // closed by hand. The entry goes into the table only when it is complete.
    if (!device || device->readEvent == nullptr || device->writeEvent == nullptr) {
        if (device && device->readEvent != nullptr) CloseHandle(device->readEvent);
        if (device && device->writeEvent != nullptr) CloseHandle(device->writeEvent);
        CloseHandle(handle);
        return hidp::DeviceHandle::Invalid;
    }
    impl->devices.emplace(Key(handle), std::move(device));
    return static_cast<hidp::DeviceHandle>(Key(handle));
}

bool Win32HidPlatform::Close(hidp::DeviceHandle handle) {
    if (!impl) return false;
    const auto it = impl->devices.find(static_cast<std::uintptr_t>(handle));
    // A handle that was closed before is no longer in the table, so a repeated Close returns false
    // and does not close a handle twice.
    if (it == impl->devices.end()) return false;
    return impl->CloseDevice(it);
}

bool Win32HidPlatform::GetPreparsedData(hidp::DeviceHandle handle, hidp::Preparsed& preparsed) {
    const Impl::Device* device = impl ? impl->Find(handle) : nullptr;
    if (device == nullptr || !impl->loaded) return false;
    hiddll::Preparsed data = nullptr;
    if (!impl->getPreparsedData(device->handle, &data) || data == nullptr) return false;
    // Recording the pointer is what makes it acceptable to the parser calls below and lets the
    // destructor free it if the caller does not. The output is written only on success.
    impl->preparsed.insert(Key(data));
    preparsed = static_cast<hidp::Preparsed>(Key(data));
    return true;
}

bool Win32HidPlatform::FreePreparsedData(hidp::Preparsed preparsed) {
    const hiddll::Preparsed data = impl ? impl->Parsed(preparsed) : nullptr;
    if (data == nullptr) return false;
    // The entry is removed before the memory is released, so the value is refused from now on even
    // if the platform's call reports failure.
    impl->preparsed.erase(Key(data));
    return impl->freePreparsedData(data) != 0;
}

bool Win32HidPlatform::GetAttributes(hidp::DeviceHandle handle, hidp::Attributes& attributes) {
    const Impl::Device* device = impl ? impl->Find(handle) : nullptr;
    if (device == nullptr || !impl->loaded) return false;
    hiddll::Attributes a{};
    // The caller states the record's size, 12 bytes by the layout check in the header, before the
    // platform fills in the rest.
    a.size = sizeof a;
    if (!impl->getAttributes(device->handle, &a)) return false;
    attributes.vendorId = a.vendorId;
    attributes.productId = a.productId;
    attributes.versionNumber = a.versionNumber;
    return true;
}

bool Win32HidPlatform::GetManufacturerString(hidp::DeviceHandle handle, void* buffer,
                                             std::uint32_t sizeBytes) {
    const Impl::Device* device = impl ? impl->Find(handle) : nullptr;
    if (device == nullptr || !impl->loaded || buffer == nullptr) return false;
    // The text arrives as UTF-16 and the size is in bytes, not characters. Callers that want
    // single-byte text must convert it themselves.
    return impl->getManufacturerString(device->handle, buffer, sizeBytes) != 0;
}

bool Win32HidPlatform::GetProductString(hidp::DeviceHandle handle, void* buffer,
                                        std::uint32_t sizeBytes) {
    const Impl::Device* device = impl ? impl->Find(handle) : nullptr;
    if (device == nullptr || !impl->loaded || buffer == nullptr) return false;
    return impl->getProductString(device->handle, buffer, sizeBytes) != 0;
}

// FALSE for a device without a serial string, as for a failed call.
bool Win32HidPlatform::GetSerialNumberString(hidp::DeviceHandle handle, void* buffer,
                                             std::uint32_t sizeBytes) {
    const Impl::Device* device = impl ? impl->Find(handle) : nullptr;
    if (device == nullptr || !impl->loaded || buffer == nullptr) return false;
    return impl->getSerialNumberString(device->handle, buffer, sizeBytes) != 0;
}

// ---- Report parser --------------------------------------------------------

hidp::Status Win32HidPlatform::GetCaps(hidp::Preparsed preparsed, hidp::Caps& caps) {
    const hiddll::Preparsed data = impl ? impl->Parsed(preparsed) : nullptr;
    if (data == nullptr) return hidp::StatusInvalidPreparsedData;
    // Starts as zeros because the record is converted below whatever the status is. After a failed
    // call caps has been overwritten, so the status must be tested before it is used.
    hiddll::Caps c{};
    const hidp::Status status = ToStatus(impl->getCaps(data, &c));
    caps = hiddll::ToSeam(c);
    return status;
}

namespace {

// Fetches capability records in the platform's layout and converts each.
// The platform array is a temporary: the call runs once per open.
template <typename W, typename Ours, typename F>
hidp::Status FetchCaps(F fetch, hiddll::ReportType type, std::uint16_t usagePage,
                       std::uint16_t linkCollection, std::uint16_t usage, Ours* caps,
                       std::uint16_t& length, hiddll::Preparsed data) {
    // A null array turns the call into a query with capacity 0, which keeps the copy loop from
    // writing through the null pointer.
    if (caps == nullptr) length = 0;
    // One record at least, so the platform never sees a null array.
    std::unique_ptr<W[]> records(new (std::nothrow) W[length > 0 ? length : 1]());
    if (!records) return hidp::StatusInternalError;
    // The platform reads the capacity from count and writes the number of records back, so length
    // must keep the capacity until the copy is done.
    USHORT count = length;
    const hidp::Status status =
        ToStatus(fetch(type, usagePage, linkCollection, usage, records.get(), &count, data));
    // Limits the copy to what both arrays can hold. With a length of 2 and a reported count of 5,
    // two records are converted and the caller gets 5 back in length, so callers must bound their
    // loops by their own capacity.
    const std::uint16_t delivered = count < length ? count : length;
    // The type of the platform record picks the ToSeam overload, for buttons or for values. The
    // array was zeroed on allocation, so a record the platform did not fill is converted from
    // zeros.
    for (std::uint16_t i = 0; i < delivered; ++i) caps[i] = hiddll::ToSeam(records[i]);
    length = count;
    return status;
}

}  // namespace

hidp::Status Win32HidPlatform::GetSpecificButtonCaps(hidp::ReportType type,
                                                     std::uint16_t usagePage,
                                                     std::uint16_t linkCollection,
                                                     std::uint16_t usage, hidp::ButtonCaps* caps,
                                                     std::uint16_t& length,
                                                     hidp::Preparsed preparsed) {
    const hiddll::Preparsed data = impl ? impl->Parsed(preparsed) : nullptr;
    if (data == nullptr) return hidp::StatusInvalidPreparsedData;
    // The platform's record type must be named because it appears only as the pointee in the
    // function pointer's type and is not deduced; the other template arguments are.
    return FetchCaps<hiddll::ButtonCaps>(impl->getSpecificButtonCaps, ToPlatform(type), usagePage,
                                         linkCollection, usage, caps, length, data);
}

hidp::Status Win32HidPlatform::GetSpecificValueCaps(hidp::ReportType type,
                                                    std::uint16_t usagePage,
                                                    std::uint16_t linkCollection,
                                                    std::uint16_t usage, hidp::ValueCaps* caps,
                                                    std::uint16_t& length,
                                                    hidp::Preparsed preparsed) {
    const hiddll::Preparsed data = impl ? impl->Parsed(preparsed) : nullptr;
    if (data == nullptr) return hidp::StatusInvalidPreparsedData;
    return FetchCaps<hiddll::ValueCaps>(impl->getSpecificValueCaps, ToPlatform(type), usagePage,
                                        linkCollection, usage, caps, length, data);
}

// Gives the largest number of usages one report of this type can return for the page, which is the
// list size GetUsages needs. Unknown preparsed data gives 0, and there is no status to tell this
// from a page without buttons.
std::uint32_t Win32HidPlatform::MaxUsageListLength(hidp::ReportType type,
                                                   std::uint16_t usagePage,
                                                   hidp::Preparsed preparsed) {
    const hiddll::Preparsed data = impl ? impl->Parsed(preparsed) : nullptr;
    if (data == nullptr) return 0;
    return impl->maxUsageListLength(ToPlatform(type), usagePage, data);
}

hidp::Status Win32HidPlatform::GetUsages(hidp::ReportType type, std::uint16_t usagePage,
                                         std::uint16_t linkCollection, std::uint16_t* usageList,
                                         std::uint32_t& usageLength, hidp::Preparsed preparsed,
                                         const std::uint8_t* report,
                                         std::uint32_t reportLength) {
    const hiddll::Preparsed data = impl ? impl->Parsed(preparsed) : nullptr;
    if (data == nullptr) return hidp::StatusInvalidPreparsedData;
    // A null list is accepted only with a length of 0, when there is nothing to write to.
    if (report == nullptr || (usageList == nullptr && usageLength > 0)) return hidp::StatusNull;
    ULONG length = usageLength;
    const hidp::Status status =
        ToStatus(impl->getUsages(ToPlatform(type), usagePage, linkCollection, usageList, &length,
                                 data, ReportBytes(report), reportLength));
    // On entry the length is the capacity of the list, on return it is the platform's count. It is
    // copied back for every status, because with a list that is too small it tells the caller how
    // many are needed.
    usageLength = length;
    return status;
}

hidp::Status Win32HidPlatform::GetUsageValue(hidp::ReportType type, std::uint16_t usagePage,
                                             std::uint16_t linkCollection, std::uint16_t usage,
                                             std::uint32_t& value, hidp::Preparsed preparsed,
                                             const std::uint8_t* report,
                                             std::uint32_t reportLength) {
    const hiddll::Preparsed data = impl ? impl->Parsed(preparsed) : nullptr;
    if (data == nullptr) return hidp::StatusInvalidPreparsedData;
    if (report == nullptr) return hidp::StatusNull;
    // The value is the raw field without sign extension: an 8-bit field holding FF reads as 255
    // and not as -1. Starting at 0 gives the caller a defined value after a failed call too, so
    // the status has to be tested.
    ULONG v = 0;
    const hidp::Status status =
        ToStatus(impl->getUsageValue(ToPlatform(type), usagePage, linkCollection, usage, &v, data,
                                     ReportBytes(report), reportLength));
    value = v;
    return status;
}

hidp::Status Win32HidPlatform::GetScaledUsageValue(hidp::ReportType type,
                                                   std::uint16_t usagePage,
                                                   std::uint16_t linkCollection,
                                                   std::uint16_t usage, std::int32_t& value,
                                                   hidp::Preparsed preparsed,
                                                   const std::uint8_t* report,
                                                   std::uint32_t reportLength) {
    const hiddll::Preparsed data = impl ? impl->Parsed(preparsed) : nullptr;
    if (data == nullptr) return hidp::StatusInvalidPreparsedData;
    if (report == nullptr) return hidp::StatusNull;
    // Signed, unlike the raw value: the platform extends the sign of the field and scales it from
    // the logical to the physical range of its capability record.
    LONG v = 0;
    const hidp::Status status =
        ToStatus(impl->getScaledUsageValue(ToPlatform(type), usagePage, linkCollection, usage,
                                           &v, data, ReportBytes(report), reportLength));
    value = v;
    return status;
}

hidp::Status Win32HidPlatform::SetUsages(hidp::ReportType type, std::uint16_t usagePage,
                                         std::uint16_t linkCollection, std::uint16_t* usageList,
                                         std::uint32_t& usageLength, hidp::Preparsed preparsed,
                                         std::uint8_t* report, std::uint32_t reportLength) {
    const hiddll::Preparsed data = impl ? impl->Parsed(preparsed) : nullptr;
    if (data == nullptr) return hidp::StatusInvalidPreparsedData;
    // The same rule as in GetUsages, but here the list is input: its usages are switched on in the
    // caller's report, which is changed in place.
    if (report == nullptr || (usageList == nullptr && usageLength > 0)) return hidp::StatusNull;
    ULONG length = usageLength;
    const hidp::Status status =
        ToStatus(impl->setUsages(ToPlatform(type), usagePage, linkCollection, usageList, &length,
                                 data, reinterpret_cast<PCHAR>(report), reportLength));
    // The platform puts the number of usages it processed here, so after an error the caller can
    // see how far the list got. A caller that reuses the variable must set it again.
    usageLength = length;
    return status;
}

// Writes one raw value into the caller's report in place. The report must be as long as the
// device's report length for this type, and Write sends it as a separate step.
hidp::Status Win32HidPlatform::SetUsageValue(hidp::ReportType type, std::uint16_t usagePage,
                                             std::uint16_t linkCollection, std::uint16_t usage,
                                             std::uint32_t value, hidp::Preparsed preparsed,
                                             std::uint8_t* report, std::uint32_t reportLength) {
    const hiddll::Preparsed data = impl ? impl->Parsed(preparsed) : nullptr;
    if (data == nullptr) return hidp::StatusInvalidPreparsedData;
    if (report == nullptr) return hidp::StatusNull;
    return ToStatus(impl->setUsageValue(ToPlatform(type), usagePage, linkCollection, usage, value,
                                        data, reinterpret_cast<PCHAR>(report), reportLength));
}

// ---- Transfer -------------------------------------------------------------

hidp::ReadResult Win32HidPlatform::Read(hidp::DeviceHandle handle, std::uint8_t* buffer,
                                        std::uint32_t length, std::uint32_t& bytesRead,
                                        std::uint32_t timeoutMs) {
    // Set first, so each early return and a timeout report 0 bytes. One call either starts a read
    // or takes up the one left by an earlier timeout, waits up to timeoutMs, and copies the result
    // out once it is complete. A report that arrives between two calls is thus picked up by the
    // second.
    bytesRead = 0;
    Impl::Device* d = impl ? impl->Find(handle) : nullptr;
    if (d == nullptr || buffer == nullptr || length == 0) return hidp::ReadResult::Failed;

    // At most one read is outstanding per device. While one is pending, the buffer must keep its
    // size and address, so any change of length has to wait until that read is done.
    if (!d->readPending) {
        // The read goes into our own buffer, which outlives a timed-out call;
        // it is allocated once per handle and report length.
        if (d->readBufferSize != length) {
            d->readBuffer.reset(new (std::nothrow) std::uint8_t[length]);
            // Kept at 0 when the allocation failed, so the next call tries again and does not rely
            // on a buffer that is not there.
            d->readBufferSize = d->readBuffer ? length : 0;
            if (!d->readBuffer) return hidp::ReadResult::Failed;
        }
        // ReadFile itself resets the event as the read begins.
        d->readOverlapped = OVERLAPPED{};
        // Must follow the line above, which clears the whole record, the event included.
        d->readOverlapped.hEvent = d->readEvent;
        // A read that completes at once and one that is queued take the same path from here; any
        // other error means that no request exists and nothing has to be cancelled.
        if (!ReadFile(d->handle, d->readBuffer.get(), length, nullptr, &d->readOverlapped) &&
            GetLastError() != ERROR_IO_PENDING)
            return hidp::ReadResult::Failed;
        d->readPending = true;
    }

    // A read that has completed shows it in its OVERLAPPED, so a look that
    // may not wait, and a wait for a read already done, cost no call into
    // the system (under Wine a wineserver round trip each).
    const DWORD wait = HasOverlappedIoCompleted(&d->readOverlapped) ? WAIT_OBJECT_0
                       : timeoutMs == 0 ? WAIT_TIMEOUT
                                        : WaitForSingleObject(d->readEvent, timeoutMs);
    if (wait == WAIT_TIMEOUT) return hidp::ReadResult::TimedOut;  // the read stays pending
    DWORD transferred = 0;
    const BOOL ok = wait == WAIT_OBJECT_0 &&
                    GetOverlappedResult(d->handle, &d->readOverlapped, &transferred, FALSE);
    // The wait itself failed, so the state of the read is unknown. It is cancelled and waited for,
    // because the buffer may be reused or freed as soon as readPending is cleared.
    if (wait != WAIT_OBJECT_0) {
        CancelIoEx(d->handle, &d->readOverlapped);
        GetOverlappedResult(d->handle, &d->readOverlapped, &transferred, TRUE);
    }
    // Cleared for a failed read as well as a good one, so the next call issues a new request and
    // does not collect the same result again.
    d->readPending = false;
    if (!ok) return hidp::ReadResult::Failed;

    // The read may have been started by a call with another length. If it was begun with 64 bytes
    // and this call passes 8, then 8 are copied and the other 56 are dropped; begun with 8 and
    // collected with 64, bytesRead is at most 8.
    const std::uint32_t copied = transferred < length ? transferred : length;
    const std::uint32_t available = copied < d->readBufferSize ? copied : d->readBufferSize;
    std::memcpy(buffer, d->readBuffer.get(), available);
    bytesRead = available;
    return hidp::ReadResult::Ok;
}

bool Win32HidPlatform::Write(hidp::DeviceHandle handle, const std::uint8_t* buffer,
                             std::uint32_t length, std::uint32_t& bytesWritten) {
    bytesWritten = 0;
    Impl::Device* d = impl ? impl->Find(handle) : nullptr;
    if (d == nullptr || buffer == nullptr) return false;

    // This record is on the stack and the system writes the caller's buffer out directly, so once
    // WriteFile has accepted the request no return may happen while it is outstanding.
    OVERLAPPED overlapped{};
    // The event is manual-reset and still signalled from the previous write; it has to be
    // unsignalled before it can announce this one.
    ResetEvent(d->writeEvent);
    overlapped.hEvent = d->writeEvent;
    if (!WriteFile(d->handle, buffer, length, nullptr, &overlapped) &&
        GetLastError() != ERROR_IO_PENDING)
        return false;
    DWORD transferred = 0;
    // Covers a timeout and a failed wait alike; both end in the cancel below.
    if (WaitForSingleObject(d->writeEvent, kWriteWaitMs) != WAIT_OBJECT_0) {
        // The device did not take the report: cancel, and wait until the
        // system no longer uses the caller's buffer.
        CancelIoEx(d->handle, &overlapped);
        // The outcome is ignored: even if the write completed just before the cancel, the caller
        // gets false and 0 bytes.
        GetOverlappedResult(d->handle, &overlapped, &transferred, TRUE);
        return false;
    }
    // The event only says that the write has ended, not that it succeeded; an unplugged device,
    // for example, shows up here as a failure.
    if (!GetOverlappedResult(d->handle, &overlapped, &transferred, FALSE)) return false;
    bytesWritten = transferred;
    return true;
}
