// The whole program on the headless window system and the virtual HID bus,
// driven as a user and the apparatus would drive it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/headless/headless_window_system.h"
#include "app/main_dialog.h"
#include "hid/virtual/virtual_hid_bus.h"
#include "sim/apparatus_identity.h"

namespace testing_support {

// One 16-byte archive record.
inline std::array<std::uint8_t, 16> Record(std::uint16_t number, TestParameters p = {0x05, 0x05},
                                           std::array<std::uint16_t, 6> m = {0xFFFF, 0xFFFF, 0xFFFF,
                                                                             0xFFFF, 0xFFFF, 0xFFFF}) {
    std::array<std::uint8_t, 16> r{};
    r[0] = p.setupA;
    r[1] = p.setupB;
    report::WriteBigEndian(r.data(), 2, number);
    for (std::size_t k = 0; k < 6; ++k) report::WriteBigEndian(r.data(), 4 + 2 * k, m[k]);
    return r;
}

inline const std::array<std::uint8_t, 16> kEmptyRecord = Record(0xFFFF);

// An input report as the apparatus sends it: 64 bytes, report ID first.
struct InputReport {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(apparatus::InputReportLength, 0);

    InputReport(std::uint8_t id, std::uint16_t testNumber, unsigned slot) {
        bytes[0] = id;
        Setup({0x05, 0x05});
        report::WriteBigEndian(bytes.data(), report::OffTestNumber, testNumber);
        report::WriteLittleEndian(bytes.data(), report::OffArchiveAddress, std::uint16_t(slot * 16));
        for (int k = 0; k < 3; ++k) Rec(k, kEmptyRecord);
    }
    InputReport& Status(std::uint8_t s) { bytes[1] = s; return *this; }
    InputReport& Setup(TestParameters p) { bytes[2] = p.setupA; bytes[3] = p.setupB; return *this; }
    InputReport& Voltage(std::uint16_t v) { report::WriteLittleEndian(bytes.data(), 6, v); return *this; }
    InputReport& Current(std::uint16_t c) { report::WriteLittleEndian(bytes.data(), 8, c); return *this; }
    InputReport& Countdown(std::uint8_t m, std::uint8_t s) { bytes[10] = m; bytes[11] = s; return *this; }
    InputReport& Address(std::uint16_t a) { report::WriteLittleEndian(bytes.data(), 12, a); return *this; }
    InputReport& Rec(int k, const std::array<std::uint8_t, 16>& r) {
        std::copy(r.begin(), r.end(), bytes.begin() + 14 + 16 * k);
        return *this;
    }
};

inline InputReport Idle(std::uint16_t testNumber = 1, unsigned slot = 0) {
    return InputReport(report::IdIdle, testNumber, slot);
}
inline InputReport Testing(std::uint16_t testNumber, unsigned slot) {
    return InputReport(report::IdTesting, testNumber, slot);
}

inline hidvirtual::DeviceConfig ApparatusConfig() {
    hidvirtual::DeviceConfig c;
    c.vendorId = apparatus::VendorId;
    c.productId = apparatus::ProductId;
    c.versionNumber = apparatus::VersionNumber;
    c.manufacturer = std::u16string(apparatus::Manufacturer);
    c.product = std::u16string(apparatus::Product);
    c.reportDescriptor.assign(apparatus::ReportDescriptor.begin(), apparatus::ReportDescriptor.end());
    return c;
}

class DialogTest : public testing::Test {
protected:
    static headless::Options WindowOptions() {
        headless::Options o;
        o.glyphBitmapPath = ZELT_GLYPH_BITMAP;
        return o;
    }

    void SetUp() override {
        activeDialog = &dialog;
        ASSERT_EQ(windows.StartDialog(headless::HeadlessWindowSystem::Instance(), 100,
                                      ws::Window::None, DialogProc),
                  0);
        windows.Pump();
    }
    void TearDown() override { activeDialog = nullptr; }

    void Advance(std::uint64_t ms) { windows.AdvanceTime(ms); }
    std::string Status(int part) const { return windows.StatusTextsUtf8().at(std::size_t(part)); }
    std::string Text(int controlId) const { return windows.TextUtf8(controlId); }

    // Plugs the apparatus in and lets the next one-second tick connect it.
    hidvirtual::DeviceId Connect() {
        const auto id = bus.Plug(ApparatusConfig());
        Advance(1000);
        EXPECT_TRUE(dialog.connected);
        return id;
    }
    // Queues one report and lets one poll tick take it.
    void Feed(hidvirtual::DeviceId id, const InputReport& r) {
        bus.QueueInput(id, r.bytes);
        Advance(20);
    }
    // Queues the same report for every poll tick of the next `ms`, as the
    // apparatus sends one every 20 ms, and lets the time pass.
    void Play(hidvirtual::DeviceId id, const InputReport& r, std::uint64_t ms) {
        for (std::uint64_t t = 0; t < ms; t += 20) bus.QueueInput(id, r.bytes);
        Advance(ms);
    }
    // Output reports written so far, each cut to its first four bytes.
    std::vector<std::vector<std::uint8_t>> Commands(hidvirtual::DeviceId id) const {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& w : bus.Writes(id)) out.emplace_back(w.begin(), w.begin() + 4);
        return out;
    }
    bool TimerRunning(ws::TimerId id) const {
        for (const auto& t : windows.RunningTimers())
            if (t.second == id) return true;
        return false;
    }

    headless::HeadlessWindowSystem windows{WindowOptions()};
    hidvirtual::VirtualHidBus bus;
    CHIDtoZELTDlg dialog{windows, bus, headless::HeadlessWindowSystem::Instance()};
};

}  // namespace testing_support
