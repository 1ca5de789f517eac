// The virtual bus itself: handles and sets it did not hand out, or that are
// closed, are refused; an unplug fails every handle on the device.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hid/virtual/virtual_hid_bus.h"
#include "hid_test_support.h"

namespace {

using hidvirtual::VirtualHidBus;

// Every operation that takes a handle, on `handle`; true when all refused it.
bool AllRefuse(VirtualHidBus& bus, hidp::DeviceHandle handle) {
    hidp::Preparsed preparsed = hidp::Preparsed::None;
    hidp::Attributes attributes;
    std::uint8_t buffer[64] = {};
    std::uint32_t count = 0;
    return !bus.GetPreparsedData(handle, preparsed) && !bus.GetAttributes(handle, attributes) &&
           !bus.GetManufacturerString(handle, buffer, sizeof buffer) &&
           !bus.GetProductString(handle, buffer, sizeof buffer) &&
           !bus.GetSerialNumberString(handle, buffer, sizeof buffer) &&
           bus.Read(handle, buffer, sizeof buffer, count, 20) == hidp::ReadResult::Failed &&
           !bus.Write(handle, buffer, sizeof buffer, count);
}

TEST(VirtualBus, RefusesForeignClosedAndUnpluggedHandles) {
    VirtualHidBus bus;
    hidvirtual::DeviceConfig config = hidtest::Apparatus();
    config.serial = u"S1";  // so that the serial query has something to refuse
    const auto id = bus.Plug(config);
    EXPECT_TRUE(AllRefuse(bus, hidp::DeviceHandle::Invalid));
    EXPECT_TRUE(AllRefuse(bus, static_cast<hidp::DeviceHandle>(0x1234)));
    EXPECT_FALSE(bus.Close(static_cast<hidp::DeviceHandle>(0x1234)));

    const hidp::DeviceHandle closed = bus.Open(bus.PathOf(id).c_str(), true, true, false);
    ASSERT_NE(closed, hidp::DeviceHandle::Invalid);
    EXPECT_TRUE(bus.Close(closed));
    EXPECT_FALSE(bus.Close(closed));
    EXPECT_TRUE(AllRefuse(bus, closed));

    const hidp::DeviceHandle open = bus.Open(bus.PathOf(id).c_str(), true, true, false);
    bus.QueueInput(id, hidtest::InputReport(7));
    bus.Unplug(id);
    EXPECT_TRUE(AllRefuse(bus, open));
    EXPECT_TRUE(bus.Close(open));  // closing still releases it
    EXPECT_EQ(bus.OpenHandleCount(), 0u);
    EXPECT_EQ(bus.Open(bus.PathOf(id).c_str(), false, false, false), hidp::DeviceHandle::Invalid);
}

TEST(VirtualBus, AccessRightsAndSharing) {
    VirtualHidBus bus;
    const auto id = bus.Plug(hidtest::Apparatus());
    const char* path = bus.PathOf(id).c_str();
    const hidp::DeviceHandle probe = bus.Open(path, false, false, false);
    std::uint8_t buffer[62] = {};
    std::uint32_t count = 0;
    bus.QueueInput(id, hidtest::InputReport(7));
    EXPECT_EQ(bus.Read(probe, buffer, sizeof buffer, count, 20), hidp::ReadResult::Failed);
    EXPECT_FALSE(bus.Write(probe, buffer, sizeof buffer, count));
    hidp::Attributes attributes;
    EXPECT_TRUE(bus.GetAttributes(probe, attributes));  // queries need no rights

    EXPECT_EQ(bus.Open(path, true, true, true), hidp::DeviceHandle::Invalid);  // not alone
    bus.Close(probe);
    const hidp::DeviceHandle alone = bus.Open(path, true, true, true);
    ASSERT_NE(alone, hidp::DeviceHandle::Invalid);
    EXPECT_EQ(bus.Open(path, false, false, false), hidp::DeviceHandle::Invalid);
    EXPECT_EQ(bus.Read(alone, buffer, sizeof buffer, count, 20), hidp::ReadResult::Ok);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(bus.Read(alone, buffer, sizeof buffer, count, 20), hidp::ReadResult::TimedOut);
}

TEST(VirtualBus, RefusesUnknownAndClosedInterfaceSets) {
    VirtualHidBus bus;
    bus.Plug(hidtest::Apparatus());
    hidp::InterfaceRef ref;
    std::uint32_t error = 0, size = 0, offset = 0;
    std::uint8_t record[128];
    const auto unknown = static_cast<hidp::InterfaceSet>(0x42);
    EXPECT_FALSE(bus.EnumInterface(unknown, 0, ref, error));
    EXPECT_NE(error, hidp::ErrorNoMoreItems);

    const hidp::InterfaceSet set = bus.OpenInterfaceSet();
    ASSERT_TRUE(bus.EnumInterface(set, 0, ref, error));
    ASSERT_TRUE(bus.GetInterfaceDetailSize(set, ref, size));
    EXPECT_FALSE(bus.GetInterfaceDetail(set, ref, record, size - 1, offset));  // too small
    bus.CloseInterfaceSet(set);
    EXPECT_FALSE(bus.GetInterfaceDetailSize(set, ref, size));
    EXPECT_FALSE(bus.GetInterfaceDetail(set, ref, record, sizeof record, offset));
    EXPECT_EQ(bus.OpenInterfaceSetCount(), 0u);
}

}  // namespace
