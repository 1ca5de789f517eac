// The platform's capability records (hid.dll's layout, hid_dll.h) in the
// seam's types.  Written once for the backend and for the virtual HID
// driver's tool, which sets the platform's parser beside ours.
#pragma once

#include "hid/hidp_types.h"
#include "hid/win32/hid_dll.h"

namespace hiddll {

inline hidp::Caps ToSeam(const Caps& c) {
    hidp::Caps caps;
    caps.usage = c.usage;
    caps.usagePage = c.usagePage;
    caps.inputReportByteLength = c.inputReportByteLength;
    caps.outputReportByteLength = c.outputReportByteLength;
    caps.featureReportByteLength = c.featureReportByteLength;
    caps.numberLinkCollectionNodes = c.numberLinkCollectionNodes;
    caps.numberInputButtonCaps = c.numberInputButtonCaps;
    caps.numberInputValueCaps = c.numberInputValueCaps;
    caps.numberInputDataIndices = c.numberInputDataIndices;
    caps.numberOutputButtonCaps = c.numberOutputButtonCaps;
    caps.numberOutputValueCaps = c.numberOutputValueCaps;
    caps.numberOutputDataIndices = c.numberOutputDataIndices;
    caps.numberFeatureButtonCaps = c.numberFeatureButtonCaps;
    caps.numberFeatureValueCaps = c.numberFeatureValueCaps;
    caps.numberFeatureDataIndices = c.numberFeatureDataIndices;
    return caps;
}

namespace detail {

inline void CopyRange(const CapsRange& range, BOOLEAN isRange, hidp::CapsCommon& out) {
    out.usageMin = range.usageMin;
    out.stringMin = range.stringMin;
    out.designatorMin = range.designatorMin;
    out.dataIndexMin = range.dataIndexMin;
    // A record that is not a range names one usage: its "max" slots are
    // reserved, and ours repeat the single values.
    out.usageMax = isRange ? range.usageMax : range.usageMin;
    out.stringMax = isRange ? range.stringMax : range.stringMin;
    out.designatorMax = isRange ? range.designatorMax : range.designatorMin;
    out.dataIndexMax = isRange ? range.dataIndexMax : range.dataIndexMin;
}

template <typename W>
void CopyHeader(const W& in, hidp::CapsCommon& out) {
    out.usagePage = in.usagePage;
    out.reportId = in.reportId;
    out.isAlias = in.isAlias != 0;
    out.bitField = in.bitField;
    out.linkCollection = in.linkCollection;
    out.linkUsage = in.linkUsage;
    out.linkUsagePage = in.linkUsagePage;
    out.isRange = in.isRange != 0;
    out.isStringRange = in.isStringRange != 0;
    out.isDesignatorRange = in.isDesignatorRange != 0;
    out.isAbsolute = in.isAbsolute != 0;
    out.reportCount = in.reportCount;
    CopyRange(in.range, in.isRange, out);
}

}  // namespace detail

inline hidp::ButtonCaps ToSeam(const ButtonCaps& in) {
    hidp::ButtonCaps out;
    detail::CopyHeader(in, out);
    return out;
}

inline hidp::ValueCaps ToSeam(const ValueCaps& in) {
    hidp::ValueCaps out;
    detail::CopyHeader(in, out);
    out.hasNull = in.hasNull != 0;
    out.bitSize = in.bitSize;
    out.unitsExp = in.unitsExp;
    out.units = in.units;
    out.logicalMin = in.logicalMin;
    out.logicalMax = in.logicalMax;
    out.physicalMin = in.physicalMin;
    out.physicalMax = in.physicalMax;
    return out;
}

}  // namespace hiddll
