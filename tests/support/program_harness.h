// The whole program on the headless window system (virtual clock) and the
// virtual HID bus, without any test framework, so that the gtest fixtures,
// the fault and soak tests, the fuzz targets and the benchmarks drive it the
// same way.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "app/headless/headless_window_system.h"
#include "app/main_dialog.h"
#include "hid/virtual/virtual_hid_bus.h"
#include "protocol/report_format.h"
#include "link/device_description.h"

namespace harness {

// The virtual bus with hooks that run inside a read or a write, before the
// bus serves it, so that a test can pull the cable in the middle of a
// transfer; and with an optional pair of calls around the bus's own
// bookkeeping (handles, sets, queues), which a heap count leaves out since
// the real platform does that work outside the program.
class HookedBus : public hidvirtual::VirtualHidBus {
public:
    std::function<void()> duringRead;
    std::function<void()> duringWrite;
    void (*enterBus)() = nullptr;
    void (*leaveBus)() = nullptr;

    // A new bus's state, without hooks.
    void Reset() {
        VirtualHidBus::Reset();
        duringRead = nullptr;
        duringWrite = nullptr;
        enterBus = leaveBus = nullptr;
    }

    hidp::InterfaceSet OpenInterfaceSet() override {
        Inside in(*this);
        return VirtualHidBus::OpenInterfaceSet();
    }
    void CloseInterfaceSet(hidp::InterfaceSet set) override {
        Inside in(*this);
        VirtualHidBus::CloseInterfaceSet(set);
    }
    hidp::DeviceHandle Open(const char* path, bool readAccess, bool writeAccess,
                            bool exclusive) override {
        Inside in(*this);
        return VirtualHidBus::Open(path, readAccess, writeAccess, exclusive);
    }
    bool Close(hidp::DeviceHandle handle) override {
        Inside in(*this);
        return VirtualHidBus::Close(handle);
    }
    hidp::ReadResult Read(hidp::DeviceHandle handle, std::uint8_t* buffer, std::uint32_t length,
                          std::uint32_t& bytesRead, std::uint32_t timeoutMs) override {
        Inside in(*this);
        if (duringRead) duringRead();
        return VirtualHidBus::Read(handle, buffer, length, bytesRead, timeoutMs);
    }
    bool Write(hidp::DeviceHandle handle, const std::uint8_t* buffer, std::uint32_t length,
               std::uint32_t& bytesWritten) override {
        Inside in(*this);
        if (duringWrite) duringWrite();
        return VirtualHidBus::Write(handle, buffer, length, bytesWritten);
    }

private:
    struct Inside {
        explicit Inside(HookedBus& b) : bus(b) {
            if (bus.enterBus) bus.enterBus();
        }
        ~Inside() {
            if (bus.leaveBus) bus.leaveBus();
        }
        HookedBus& bus;
    };
};

// The apparatus on the virtual bus.
inline hidvirtual::DeviceConfig ApparatusConfig() {
    return hidvirtual::DeviceConfig(zlink::ApparatusDescription());
}

// One 16-byte archive record.
inline std::array<std::uint8_t, report::RecordSize> Record(
    std::uint16_t number, TestParameters p = {0x05, 0x05},
    std::array<std::uint16_t, 6> m = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}) {
    std::array<std::uint8_t, report::RecordSize> r{};
    r[report::RecOffSetupA] = p.setupA;
    r[report::RecOffSetupB] = p.setupB;
    report::WriteBigEndian(r.data(), report::RecOffTestNumber, number);
    for (std::size_t k = 0; k < 6; ++k)
        report::WriteBigEndian(r.data(), report::RecOffMeasurements + 2 * k, m[k]);
    return r;
}

inline const std::array<std::uint8_t, report::RecordSize> kEmptyRecord = Record(0xFFFF);

// An input report as the apparatus sends it: 64 bytes, report ID first,
// parameters 05 05 and three empty records until a test says otherwise.
struct InputReport {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(apparatus::InputReportLength, 0);

    InputReport(std::uint8_t id, std::uint16_t testNumber, unsigned slot) {
        bytes[report::OffReportId] = id;
        Setup({0x05, 0x05});
        report::WriteBigEndian(bytes.data(), report::OffTestNumber, testNumber);
        Address(std::uint16_t(slot * 16));
        for (int k = 0; k < 3; ++k) Rec(k, kEmptyRecord);
    }
    InputReport& Status(std::uint8_t s) { bytes[report::OffStatus] = s; return *this; }
    InputReport& Setup(TestParameters p) {
        bytes[report::OffSetupA] = p.setupA;
        bytes[report::OffSetupB] = p.setupB;
        return *this;
    }
    InputReport& Voltage(std::uint16_t v) { report::WriteLittleEndian(bytes.data(), 6, v); return *this; }
    InputReport& Current(std::uint16_t c) { report::WriteLittleEndian(bytes.data(), 8, c); return *this; }
    InputReport& Countdown(std::uint8_t m, std::uint8_t s) { bytes[10] = m; bytes[11] = s; return *this; }
    InputReport& Address(std::uint16_t a) {
        report::WriteLittleEndian(bytes.data(), report::OffArchiveAddress, a);
        return *this;
    }
    InputReport& Rec(int k, const std::array<std::uint8_t, report::RecordSize>& r) {
        std::copy(r.begin(), r.end(), bytes.begin() + report::OffRecords + 16 * k);
        return *this;
    }
};

inline InputReport Idle(std::uint16_t testNumber = 1, unsigned slot = 0) {
    return InputReport(report::IdIdle, testNumber, slot);
}
inline InputReport Testing(std::uint16_t testNumber, unsigned slot) {
    return InputReport(report::IdTesting, testNumber, slot);
}

// A 64-byte input report of an apparatus whose every slot holds a test of its
// own: the three records are those of slots `slot`, slot - 1 and slot - 2
// (wrapping), numbered 1000 + slot.
inline std::vector<std::uint8_t> ApparatusReport(std::uint8_t id, unsigned slot,
                                                 std::uint16_t voltage = 5234,
                                                 std::uint8_t status = 0) {
    InputReport r(id, std::uint16_t(1000 + slot), slot);
    r.Status(status).Voltage(voltage).Current(1234).Countdown(1, 30);
    unsigned s = slot;
    for (int k = 0; k < 3; ++k, s = report::PreviousSlot(s))
        r.Rec(k, Record(std::uint16_t(1000 + s), {0x05, 0x05},
                        {std::uint16_t(5000 + s), 5100, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}));
    return std::move(r.bytes);
}

class Program {
public:
    static headless::Options WindowOptions() {
        headless::Options o;
        o.glyphBitmapPath = ZELT_GLYPH_BITMAP;
        return o;
    }

    // The program opens its journal at WM_INITDIALOG: without a ZELT_JOURNAL
    // of the test's own it is turned off, so that no test writes the user's.
    // Likewise the lab database: none unless the test names one.
    static void JournalOffUnlessNamed() {
        setenv("ZELT_JOURNAL", "off", 0);
        setenv("ZELT_LAB_DB", "off", 0);
    }

    Program() : Program(WindowOptions()) {}
    explicit Program(headless::Options options)
        : windows(std::move(options)),
          seam(&windows),
          dialog(windows, bus, headless::HeadlessWindowSystem::Instance()) {
        JournalOffUnlessNamed();
    }
    // The program talks to `front` instead of `windows`.  A front with a
    // `target` passes everything on to it, set here to `windows`; one without
    // (a window system that does nothing) leaves `windows` only the dialog's
    // creation and the clock.
    template <std::derived_from<ws::WindowSystem> Front>
    explicit Program(Front& front, headless::Options options = WindowOptions())
        : windows(std::move(options)),
          seam(Aim(front)),
          dialog(*seam, bus, headless::HeadlessWindowSystem::Instance()) {
        JournalOffUnlessNamed();
    }
    ~Program() { activeDialog = nullptr; }

    // Back to the state just after construction (then Start again): a new
    // dialog object built in place, the window system and the bus reset, so
    // that inputs run one after another (the fuzz targets) cost no set-up
    // beyond the dialog's own.  The glyph bitmap is not read again, nor is a
    // descriptor the bus has parsed before.
    void Reset() {
        activeDialog = nullptr;
        dialog.~CHIDtoZELTDlg();
        windows.Reset();
        bus.Reset();
        new (&dialog) CHIDtoZELTDlg(*seam, bus, headless::HeadlessWindowSystem::Instance());
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Creates the window and delivers WM_INITDIALOG and the first repaint.
    bool Start() {
        activeDialog = &dialog;
        if (windows.StartDialog(headless::HeadlessWindowSystem::Instance(), 100,
                                ws::Window::None, DialogProc) != 0)
            return false;
        windows.Pump();
        return true;
    }

    void Advance(std::uint64_t ms) { windows.AdvanceTime(ms); }
    // Delivers one WM_TIMER of `timer` straight to the dialog procedure, as
    // the message loop would, whatever window system the program talks to.
    void Tick(ws::TimerId timer) { DialogProc(windows.Dialog(), ws::msg::Timer, timer, 0); }

    // Plugs the apparatus in and lets the next one-second tick connect it.
    hidvirtual::DeviceId PlugAndConnect() {
        hidvirtual::DeviceId id = 0;
        AsBus([&] { id = bus.Plug(ApparatusConfig()); });
        AdvanceToSecondTick();
        return id;
    }
    // Moves the clock to just after the next tick of the one-second timer.
    void AdvanceToSecondTick() {
        const std::uint64_t now = windows.Now();
        Advance(1000 - now % 1000);
    }
    // Queues `report` and lets one poll tick take it.
    void Feed(hidvirtual::DeviceId id, const std::vector<std::uint8_t>& report) {
        AsBus([&] { bus.QueueInput(id, report); });
        Advance(kPollPeriodMs);
    }
    // Runs the test's own work on the bus (plugging, queueing) as bus work,
    // outside a heap count.
    template <typename F>
    void AsBus(F work) {
        if (bus.enterBus) bus.enterBus();
        work();
        if (bus.leaveBus) bus.leaveBus();
    }
    // A whole archive download: 800 idle reports, three slots each.
    void Download(hidvirtual::DeviceId id) {
        for (unsigned slot = 2; slot < report::ArchiveSlotCount; slot += 3)
            Feed(id, ApparatusReport(report::IdIdle, slot));
    }

    bool TimerRunning(ws::TimerId id) const {
        for (const auto& t : windows.RunningTimers())
            if (t.first == windows.Dialog() && t.second == id) return true;
        return false;
    }
    std::string Status(int part) const { return windows.StatusTextsUtf8().at(std::size_t(part)); }

    // Why the program's state breaks one of its invariants, or empty: the
    // received count matches the flags and the table, every listed test
    // number has five digits and is listed once.
    std::string CheckInvariants() const {
        // Eight flags a word: a flag other than 0 or 1 has a bit of 0xFE set.
        const auto& received = dialog.archive.received;
        static_assert(sizeof received % 8 == 0);
        std::uint32_t set = 0;
        for (std::size_t i = 0; i < sizeof received; i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, received.data() + i, 8);
            if ((word & 0xFEFEFEFEFEFEFEFEull) != 0) return "received flag other than 0 or 1";
            set += std::uint32_t(std::popcount(word));
        }
        if (dialog.archive.receivedCount != set)
            return "receivedCount " + std::to_string(dialog.archive.receivedCount) + " but " +
                   std::to_string(set) + " flags set";
        if (set > report::ArchiveSlotCount) return "more than 2400 slots received";
        // On the stored texts, without copies: the check runs after every
        // step of a fuzz input.  Digits are the same in Windows-1251.
        const std::vector<std::string>& entries = windows.ComboItems(ids::TestList);
        // A number is listed already when its stamp is this check's.
        if (++checkStamp == 0) {  // wrapped: old stamps would match
            std::fill(listedStamps.begin(), listedStamps.end(), 0u);
            checkStamp = 1;
        }
        const std::uint32_t stamp = checkStamp;
        std::uint32_t* listedAt = listedStamps.data();
        for (const std::string& entry : entries) {
            if (entry.size() != 5) return "list entry '" + entry + "' is not five characters";
            unsigned number = 0;
            for (char c : entry) {
                if (c < '0' || c > '9') return "list entry '" + entry + "' is not five digits";
                number = number * 10 + unsigned(c - '0');
            }
            if (listedAt[number] == stamp) return "list entry '" + entry + "' twice";
            listedAt[number] = stamp;
        }
        const int selection = windows.ComboSelection(ids::TestList);
        if (selection < -1 || selection >= int(entries.size())) return "list selection out of range";
        return {};
    }

    // Why what the program holds after WM_CLOSE is not released, or empty.
    // A device record kept from a lost connection is released only by the
    // next search or by the object's end, so it may still be open here.
    std::string CheckReleased() const {
        if (!windows.Ended() || windows.ExitCode() != 0) return "process did not end with 0";
        const std::size_t recordHandles = dialog.device.IsOpen() ? 1 : 0;
        const std::size_t recordDescriptors =
            dialog.device.parsedDescriptor != hidp::Preparsed::None ? 1 : 0;
        if (bus.OpenHandleCount() != recordHandles)
            return std::to_string(bus.OpenHandleCount()) + " device handles open";
        if (bus.OpenInterfaceSetCount() != 0) return "interface set still open";
        if (bus.LivePreparsedCount() != recordDescriptors) return "preparsed data not freed";
        if (windows.LiveGdiObjects() != 0)
            return std::to_string(windows.LiveGdiObjects()) + " GDI objects not deleted";
        if (windows.LiveDcs() != 0) return std::to_string(windows.LiveDcs()) + " DCs not released";
        return {};
    }

    headless::HeadlessWindowSystem windows;
    HookedBus bus;

private:
    // Points a forwarding front at `windows` before the dialog is built on it.
    template <typename Front>
    ws::WindowSystem* Aim(Front& front) {
        if constexpr (requires { front.target; }) front.target = &windows;
        return &front;
    }

    ws::WindowSystem* seam;  // what the dialog talks to: `windows` or a front
    // Per five-digit number, the last CheckInvariants that met it in the
    // list: made once, so the check after every step of a fuzz input neither
    // clears nor allocates anything.
    mutable std::vector<std::uint32_t> listedStamps = std::vector<std::uint32_t>(100000);
    mutable std::uint32_t checkStamp = 0;

public:
    CHIDtoZELTDlg dialog;
};

}  // namespace harness
