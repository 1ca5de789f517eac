// Finding, opening and closing the apparatus, and its strings, over the
// virtual bus.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "hid/hid_device.h"
#include "hid/virtual/virtual_hid_bus.h"
#include "hid_test_support.h"

namespace {

using hidtest::Apparatus;
using hidtest::Foreign;
using hidtest::kModel;
using hidtest::UnsupportedProduct;
using hidvirtual::DeviceConfig;
using hidvirtual::DeviceId;
using hidvirtual::VirtualHidBus;

// States what a closed record looks like: no handle, no path, no parsed descriptor, and no buffer
// or table for any of the three report kinds. Tests use it after failed opens as well as after
// closing, because both must end in the same state.
void ExpectClosed(const HidDeviceInfo& record) {
    EXPECT_FALSE(record.IsOpen());
    EXPECT_EQ(record.path, nullptr);
    EXPECT_EQ(record.parsedDescriptor, hidp::Preparsed::None);
    for (const HidReportTables* t : {&record.input, &record.output, &record.feature}) {
        EXPECT_EQ(t->buffer, nullptr);
        EXPECT_EQ(t->items, nullptr);
        EXPECT_EQ(t->itemCount, 0u);
        EXPECT_EQ(t->buttonCaps, nullptr);
        EXPECT_EQ(t->valueCaps, nullptr);
    }
}

// ---- FindDevice over different buses ------------------------------------

struct BusCase {
    // Also becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<DeviceConfig> devices;
    // The result of FindDevice says whether one was found and does not count the bus: with two
    // apparatuses plugged in it is still 1.
    std::uint32_t expectedCount;
    int expectedIndex;  // which device ends up open read-write; -1: none
};

// GoogleTest finds this function by its name and prints the case with it, instead of dumping the
// bytes of the struct.
void PrintTo(const BusCase& c, std::ostream* os) { *os << c.name; }

class FindDeviceTest : public ::testing::TestWithParam<BusCase> {};

// The log of the bus shows what the walk did to each device. Those before the match are probed and
// let go, the match is probed and then opened again for use, and the rest are left alone.
TEST_P(FindDeviceTest, FindsTheFirstApparatusAndNeverOpensTheDevicesAfterIt) {
    const BusCase& c = GetParam();
    VirtualHidBus bus;
    std::vector<DeviceId> ids;
    // The walk follows the order of plugging, so the index of a case is also the position in the
    // walk.
    for (const DeviceConfig& d : c.devices) ids.push_back(bus.Plug(d));

    CHidDevice hid(bus);
    EXPECT_EQ(hid.FindDevice(), c.expectedCount);
    // The list of interfaces is needed only during the walk and must be closed whether or not
    // something was found.
    EXPECT_EQ(bus.OpenInterfaceSetCount(), 0u);

    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE("device " + std::to_string(i));
        const int found = c.expectedIndex;
        if (found < 0 || int(i) < found) {
            // Probed once without access rights and released.
            ASSERT_EQ(bus.OpensOf(ids[i]), 1u);
        } else if (int(i) == found) {
            // One open is the probe without access rights, the other the final one for reading and
            // writing.
            ASSERT_EQ(bus.OpensOf(ids[i]), 2u);
        } else {
            EXPECT_EQ(bus.OpensOf(ids[i]), 0u);
        }
    }
    for (const hidvirtual::OpenEvent& e : bus.Opens()) {
        // Only the very last open may carry access rights, and only on the device found. Testing
        // the index first keeps ids from being read at -1. The entry is recognised by its address,
        // so Opens() has to return the same stored list on each call.
        const bool readWrite = c.expectedIndex >= 0 && e.device == ids[c.expectedIndex] &&
                               &e == &bus.Opens().back();
        EXPECT_EQ(e.readAccess, readWrite);
        EXPECT_EQ(e.writeAccess, readWrite);
        // No open may lock out other programs, neither the probe nor the final one.
        EXPECT_FALSE(e.exclusive);
    }

    if (c.expectedIndex >= 0) {
        ASSERT_TRUE(hid.device.IsOpen());
        EXPECT_STREQ(hid.device.path.get(), bus.PathOf(ids[c.expectedIndex]).c_str());
        EXPECT_TRUE(hid.device.readAccess);
        EXPECT_TRUE(hid.device.writeAccess);
        // The probe's handle and parsed descriptor are already released, so one of each remains,
        // owned by the record.
        EXPECT_EQ(bus.OpenHandleCount(), 1u);
        EXPECT_EQ(bus.LivePreparsedCount(), 1u);
    } else {
        ExpectClosed(hid.device);
        EXPECT_EQ(bus.OpenHandleCount(), 0u);
        EXPECT_EQ(bus.LivePreparsedCount(), 0u);
    }
}

// The cases separate the conditions for a match: vendor, product and report lengths must all fit.
// The last two show the limits, since 61 bytes of input are refused where 62 pass, and 3 bytes of
// output are refused where 4 pass. In both the walk goes on to the next apparatus.
INSTANTIATE_TEST_SUITE_P(
    Buses, FindDeviceTest,
    ::testing::Values(
        BusCase{"Empty", {}, 0, -1},
        BusCase{"OnlyForeign", {Foreign(), Foreign(0x1234, 0x5678)}, 0, -1},
        BusCase{"ApparatusAlone", {Apparatus()}, 1, 0},
        BusCase{"ForeignAroundApparatus",
                {Foreign(), Foreign(0x1234, 0x5678), Apparatus(), Foreign()}, 1, 2},
        BusCase{"TwoApparatuses", {Foreign(), Apparatus(), Apparatus()}, 1, 1},
        BusCase{"ApparatusVendorOtherProduct",
                {Foreign(kModel.vendorId, UnsupportedProduct(kModel.vendorId, kModel.productId)),
                 Foreign(kModel.vendorId, UnsupportedProduct(kModel.vendorId, 0xEA60))},
                0, -1},
        BusCase{"ApparatusProductOtherVendor",
                {Foreign(std::uint16_t(kModel.vendorId + 1), kModel.productId)}, 0, -1},
        // The apparatus's identity on a device with the wrong report shapes.
        BusCase{"ApparatusIdentityForeignReports", {Foreign(kModel.vendorId, kModel.productId)},
                0, -1},
        BusCase{"InputReportTooShort", {Apparatus(61, 65), Apparatus()}, 1, 1},
        BusCase{"OutputReportTooShort", {Apparatus(62, 3), Apparatus(62, 4)}, 1, 1}),
    [](const ::testing::TestParamInfo<BusCase>& info) { return info.param.name; });

// Every model of the table is found, alone and behind a foreign device.
TEST(FindDeviceModels, EverySupportedModelIsFound) {
    for (const devices::Model& model : devices::kSupported) {
        SCOPED_TRACE(model.name);
        VirtualHidBus bus;
        bus.Plug(Foreign());
        // Plugged second, so each model also has to be recognised after a device that does not
        // match.
        const DeviceId id = bus.Plug(hidtest::Apparatus(62, 65, model));
        CHidDevice hid(bus);
        ASSERT_EQ(hid.FindDevice(), 1u);
        EXPECT_STREQ(hid.device.path.get(), bus.PathOf(id).c_str());
        // The product number shows that the record was filled from this model and not merely that
        // some device was opened.
        EXPECT_EQ(hid.device.deviceAttributes.productId, model.productId);
    }
}

// ---- Failures during the walk -------------------------------------------

TEST(FindDeviceFailures, EnumerationErrorGives1236UnlessTheApparatusCameFirst) {
    // The fault index counts bus positions from 0. The apparatus is at 1 and ends the walk, so a
    // fault at 2 is not met and the result stays 1. The last case sends the ordinary end-of-list
    // code at 0: that is no failure, so the result is 0 although an apparatus is plugged in behind
    // it.
    struct Case {
        std::uint32_t faultIndex;
        std::uint32_t errorCode;
        std::uint32_t expected;
    };
    // Bus: foreign, apparatus.
    for (const Case c : {Case{0, 13, deviceEnumerationFailed},
                         Case{1, 1784, deviceEnumerationFailed},
                         Case{2, 13, 1},  // after the apparatus: never reached
                         Case{0, hidp::ErrorNoMoreItems, 0}}) {
        SCOPED_TRACE(c.faultIndex);
        VirtualHidBus bus;
        bus.Plug(Foreign());
        bus.Plug(Apparatus());
        bus.FailEnumerationAt(c.faultIndex, c.errorCode);
        CHidDevice hid(bus);
        EXPECT_EQ(hid.FindDevice(), c.expected);
        EXPECT_EQ(hid.device.IsOpen(), c.expected == 1);
        // The walk has several ways out, by success, by error and by the end of the list, and each
        // must close the interface set.
        EXPECT_EQ(bus.OpenInterfaceSetCount(), 0u);
    }
}

// Without the set not a single device can be asked, so the result is the error code rather than 0,
// which would claim an empty bus.
TEST(FindDeviceFailures, InterfaceSetUnavailableCountsAsEnumerationError) {
    VirtualHidBus bus;
    bus.Plug(Apparatus());
    bus.FailInterfaceSet(true);
    CHidDevice hid(bus);
    EXPECT_EQ(hid.FindDevice(), deviceEnumerationFailed);
    EXPECT_EQ(bus.Opens().size(), 0u);
}

// The path of a device is fetched in two queries, first its size and then the text. If either
// fails the whole walk stops, unlike a failed probe, which only skips the device. The apparatus
// plugged in behind is therefore not found and not even opened.
TEST(FindDeviceFailures, FailedDetailQueryEndsTheWalkWithZero) {
    for (const bool sizeQuery : {true, false}) {
        SCOPED_TRACE(sizeQuery);
        VirtualHidBus bus;
        const DeviceId foreign = bus.Plug(Foreign());
        const DeviceId apparatus = bus.Plug(Apparatus());
        (sizeQuery ? bus.Faults(foreign).failDetailSize : bus.Faults(foreign).failDetail) = true;
        CHidDevice hid(bus);
        EXPECT_EQ(hid.FindDevice(), 0u);
        EXPECT_EQ(bus.OpensOf(apparatus), 0u);
        EXPECT_EQ(bus.OpenInterfaceSetCount(), 0u);
    }
}

TEST(FindDeviceFailures, DevicesThatCannotBeProbedArePassedOver) {
    using Fault = bool hidvirtual::DeviceFaults::*;
    // Each entry is a pointer to one flag of DeviceFaults, so the same body runs once for a
    // failure at each stage of the probe: opening, attributes and parsed descriptor.
    for (const Fault fault : {&hidvirtual::DeviceFaults::failOpenWithoutAccess,
                              &hidvirtual::DeviceFaults::failAttributes,
                              &hidvirtual::DeviceFaults::failPreparsed}) {
        VirtualHidBus bus;
        const DeviceId broken = bus.Plug(Apparatus());
        const DeviceId good = bus.Plug(Apparatus());
        bus.Faults(broken).*fault = true;
        CHidDevice hid(bus);
        EXPECT_EQ(hid.FindDevice(), 1u);
        ASSERT_TRUE(hid.device.IsOpen());
        EXPECT_STREQ(hid.device.path.get(), bus.PathOf(good).c_str());
        // The later the probe fails, the more it has already acquired. A count of one shows that
        // nothing of the broken device was kept.
        EXPECT_EQ(bus.OpenHandleCount(), 1u);
        EXPECT_EQ(bus.LivePreparsedCount(), 1u);
    }
}

TEST(FindDeviceFailures, FailedReadWriteOpenStillCountsOneWithTheRecordClosed) {
    VirtualHidBus bus;
    const DeviceId id = bus.Plug(Apparatus());
    bus.Faults(id).failOpenWithAccess = true;
    CHidDevice hid(bus);
    // The result says that the apparatus was found, not that it can be used. A caller has to look
    // at IsOpen() as well, since the second open can fail after a good probe.
    EXPECT_EQ(hid.FindDevice(), 1u);
    ExpectClosed(hid.device);
    const std::uint8_t* report = nullptr;
    // Receiving on a closed record must be harmless: it reports that nothing arrived and leaves
    // the pointer null.
    EXPECT_EQ(hid.ReceiveInputReport(report), ReceiveStatus::NotReceived);
    EXPECT_EQ(report, nullptr);
    EXPECT_EQ(bus.OpenHandleCount(), 0u);
    EXPECT_EQ(bus.LivePreparsedCount(), 0u);
}

TEST(FindDevice, ReleasesTheDeviceOfALostConnectionAndFindsItAgainAfterReplug) {
    VirtualHidBus bus;
    const DeviceId first = bus.Plug(Apparatus());
    CHidDevice hid(bus);
    ASSERT_EQ(hid.FindDevice(), 1u);

    bus.Unplug(first);
    const std::uint8_t* report = nullptr;
    EXPECT_EQ(hid.ReceiveInputReport(report), ReceiveStatus::NotReceived);
    // FindDevice lets go of the device it holds before or while it looks again, so even a
    // fruitless search leaves the old record closed and its handle and descriptor released.
    EXPECT_EQ(hid.FindDevice(), 0u);
    ExpectClosed(hid.device);
    EXPECT_EQ(bus.OpenHandleCount(), 0u);
    EXPECT_EQ(bus.LivePreparsedCount(), 0u);

    const DeviceId second = bus.Plug(Apparatus());
    EXPECT_EQ(hid.FindDevice(), 1u);
    // Compared with the path of the second device, to show that nothing of the first connection is
    // left in the record.
    EXPECT_STREQ(hid.device.path.get(), bus.PathOf(second).c_str());
}

TEST(FindDevice, RepeatedCyclesLeakNoHandlesOrDescriptors) {
    VirtualHidBus bus;
    bus.Plug(Foreign());
    const DeviceId broken = bus.Plug(Apparatus(61, 65));  // probed and refused
    bus.Plug(Apparatus());
    bus.Plug(Foreign());
    CHidDevice hid(bus);
    // Each call starts with the device of the previous round still open. If a round failed to
    // release it, or the refused one before it, the counts would grow beyond one.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(hid.FindDevice(), 1u);
        ASSERT_EQ(bus.OpenHandleCount(), 1u);
        ASSERT_EQ(bus.LivePreparsedCount(), 1u);
        ASSERT_EQ(bus.OpenInterfaceSetCount(), 0u);
    }
    // The refused apparatus is probed once in each round and not remembered as unsuitable.
    EXPECT_EQ(bus.OpensOf(broken), 200u);
    // The record still holds the last device, so it is closed by hand before the counts are
    // expected to reach zero.
    CloseDeviceRecord(bus, hid.device);
    EXPECT_EQ(bus.OpenHandleCount(), 0u);
    EXPECT_EQ(bus.LivePreparsedCount(), 0u);
}

// ---- Opening and closing a record ---------------------------------------

TEST(DeviceRecord, OpenBuildsEverythingAndClosingTwiceIsHarmless) {
    VirtualHidBus bus;
    const DeviceId id = bus.Plug(Apparatus(62, 65));
    HidDeviceInfo record;
    CloseDeviceRecord(bus, record);  // closed already: nothing happens
    ExpectClosed(record);

    ASSERT_TRUE(OpenDevicePath(bus, bus.PathOf(id).c_str(), true, true, false, false, record));
    EXPECT_EQ(record.deviceAttributes.vendorId, kModel.vendorId);
    EXPECT_EQ(record.deviceAttributes.versionNumber, 0x0100);
    EXPECT_EQ(record.capabilities.inputReportByteLength, 62);
    EXPECT_EQ(record.capabilities.outputReportByteLength, 65);
    EXPECT_EQ(record.input.itemCount, 2u);   // reports 7 and 8
    EXPECT_EQ(record.output.itemCount, 2u);  // reports 1 and 2
    EXPECT_EQ(record.feature.itemCount, 0u);
    EXPECT_NE(record.feature.items, nullptr);  // empty, but built
    ASSERT_NE(record.input.buffer, nullptr);
    // Index 61 is the last byte of a 62-byte report. It must exist and be zero, so the buffer has
    // the full length and starts cleared.
    EXPECT_EQ(record.input.buffer[61], 0);

    CloseDeviceRecord(bus, record);
    ExpectClosed(record);
    CloseDeviceRecord(bus, record);
    ExpectClosed(record);
    EXPECT_EQ(bus.OpenHandleCount(), 0u);
    EXPECT_EQ(bus.LivePreparsedCount(), 0u);
}

// Covers the ways an open is refused: a foreign identity, a missing parsed descriptor, input
// reports of 40 bytes, an unknown path, an empty path and a null one.
TEST(DeviceRecord, RefusedOpensLeaveTheRecordClosed) {
    VirtualHidBus bus;
    const DeviceId foreign = bus.Plug(Foreign());
    const DeviceId noDescriptor = bus.Plug(Apparatus());
    bus.Faults(noDescriptor).failPreparsed = true;
    const DeviceId shortReports = bus.Plug(Apparatus(40, 65));
    for (const char* path : {bus.PathOf(foreign).c_str(), bus.PathOf(noDescriptor).c_str(),
                             bus.PathOf(shortReports).c_str(), "\\\\?\\no-such-device", ""}) {
        SCOPED_TRACE(path);
        // A new record for each path, so that a closed state cannot be left over from the round
        // before.
        HidDeviceInfo record;
        EXPECT_FALSE(OpenDevicePath(bus, path, false, false, false, false, record));
        ExpectClosed(record);
    }
    HidDeviceInfo record;
    EXPECT_FALSE(OpenDevicePath(bus, nullptr, false, false, false, false, record));
    // Some refusals come only after the device was opened and its descriptor read, so the counts
    // show that these were given back.
    EXPECT_EQ(bus.OpenHandleCount(), 0u);
    EXPECT_EQ(bus.LivePreparsedCount(), 0u);
}

// ---- Strings ------------------------------------------------------------

std::string Bytes(const char* text) { return std::string(text); }

TEST(DeviceString, KindsSelectTheString) {
    VirtualHidBus bus;
    bus.Plug(Apparatus());
    CHidDevice hid(bus);
    ASSERT_EQ(hid.FindDevice(), 1u);
    // "ЗЭЛТ Завод" in Windows-1251.
    const std::string manufacturer = "\xC7\xDD\xCB\xD2 \xC7\xE0\xE2\xEE\xE4";
    // In the cases the kinds 1 and 5 give the manufacturer and 2 and 6 the product, so adding 4
    // makes no difference. The other four return false and must not write to the buffer.
    struct Case {
        std::uint8_t kind;
        bool result;
        std::string expected;
    };
    for (const Case& c : {Case{1, true, manufacturer}, Case{5, true, manufacturer},
                          Case{2, true, "ZELT-12K"}, Case{6, true, "ZELT-12K"},
                          Case{0, false, "untouched"}, Case{3, false, "untouched"},
                          Case{4, false, "untouched"}, Case{7, false, "untouched"}}) {
        SCOPED_TRACE(int(c.kind));
        char buffer[118];
        // The '#' filling reaches to the end of the buffer behind the short text, so clearing the
        // buffer on a refused kind would show in its last byte.
        std::memset(buffer, '#', sizeof buffer);
        std::strcpy(buffer, "untouched");
        EXPECT_EQ(hid.GetDeviceString(c.kind, buffer, sizeof buffer), c.result);
        EXPECT_EQ(Bytes(buffer), c.expected);
        if (!c.result) {
            EXPECT_EQ(buffer[sizeof buffer - 1], '#');
        }
    }
}

TEST(DeviceString, MissingStringOrClosedRecordGivesAnEmptyName) {
    VirtualHidBus bus;
    DeviceConfig config = Apparatus();
    config.hasManufacturer = false;
    bus.Plug(config);
    CHidDevice hid(bus);

    char buffer[128];
    std::strcpy(buffer, "stale name");
    // True means that the kind is valid, not that there is a string. With no device open the name
    // comes back empty, and the old text must not remain.
    EXPECT_TRUE(hid.GetDeviceString(6, buffer, sizeof buffer));  // closed record
    EXPECT_EQ(buffer[0], '\0');

    ASSERT_EQ(hid.FindDevice(), 1u);
    std::strcpy(buffer, "stale name");
    // The device is open but has no manufacturer string, which gives the same result as a closed
    // record: true with an empty name.
    EXPECT_TRUE(hid.GetDeviceString(5, buffer, sizeof buffer));
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_TRUE(hid.GetDeviceString(6, buffer, sizeof buffer));
    EXPECT_EQ(Bytes(buffer), "ZELT-12K");
}

TEST(DeviceString, StringLongerThanTheBufferEndsInsideIt) {
    VirtualHidBus bus;
    DeviceConfig config = Apparatus();
    config.product = std::u16string(200, u'Ж');
    bus.Plug(config);
    CHidDevice hid(bus);
    ASSERT_EQ(hid.FindDevice(), 1u);
    // Each size is far below the 400 bytes of the product name, and 1 and 7 are odd, so they end
    // in the middle of a UTF-16 unit.
    for (const std::uint32_t size : {1u, 2u, 7u, 118u, 128u}) {
        SCOPED_TRACE(size);
        // Eight extra bytes behind the size given to the call show whether anything is written
        // past it.
        std::vector<char> buffer(size + 8, '#');
        EXPECT_TRUE(hid.GetDeviceString(6, buffer.data(), size));
        const std::size_t length = std::strlen(buffer.data());
        EXPECT_LT(length, size);
        // With 7 bytes, three whole units fit and become three characters. With 1 byte no unit
        // fits, and only the terminator remains.
        EXPECT_EQ(length, size / 2);  // one byte per whole UTF-16 unit
        EXPECT_EQ(std::string(buffer.data()), std::string(length, '\xC6'));
        EXPECT_EQ(std::string(buffer.data() + size, 8), std::string(8, '#'));
    }
}

// The serial as UTF-8: none is empty, and a serial longer than a USB string
// may be (which the bus hands over cut, without its terminator) is read no
// further than kMaxSerialUnits.
TEST(DeviceString, SerialNumberAsUtf8Bounded) {
    // A surrogate pair becomes one character, while each half standing alone becomes the
    // replacement character U+FFFD and the letters around it survive. The last case has 300 units,
    // of which only the first kMaxSerialUnits come through.
    const struct {
        const char* name;
        std::u16string serial;
        std::string expected;
    } cases[] = {
        {"none", u"", ""},
        {"ASCII", u"ZS-000001", "ZS-000001"},
        {"Cyrillic and a pair", u"Ж-\U0001F600", "Ж-\U0001F600"},
        {"lone surrogates", std::u16string{u'A', char16_t(0xDC00), u'B', char16_t(0xD800)},
         "A\uFFFDB\uFFFD"},
        {"overlong", std::u16string(300, u'7'), std::string(kMaxSerialUnits, '7')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualHidBus bus;
        DeviceConfig config = Apparatus();
        config.serial = c.serial;
        bus.Plug(config);
        CHidDevice hid(bus);
        EXPECT_EQ(hid.SerialNumber(), "");  // no device open yet
        ASSERT_EQ(hid.FindDevice(), 1u);
        EXPECT_EQ(hid.SerialNumber(), c.expected);
    }
}

// ---- Narrowing ----------------------------------------------------------

std::vector<std::uint8_t> Utf16(std::initializer_list<std::uint16_t> units) {
    // Puts the low byte first, as in the strings of USB devices. No terminator is added, so a case
    // that needs one lists a 0 itself.
    std::vector<std::uint8_t> bytes;
    for (const std::uint16_t u : units) {
        bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return bytes;
}

TEST(Narrowing, MapsEachCodeUnit) {
    // The letters from 0x0410 to 0x044F move down by 0x350, so 0x0410 becomes 0xC0 and 0x044F
    // becomes 0xFF. 0x0401 and 0x0451 have places of their own, values up to 0xFF keep their
    // number, and the rest become 0x7F. The neighbours 0x0400, 0x0450 and 0x0452 catch a range
    // that is one too wide.
    struct Case {
        std::uint16_t unit;
        std::uint8_t byte;
    };
    for (const Case c : {Case{0x0410, 0xC0}, Case{0x042F, 0xDF}, Case{0x0430, 0xE0},
                         Case{0x044F, 0xFF}, Case{0x0401, 0xA8}, Case{0x0451, 0xB8},
                         Case{0x00E9, 0xE9}, Case{0x0041, 0x41}, Case{0x00FF, 0xFF},
                         Case{0x03A9, 0x7F}, Case{0x0400, 0x7F}, Case{0x0450, 0x7F},
                         Case{0x0452, 0x7F}, Case{0xFFFF, 0x7F}}) {
        SCOPED_TRACE(c.unit);
        std::vector<std::uint8_t> text = Utf16({c.unit, 0});
        NarrowToCp1251(text.data(), static_cast<std::uint32_t>(text.size()));
        EXPECT_EQ(text[0], c.byte);
        // The result is written over the same bytes, one for each unit, so the terminator has to
        // follow directly at index 1.
        EXPECT_EQ(text[1], 0);
    }
}

TEST(Narrowing, StaysInsideTheBuffer) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> text;
        std::uint32_t size;  // given to the narrowing; the rest is a guard
        std::string expected;
    };
    // The size counts bytes, and only whole units are narrowed: 5 bytes give "AB" and 3 give "A".
    // A single byte holds no unit and becomes an empty string. Text behind a terminator is
    // ignored.
    const std::vector<Case> cases = {
        {"empty", Utf16({0, 'x'}), 4, ""},
        {"terminated", Utf16({'A', 0x0431, 0, 'x'}), 8, "A\xE1"},
        {"unterminated", Utf16({'A', 'B', 'C'}), 6, "ABC"},
        {"odd size drops the half unit", Utf16({'A', 'B', 'C'}), 5, "AB"},
        {"three bytes", Utf16({'A', 'B'}), 3, "A"},
        {"one byte", Utf16({'A'}), 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> buffer = c.text;
        // Cuts the text to the size the call is told about, so the guard bytes begin exactly where
        // writing has to stop.
        buffer.resize(c.size);
        buffer.insert(buffer.end(), 4, 0xEE);  // guard
        NarrowToCp1251(buffer.data(), c.size);
        // Reading the buffer as a C string needs a terminator that some inputs lack. One byte
        // replaces two, so there is room for it inside the size: "ABC" takes 3 of its 6 bytes.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data())), c.expected);
        for (std::size_t i = c.size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE);
    }
    std::uint8_t untouched = 0x41;
    // With size 0 there is no room even for a terminator, so nothing may be written at all.
    NarrowToCp1251(&untouched, 0);
    EXPECT_EQ(untouched, 0x41);
}

}  // namespace
