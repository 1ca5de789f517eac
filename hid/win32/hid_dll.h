// The records and functions of hid.dll and setupapi.dll as this backend calls
// them.  Both libraries are loaded at run time from the system directory, so
// only the function types are needed here, never an import library.  The
// records follow the current SDK layout (HIDP_BUTTON_CAPS carries its
// ReportCount), which toolchain headers do not all agree on.
#pragma once

// CancelIoEx and the LOAD_LIBRARY_SEARCH_* flags: Windows 7 and later.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <setupapi.h>

#include <cstddef>

namespace hiddll {

using NtStatus = LONG;
using Usage = USHORT;
struct PreparsedData;  // opaque
using Preparsed = PreparsedData*;

struct Attributes {
    ULONG size;
    USHORT vendorId;
    USHORT productId;
    USHORT versionNumber;
};

struct Caps {
    Usage usage;
    Usage usagePage;
    USHORT inputReportByteLength;
    USHORT outputReportByteLength;
    USHORT featureReportByteLength;
    USHORT reserved[17];
    USHORT numberLinkCollectionNodes;
    USHORT numberInputButtonCaps;
    USHORT numberInputValueCaps;
    USHORT numberInputDataIndices;
    USHORT numberOutputButtonCaps;
    USHORT numberOutputValueCaps;
    USHORT numberOutputDataIndices;
    USHORT numberFeatureButtonCaps;
    USHORT numberFeatureValueCaps;
    USHORT numberFeatureDataIndices;
};

// The range / not-range union of both capability records, as one set of
// fields: for a record that is not a range the platform fills the "min"
// slot and leaves the "max" slot reserved.
struct CapsRange {
    Usage usageMin, usageMax;
    USHORT stringMin, stringMax;
    USHORT designatorMin, designatorMax;
    USHORT dataIndexMin, dataIndexMax;
};

struct ButtonCaps {
    Usage usagePage;
    UCHAR reportId;
    BOOLEAN isAlias;
    USHORT bitField;
    USHORT linkCollection;
    Usage linkUsage;
    Usage linkUsagePage;
    BOOLEAN isRange;
    BOOLEAN isStringRange;
    BOOLEAN isDesignatorRange;
    BOOLEAN isAbsolute;
    USHORT reportCount;
    USHORT reserved2;
    ULONG reserved[9];
    CapsRange range;
};

struct ValueCaps {
    Usage usagePage;
    UCHAR reportId;
    BOOLEAN isAlias;
    USHORT bitField;
    USHORT linkCollection;
    Usage linkUsage;
    Usage linkUsagePage;
    BOOLEAN isRange;
    BOOLEAN isStringRange;
    BOOLEAN isDesignatorRange;
    BOOLEAN isAbsolute;
    BOOLEAN hasNull;
    UCHAR reserved;
    USHORT bitSize;
    USHORT reportCount;
    USHORT reserved2[5];
    ULONG unitsExp;
    ULONG units;
    LONG logicalMin, logicalMax;
    LONG physicalMin, physicalMax;
    CapsRange range;
};

static_assert(sizeof(Caps) == 64, "HIDP_CAPS layout");
static_assert(sizeof(ButtonCaps) == 72, "HIDP_BUTTON_CAPS layout");
static_assert(sizeof(ValueCaps) == 72, "HIDP_VALUE_CAPS layout");
static_assert(offsetof(ValueCaps, range) == 56, "HIDP_VALUE_CAPS layout");
static_assert(sizeof(Attributes) == 12, "HIDD_ATTRIBUTES layout");

// HIDP_REPORT_TYPE is an enum, passed as an int.
using ReportType = int;

// hid.dll
using HidD_GetHidGuid_t = void(WINAPI*)(GUID*);
using HidD_GetPreparsedData_t = BOOLEAN(WINAPI*)(HANDLE, Preparsed*);
using HidD_FreePreparsedData_t = BOOLEAN(WINAPI*)(Preparsed);
using HidD_GetAttributes_t = BOOLEAN(WINAPI*)(HANDLE, Attributes*);
using HidD_GetString_t = BOOLEAN(WINAPI*)(HANDLE, PVOID, ULONG);
using HidP_GetCaps_t = NtStatus(WINAPI*)(Preparsed, Caps*);
using HidP_GetSpecificButtonCaps_t = NtStatus(WINAPI*)(ReportType, Usage, USHORT, Usage,
                                                       ButtonCaps*, PUSHORT, Preparsed);
using HidP_GetSpecificValueCaps_t = NtStatus(WINAPI*)(ReportType, Usage, USHORT, Usage,
                                                      ValueCaps*, PUSHORT, Preparsed);
using HidP_MaxUsageListLength_t = ULONG(WINAPI*)(ReportType, Usage, Preparsed);
using HidP_Usages_t = NtStatus(WINAPI*)(ReportType, Usage, USHORT, Usage*, PULONG, Preparsed,
                                        PCHAR, ULONG);
using HidP_GetUsageValue_t = NtStatus(WINAPI*)(ReportType, Usage, USHORT, Usage, PULONG,
                                               Preparsed, PCHAR, ULONG);
using HidP_GetScaledUsageValue_t = NtStatus(WINAPI*)(ReportType, Usage, USHORT, Usage, PLONG,
                                                     Preparsed, PCHAR, ULONG);
using HidP_SetUsageValue_t = NtStatus(WINAPI*)(ReportType, Usage, USHORT, Usage, ULONG,
                                               Preparsed, PCHAR, ULONG);

// setupapi.dll
using SetupDiGetClassDevsA_t = HDEVINFO(WINAPI*)(const GUID*, PCSTR, HWND, DWORD);
using SetupDiEnumDeviceInterfaces_t = BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, const GUID*,
                                                    DWORD, PSP_DEVICE_INTERFACE_DATA);
using SetupDiGetDeviceInterfaceDetailA_t = BOOL(WINAPI*)(HDEVINFO, PSP_DEVICE_INTERFACE_DATA,
                                                         PSP_DEVICE_INTERFACE_DETAIL_DATA_A,
                                                         DWORD, PDWORD, PSP_DEVINFO_DATA);
using SetupDiDestroyDeviceInfoList_t = BOOL(WINAPI*)(HDEVINFO);

}  // namespace hiddll
