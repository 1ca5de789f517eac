// The HID minidriver interface of the class driver (hidclass.sys): the
// registration record, the per-device extension hidclass keeps for us, the
// records the minidriver requests carry, and the request codes.
//
// The toolchain's ddk headers have no hidport.h, and the internal request
// codes in its ddk/hidclass.h are not the ones hidclass sends, so the
// interface is written out here.  Include after ddk/wdm.h.
#pragma once

namespace vhid {

// ---- Registration -------------------------------------------------------------

inline constexpr ULONG HidRevision = 1;

struct MinidriverRegistration {
    ULONG revision;
    PDRIVER_OBJECT driverObject;
    PUNICODE_STRING registryPath;
    ULONG deviceExtensionSize;  // our part of each device's extension
    BOOLEAN devicesArePolled;   // false: the device sends reports when it has them
    UCHAR reserved[3];
};

// The extension hidclass puts in each functional device object it creates.
struct HidDeviceExtension {
    PDEVICE_OBJECT physicalDeviceObject;
    PDEVICE_OBJECT nextDeviceObject;  // where PnP and power requests go down
    PVOID miniDeviceExtension;        // deviceExtensionSize bytes, ours
};

// ---- Records the requests carry --------------------------------------------

struct HidDeviceAttributes {
    ULONG size;
    USHORT vendorId;
    USHORT productId;
    USHORT versionNumber;
    USHORT reserved[11];
};

#pragma pack(push, 1)
// The class descriptor of a USB HID interface (type 0x21) with one report
// descriptor (type 0x22).
struct HidDescriptor {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT bcdHID;
    UCHAR bCountry;
    UCHAR bNumDescriptors;
    UCHAR bReportType;
    USHORT wReportLength;
};
#pragma pack(pop)
static_assert(sizeof(HidDescriptor) == 9, "the USB HID descriptor is 9 bytes");

inline constexpr UCHAR HidDescriptorType = 0x21;
inline constexpr UCHAR ReportDescriptorType = 0x22;

// Output, feature and get-input-report requests: where the report is.
struct HidXferPacket {
    PUCHAR reportBuffer;
    ULONG reportBufferLength;
    UCHAR reportId;
};

// String IDs of the get-string request (low 16 bits of the request's value;
// the language ID is in the high 16 bits).  Windows asks 14, 15, 16; Wine 8
// asks the USB string indexes 1, 2, 3.
inline constexpr ULONG StringManufacturer = 14;
inline constexpr ULONG StringProduct = 15;
inline constexpr ULONG StringSerialNumber = 16;

// ---- Request codes (IRP_MJ_INTERNAL_DEVICE_CONTROL) -------------------------

constexpr ULONG ControlCode(ULONG function, ULONG method) {
    return (FILE_DEVICE_KEYBOARD << 16) | (FILE_ANY_ACCESS << 14) | (function << 2) | method;
}

inline constexpr ULONG IoctlGetDeviceDescriptor = ControlCode(0, METHOD_NEITHER);
inline constexpr ULONG IoctlGetReportDescriptor = ControlCode(1, METHOD_NEITHER);
inline constexpr ULONG IoctlReadReport = ControlCode(2, METHOD_NEITHER);
inline constexpr ULONG IoctlWriteReport = ControlCode(3, METHOD_NEITHER);
inline constexpr ULONG IoctlGetString = ControlCode(4, METHOD_NEITHER);
inline constexpr ULONG IoctlActivateDevice = ControlCode(7, METHOD_NEITHER);
inline constexpr ULONG IoctlDeactivateDevice = ControlCode(8, METHOD_NEITHER);
inline constexpr ULONG IoctlGetDeviceAttributes = ControlCode(9, METHOD_NEITHER);
inline constexpr ULONG IoctlGetFeature = ControlCode(100, METHOD_OUT_DIRECT);
inline constexpr ULONG IoctlGetInputReport = ControlCode(104, METHOD_OUT_DIRECT);
inline constexpr ULONG IoctlSetFeature = ControlCode(100, METHOD_IN_DIRECT);
inline constexpr ULONG IoctlSetOutputReport = ControlCode(101, METHOD_IN_DIRECT);

}  // namespace vhid

extern "C" NTSTATUS NTAPI HidRegisterMinidriver(vhid::MinidriverRegistration* registration);
