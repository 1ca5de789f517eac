// The records and status codes of the HID class interface, as the program and
// every HID backend exchange them.  The fields follow the platform's HIDP_CAPS,
// HIDP_BUTTON_CAPS, HIDP_VALUE_CAPS and HIDD_ATTRIBUTES; a backend over the
// real platform copies them field by field.
#pragma once

#include <cstdint>

namespace hidp {

// NTSTATUS values of the report parser.  SUCCESS is not zero: compare with
// the constant.
using Status = std::uint32_t;
inline constexpr Status StatusSuccess = 0x00110000;
inline constexpr Status StatusNull = 0x80110001;
inline constexpr Status StatusInvalidPreparsedData = 0xC0110001;
inline constexpr Status StatusInvalidReportType = 0xC0110002;
inline constexpr Status StatusInvalidReportLength = 0xC0110003;
inline constexpr Status StatusUsageNotFound = 0xC0110004;
inline constexpr Status StatusValueOutOfRange = 0xC0110005;
inline constexpr Status StatusBadLogPhyValues = 0xC0110006;
inline constexpr Status StatusBufferTooSmall = 0xC0110007;
inline constexpr Status StatusInternalError = 0xC0110008;
inline constexpr Status StatusI8242TransUnknown = 0xC0110009;
inline constexpr Status StatusIncompatibleReportId = 0xC011000A;
inline constexpr Status StatusNotValueArray = 0xC011000B;
inline constexpr Status StatusIsValueArray = 0xC011000C;
inline constexpr Status StatusDataIndexNotFound = 0xC011000D;
inline constexpr Status StatusDataIndexOutOfRange = 0xC011000E;
inline constexpr Status StatusButtonNotPressed = 0xC011000F;
inline constexpr Status StatusReportDoesNotExist = 0xC0110010;
inline constexpr Status StatusNotImplemented = 0xC0110020;

enum class ReportType : int { Input = 0, Output = 1, Feature = 2 };

struct Caps {
    std::uint16_t usage = 0;
    std::uint16_t usagePage = 0;
    std::uint16_t inputReportByteLength = 0;
    std::uint16_t outputReportByteLength = 0;
    std::uint16_t featureReportByteLength = 0;
    std::uint16_t numberLinkCollectionNodes = 0;
    std::uint16_t numberInputButtonCaps = 0;
    std::uint16_t numberInputValueCaps = 0;
    std::uint16_t numberInputDataIndices = 0;
    std::uint16_t numberOutputButtonCaps = 0;
    std::uint16_t numberOutputValueCaps = 0;
    std::uint16_t numberOutputDataIndices = 0;
    std::uint16_t numberFeatureButtonCaps = 0;
    std::uint16_t numberFeatureValueCaps = 0;
    std::uint16_t numberFeatureDataIndices = 0;
};

// The fields shared by button and value capability records.  For a record
// that is not a range, usageMin = usageMax = the usage and likewise for the
// string, designator and data indexes (the platform overlays them the same
// way).
struct CapsCommon {
    std::uint16_t usagePage = 0;
    std::uint8_t reportId = 0;
    bool isAlias = false;
    std::uint16_t bitField = 0;
    std::uint16_t linkCollection = 0;
    std::uint16_t linkUsage = 0;
    std::uint16_t linkUsagePage = 0;
    bool isRange = false;
    bool isStringRange = false;
    bool isDesignatorRange = false;
    bool isAbsolute = false;
    std::uint16_t reportCount = 0;
    std::uint16_t usageMin = 0, usageMax = 0;
    std::uint16_t stringMin = 0, stringMax = 0;
    std::uint16_t designatorMin = 0, designatorMax = 0;
    std::uint16_t dataIndexMin = 0, dataIndexMax = 0;

    std::uint16_t Usage() const { return usageMin; }
    std::uint16_t DataIndex() const { return dataIndexMin; }
};

struct ButtonCaps : CapsCommon {};

struct ValueCaps : CapsCommon {
    bool hasNull = false;
    std::uint16_t bitSize = 0;
    std::uint32_t unitsExp = 0;
    std::uint32_t units = 0;
    std::int32_t logicalMin = 0, logicalMax = 0;
    std::int32_t physicalMin = 0, physicalMax = 0;
};

struct Attributes {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t versionNumber = 0;
};

}  // namespace hidp
