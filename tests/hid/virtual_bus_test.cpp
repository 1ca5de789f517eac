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
    // The outputs below only give the calls somewhere to write; their contents are not checked.
    hidp::Preparsed preparsed = hidp::Preparsed::None;
    hidp::Attributes attributes;
    std::uint8_t buffer[64] = {};
    std::uint32_t count = 0;
    // The chain stops at the first operation that accepts the handle. Read has to return Failed:
    // TimedOut would mean that the handle was accepted and merely had no input. Close is left out
    // because it would change the state under test, so the tests check it themselves.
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

    // The first two flags ask for read and write access and the last one asks to be the sole
    // opener.
    const hidp::DeviceHandle closed = bus.Open(bus.PathOf(id).c_str(), true, true, false);
    ASSERT_NE(closed, hidp::DeviceHandle::Invalid);
    EXPECT_TRUE(bus.Close(closed));
    // A handle can be closed once; the second try is refused and must not disturb the count of
    // open handles checked at the end.
    EXPECT_FALSE(bus.Close(closed));
    EXPECT_TRUE(AllRefuse(bus, closed));

    const hidp::DeviceHandle open = bus.Open(bus.PathOf(id).c_str(), true, true, false);
    // A report is waiting when the device goes away, so the refused read below cannot be put down
    // to an empty queue.
    bus.QueueInput(id, hidtest::InputReport(7));
    bus.Unplug(id);
    EXPECT_TRUE(AllRefuse(bus, open));
    EXPECT_TRUE(bus.Close(open));  // closing still releases it
    EXPECT_EQ(bus.OpenHandleCount(), 0u);
    // The path can still be asked for after the unplug, but it no longer opens, even without any
    // access rights.
    EXPECT_EQ(bus.Open(bus.PathOf(id).c_str(), false, false, false), hidp::DeviceHandle::Invalid);
}

TEST(VirtualBus, AccessRightsAndSharing) {
    VirtualHidBus bus;
    const auto id = bus.Plug(hidtest::Apparatus());
    // The pointer is used until the end of the test, so it depends on PathOf returning a string
    // that the bus keeps, not a temporary.
    const char* path = bus.PathOf(id).c_str();
    const hidp::DeviceHandle probe = bus.Open(path, false, false, false);
    std::uint8_t buffer[62] = {};
    std::uint32_t count = 0;
    // With a report queued, the failing read on probe can only be due to its missing rights. The
    // report stays in the queue and is the one that the handle alone reads later.
    bus.QueueInput(id, hidtest::InputReport(7));
    EXPECT_EQ(bus.Read(probe, buffer, sizeof buffer, count, 20), hidp::ReadResult::Failed);
    EXPECT_FALSE(bus.Write(probe, buffer, sizeof buffer, count));
    hidp::Attributes attributes;
    EXPECT_TRUE(bus.GetAttributes(probe, attributes));  // queries need no rights

    // The open handle probe has no rights at all and still blocks a sole opener.
    EXPECT_EQ(bus.Open(path, true, true, true), hidp::DeviceHandle::Invalid);  // not alone
    bus.Close(probe);
    const hidp::DeviceHandle alone = bus.Open(path, true, true, true);
    ASSERT_NE(alone, hidp::DeviceHandle::Invalid);
    // Sharing is refused in the other direction too: while the sole opener is there, even an open
    // without rights fails.
    EXPECT_EQ(bus.Open(path, false, false, false), hidp::DeviceHandle::Invalid);
    EXPECT_EQ(bus.Read(alone, buffer, sizeof buffer, count, 20), hidp::ReadResult::Ok);
    EXPECT_EQ(buffer[0], 7);
    // One report was queued and one was read, so this read finds nothing and times out, which is
    // not the same as failing.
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
    // ErrorNoMoreItems is how a normal enumeration ends. If a bad set gave it too, a caller would
    // take the failure for a bus without further devices.
    EXPECT_NE(error, hidp::ErrorNoMoreItems);

    const hidp::InterfaceSet set = bus.OpenInterfaceSet();
    ASSERT_TRUE(bus.EnumInterface(set, 0, ref, error));
    ASSERT_TRUE(bus.GetInterfaceDetailSize(set, ref, size));
    // The size just returned is the exact minimum, so one byte less must be refused.
    EXPECT_FALSE(bus.GetInterfaceDetail(set, ref, record, size - 1, offset));  // too small
    bus.CloseInterfaceSet(set);
    // The reference was obtained while the set was open, but it is of no use once that set is
    // closed.
    EXPECT_FALSE(bus.GetInterfaceDetailSize(set, ref, size));
    EXPECT_FALSE(bus.GetInterfaceDetail(set, ref, record, sizeof record, offset));
    EXPECT_EQ(bus.OpenInterfaceSetCount(), 0u);
}

// A reset bus must be a new one to everything that talks to it (a fuzz target
// resets it between inputs, so anything kept would make an input's outcome
// depend on the inputs before it); only the parsed descriptors stay.
TEST(VirtualBus, AResetBusIsANewOneAndRefusesWhatItHandedOutBefore) {
    VirtualHidBus bus;
    const auto id = bus.Plug(hidtest::Apparatus());
    const hidp::DeviceHandle handle = bus.Open(bus.PathOf(id).c_str(), true, true, false);
    hidp::Preparsed preparsed = hidp::Preparsed::None;
    ASSERT_TRUE(bus.GetPreparsedData(handle, preparsed));
    const hidp::InterfaceSet set = bus.OpenInterfaceSet();
    bus.QueueInput(id, hidtest::InputReport(7));
    bus.Faults(id).failRead = true;
    bus.FailEnumerationAt(0, 5);
    // The bus now holds some of each kind of state: two devices, an open handle, preparsed data,
    // an interface set, a queued report and two faults. The checks after Reset look for what would
    // remain of them.
    bus.Plug(hidtest::Apparatus());

    bus.Reset();
    EXPECT_EQ(bus.OpenHandleCount(), 0u);
    EXPECT_EQ(bus.OpenInterfaceSetCount(), 0u);
    EXPECT_EQ(bus.LivePreparsedCount(), 0u);
    EXPECT_TRUE(bus.Opens().empty());
    // The old values have to be tried before anything is opened again. A reset bus hands out the
    // same handles as a new one, so a later Open could make this number valid once more.
    EXPECT_TRUE(AllRefuse(bus, handle));
    EXPECT_FALSE(bus.FreePreparsedData(preparsed));
    hidp::Caps caps;
    EXPECT_EQ(bus.GetCaps(preparsed, caps), hidp::StatusInvalidPreparsedData);
    hidp::InterfaceRef ref;
    std::uint32_t error = 0;
    EXPECT_FALSE(bus.EnumInterface(set, 0, ref, error));
    EXPECT_NE(error, hidp::ErrorNoMoreItems);

    // The same ids, paths and handles as a new bus gives, and no fault.
    VirtualHidBus fresh;
    // Both buses get the same calls in the same order from here on, so that their ids, paths, sets
    // and handles can be compared for equality.
    const auto again = bus.Plug(hidtest::Apparatus());
    const auto expected = fresh.Plug(hidtest::Apparatus());
    EXPECT_EQ(again, expected);
    EXPECT_EQ(bus.PathOf(again), fresh.PathOf(expected));
    const hidp::InterfaceSet newSet = bus.OpenInterfaceSet();
    EXPECT_EQ(newSet, fresh.OpenInterfaceSet());
    ASSERT_TRUE(bus.EnumInterface(newSet, 0, ref, error));
    // Index 1 was the second device plugged in before the reset; now the list ends after one.
    EXPECT_FALSE(bus.EnumInterface(newSet, 1, ref, error));
    EXPECT_EQ(error, hidp::ErrorNoMoreItems);
    const hidp::DeviceHandle reopened = bus.Open(bus.PathOf(again).c_str(), true, true, false);
    EXPECT_EQ(reopened, fresh.Open(fresh.PathOf(expected).c_str(), true, true, false));
    std::uint8_t buffer[64] = {};
    std::uint32_t count = 0;
    // TimedOut rules out both leftovers at once: the queued report would have given Ok and the
    // read fault Failed.
    EXPECT_EQ(bus.Read(reopened, buffer, sizeof buffer, count, 20), hidp::ReadResult::TimedOut);
    ASSERT_TRUE(bus.GetPreparsedData(reopened, preparsed));
    hidp::Caps freshCaps;
    hidp::Preparsed freshPreparsed = hidp::Preparsed::None;
    // This opens a second handle on fresh, so the two buses no longer match in handles. From here
    // on the capabilities are compared, not the handle values.
    ASSERT_TRUE(fresh.GetPreparsedData(fresh.Open(fresh.PathOf(expected).c_str(), false, false, false),
                                       freshPreparsed));
    ASSERT_EQ(bus.GetCaps(preparsed, caps), hidp::StatusSuccess);
    ASSERT_EQ(fresh.GetCaps(freshPreparsed, freshCaps), hidp::StatusSuccess);
    EXPECT_EQ(caps.inputReportByteLength, freshCaps.inputReportByteLength);
    EXPECT_EQ(caps.numberInputValueCaps, freshCaps.numberInputValueCaps);

    // A descriptor the parser refuses still gives no preparsed data.
    hidvirtual::DeviceConfig broken = hidtest::Apparatus();
    broken.reportDescriptor = {0x05, 0x01, 0xA1, 0x01};  // collection never closed
    // Plug takes the broken descriptor as it is; the refusal is expected when the preparsed data
    // is asked for.
    const auto refused = bus.Plug(broken);
    const hidp::DeviceHandle probe = bus.Open(bus.PathOf(refused).c_str(), false, false, false);
    EXPECT_FALSE(bus.GetPreparsedData(probe, preparsed));
}

}  // namespace
