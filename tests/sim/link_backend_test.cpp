// The program's side of the link against an in-process zelt-sim server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "app/cp1251.h"
#include "hid/hid_device.h"
#include "hid/link/link_hid_platform.h"
#include "link/apparatus_identity.h"
#include "link/link_protocol.h"
#include "sim/link_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

// Generous waits for the tests about what the link carries, so that a loaded
// machine does not fail them; the program's own one-poll-period waits are
// tested against hostile peers below.
constexpr std::uint32_t kPatientMs = 2000;
// The virtual apparatus's identity in a device path: "vid_10c4&pid_8247".
std::string ApparatusIds() {
    char text[32];
    std::snprintf(text, sizeof text, "vid_%04x&pid_%04x", unsigned(apparatus::VendorId),
                  unsigned(apparatus::ProductId));
    return text;
}
const std::string kApparatusPath = "\\\\?\\hid#zeltlink&" + ApparatusIds() + "#1";

class LinkBackend : public ::testing::Test {
protected:
    void Serve(const char* devices, double rate = 200, std::uint32_t idleTimeoutMs = 5000,
               std::u16string serial = {}) {
        sim::ServerOptions options;
        options.serial = std::move(serial);
        options.model.reportRateHz = rate;
        options.idleTimeoutMs = idleTimeoutMs;
        std::string error;
        ASSERT_TRUE(sim::ParseDeviceList(devices, options.devices, error)) << error;
        server = std::make_unique<sim::LinkServer>(options, [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(logMutex);
            log.push_back(line);
        });
        const sim::Result started = server->Start();
        ASSERT_TRUE(started.ok) << started.message;
        platform = std::make_unique<LinkHidPlatform>(server->Port(), kPatientMs);
    }

    std::vector<std::string> Paths() {
        std::vector<std::string> paths;
        const hidp::InterfaceSet set = platform->OpenInterfaceSet();
        EXPECT_NE(set, hidp::InterfaceSet::None);
        for (std::uint32_t i = 0;; ++i) {
            hidp::InterfaceRef ref;
            std::uint32_t error = 0, size = 0, offset = 0;
            if (!platform->EnumInterface(set, i, ref, error)) {
                EXPECT_EQ(error, hidp::ErrorNoMoreItems);
                break;
            }
            EXPECT_TRUE(platform->GetInterfaceDetailSize(set, ref, size));
            std::vector<char> record(size);
            EXPECT_FALSE(platform->GetInterfaceDetail(set, ref, record.data(), size - 1, offset));
            EXPECT_TRUE(platform->GetInterfaceDetail(set, ref, record.data(), size, offset));
            paths.emplace_back(record.data() + offset);
        }
        platform->CloseInterfaceSet(set);
        return paths;
    }

    std::string ApparatusPath() {
        for (const std::string& p : Paths())
            if (p.find(ApparatusIds()) != std::string::npos) return p;
        return {};
    }

    bool Logged(const std::string& part) { return LinesWith(part) > 0; }
    int LinesWith(const std::string& part) {
        std::lock_guard<std::mutex> lock(logMutex);
        int n = 0;
        for (const auto& line : log)
            if (line.find(part) != std::string::npos) ++n;
        return n;
    }

    // In this order, so that the server (which logs until it stops) goes
    // before the log, and the platform before the server.
    std::mutex logMutex;
    std::vector<std::string> log;
    std::unique_ptr<sim::LinkServer> server;
    std::unique_ptr<LinkHidPlatform> platform;
};

TEST_F(LinkBackend, ListsDevicesWithTheirIdentity) {
    Serve("foreign,apparatus");
    const std::vector<std::string> paths = Paths();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[1].find("\\\\?\\hid#zeltlink&" + ApparatusIds() + "#"), 0u) << paths[1];

    const std::pair<std::uint16_t, std::u16string> expected[] = {
        {0x2A1F, u"USB-мышь"}, {apparatus::VendorId, std::u16string(apparatus::Product)}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(paths[i]);
        const hidp::DeviceHandle h = platform->Open(paths[i].c_str(), false, false, false);
        ASSERT_NE(h, hidp::DeviceHandle::Invalid);
        hidp::Attributes attributes;
        ASSERT_TRUE(platform->GetAttributes(h, attributes));
        EXPECT_EQ(attributes.vendorId, expected[i].first);
        char16_t text[64] = {};
        ASSERT_TRUE(platform->GetProductString(h, text, sizeof text));
        EXPECT_EQ(std::u16string(text), expected[i].second);
        // A buffer too small gets what fits, terminated, and false.
        char16_t small[3] = {u'?', u'?', u'?'};
        EXPECT_FALSE(platform->GetProductString(h, small, sizeof small));
        EXPECT_EQ(small[2], 0);
        hidp::Preparsed preparsed{};
        ASSERT_TRUE(platform->GetPreparsedData(h, preparsed));
        hidp::Caps caps;
        EXPECT_EQ(platform->GetCaps(preparsed, caps), hidp::StatusSuccess);
        if (i == 1) {
            EXPECT_EQ(caps.inputReportByteLength, 64);
            EXPECT_EQ(caps.outputReportByteLength, 64);
        }
        EXPECT_TRUE(platform->FreePreparsedData(preparsed));
        // Without read access there are no reports.
        std::uint8_t buffer[64];
        std::uint32_t got = 0;
        EXPECT_EQ(platform->Read(h, buffer, 64, got, 50), hidp::ReadResult::Failed);
        EXPECT_TRUE(platform->Close(h));
        EXPECT_FALSE(platform->Close(h));
    }
    EXPECT_EQ(platform->OpenHandleCount(), 0u);
}

TEST_F(LinkBackend, ReadsReportsAndWritesCommands) {
    Serve("apparatus");
    const std::string path = ApparatusPath();
    ASSERT_FALSE(path.empty());
    const hidp::DeviceHandle h = platform->Open(path.c_str(), true, true, false);
    ASSERT_NE(h, hidp::DeviceHandle::Invalid);

    std::uint8_t report[70];
    std::uint32_t got = 0;
    ASSERT_EQ(platform->Read(h, report, sizeof report, got, 2000), hidp::ReadResult::Ok);
    EXPECT_EQ(got, 64u);
    EXPECT_EQ(report[0], 7);
    EXPECT_EQ(report[2], sim::PowerUpSetupA);
    // A buffer shorter than the report fails the read.
    EXPECT_EQ(platform->Read(h, report, 63, got, 2000), hidp::ReadResult::Failed);

    std::uint8_t command[64] = {1, 4, 0x22, 0xE5};
    std::uint32_t written = 0;
    EXPECT_FALSE(platform->Write(h, command, 4, written)) << "only whole output reports";
    ASSERT_TRUE(platform->Write(h, command, 64, written));
    EXPECT_EQ(written, 64u);

    // The apparatus reports the new setup back, with its own bits.
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    bool taken = false;
    while (!taken && Clock::now() < deadline) {
        ASSERT_EQ(platform->Read(h, report, 64, got, 1000), hidp::ReadResult::Ok);
        taken = report[2] == 0xAA && report[3] == 0xE5;
    }
    EXPECT_TRUE(taken);
    const auto sent = server->SentReports();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], std::vector<std::uint8_t>(command, command + 64));
}

TEST_F(LinkBackend, ReadTimesOutWhenNoReportComes) {
    Serve("apparatus", 1);  // one report a second
    const hidp::DeviceHandle h = platform->Open(ApparatusPath().c_str(), true, true, false);
    ASSERT_NE(h, hidp::DeviceHandle::Invalid);
    std::uint8_t report[64];
    std::uint32_t got = 0;
    ASSERT_EQ(platform->Read(h, report, 64, got, 3000), hidp::ReadResult::Ok);
    const auto begin = Clock::now();
    EXPECT_EQ(platform->Read(h, report, 64, got, 100), hidp::ReadResult::TimedOut);
    const auto waited = Clock::now() - begin;
    EXPECT_GE(waited, std::chrono::milliseconds(90));
    EXPECT_LT(waited, std::chrono::milliseconds(600));
}

TEST_F(LinkBackend, UnplugFailsTheHandleAndPlugGivesANewDevice) {
    Serve("apparatus");
    const std::string path = ApparatusPath();
    const hidp::DeviceHandle h = platform->Open(path.c_str(), true, true, false);
    ASSERT_NE(h, hidp::DeviceHandle::Invalid);
    std::uint8_t report[64];
    std::uint32_t got = 0;
    ASSERT_EQ(platform->Read(h, report, 64, got, 2000), hidp::ReadResult::Ok);

    server->Unplug();
    hidp::ReadResult r = hidp::ReadResult::Ok;
    for (int i = 0; i < 200 && r == hidp::ReadResult::Ok; ++i)
        r = platform->Read(h, report, 64, got, 1000);  // reports queued before the unplug
    EXPECT_EQ(r, hidp::ReadResult::Failed);
    EXPECT_EQ(platform->Read(h, report, 64, got, 10), hidp::ReadResult::Failed);
    std::uint8_t command[64] = {2, 0x80};
    std::uint32_t written = 0;
    EXPECT_FALSE(platform->Write(h, command, 64, written));
    EXPECT_TRUE(Paths().empty());
    EXPECT_EQ(platform->Open(path.c_str(), true, true, false), hidp::DeviceHandle::Invalid);
    platform->Close(h);

    server->Plug();
    const std::string again = ApparatusPath();
    ASSERT_FALSE(again.empty());
    EXPECT_NE(again, path) << "a replugged device is a new device";
    const hidp::DeviceHandle h2 = platform->Open(again.c_str(), true, true, false);
    ASSERT_NE(h2, hidp::DeviceHandle::Invalid);
    EXPECT_EQ(platform->Read(h2, report, 64, got, 2000), hidp::ReadResult::Ok);
}

TEST_F(LinkBackend, AServerThatGoesAwayFailsTheRead) {
    Serve("apparatus");
    const hidp::DeviceHandle h = platform->Open(ApparatusPath().c_str(), true, true, false);
    ASSERT_NE(h, hidp::DeviceHandle::Invalid);
    server->Stop();
    std::uint8_t report[64];
    std::uint32_t got = 0;
    hidp::ReadResult r = hidp::ReadResult::Ok;
    for (int i = 0; i < 200 && r == hidp::ReadResult::Ok; ++i)
        r = platform->Read(h, report, 64, got, 1000);
    EXPECT_EQ(r, hidp::ReadResult::Failed);
}

TEST(LinkBackendAlone, NoServerMeansNoDevicesQuickly) {
    // A port that was just free: nothing listens there.
    std::uint16_t port = 0;
    {
        asio::io_context io;
        asio::ip::tcp::acceptor probe(io, {asio::ip::address_v4::loopback(), 0});
        port = probe.local_endpoint().port();
    }
    LinkHidPlatform platform(port);
    const auto begin = Clock::now();
    const hidp::InterfaceSet set = platform.OpenInterfaceSet();
    hidp::InterfaceRef ref;
    std::uint32_t error = 0;
    EXPECT_FALSE(platform.EnumInterface(set, 0, ref, error));
    EXPECT_EQ(error, hidp::ErrorNoMoreItems);
    platform.CloseInterfaceSet(set);
    EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(400));
    EXPECT_EQ(platform.Open(kApparatusPath.c_str(), true, true, false),
              hidp::DeviceHandle::Invalid);
}

TEST(LinkBackendAlone, AServerSpeakingNonsenseListsNoDevices) {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    std::thread fake([&] {
        asio::ip::tcp::socket s(io);
        acceptor.accept(s);
        std::uint8_t request[8];
        asio::read(s, asio::buffer(request));
        const char reply[] = "HTTP/1.0 200 OK\r\n\r\n";
        asio::error_code ignored;
        asio::write(s, asio::buffer(reply, sizeof reply - 1), ignored);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    LinkHidPlatform platform(acceptor.local_endpoint().port(), kPatientMs);
    const hidp::InterfaceSet set = platform.OpenInterfaceSet();
    hidp::InterfaceRef ref;
    std::uint32_t error = 0;
    EXPECT_FALSE(platform.EnumInterface(set, 0, ref, error));
    EXPECT_EQ(error, hidp::ErrorNoMoreItems);
    fake.join();
}

TEST_F(LinkBackend, TheServerClosesAConnectionThatSendsNonsense) {
    Serve("apparatus");
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    s.connect({asio::ip::address_v4::loopback(), server->Port()});
    const std::uint8_t oversized[] = {'Z', 'L', 1, 0x04, 1, 0, 0xFF, 0xFF};
    asio::write(s, asio::buffer(oversized));
    std::uint8_t byte;
    asio::error_code ec;
    s.read_some(asio::buffer(&byte, 1), ec);
    EXPECT_EQ(ec, asio::error::eof);
    for (int i = 0; i < 100 && !Logged("malformed message"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(Logged("malformed message (payload of 65535 bytes"));
}

// Each apparatus has its own serial, the foreign device and an apparatus
// served without one have none; the program's transport reads it as UTF-8.
TEST_F(LinkBackend, TheSerialOfEachDeviceAndNoneWithoutOne) {
    Serve("apparatus,foreign,apparatus", 200, 5000, u"ZS-Ж7");
    const std::vector<std::string> paths = Paths();
    ASSERT_EQ(paths.size(), 3u);
    const char16_t* expected[] = {u"ZS-Ж7", nullptr, u"ZS-Ж7-2"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(paths[i]);
        const hidp::DeviceHandle h = platform->Open(paths[i].c_str(), false, false, false);
        ASSERT_NE(h, hidp::DeviceHandle::Invalid);
        char16_t text[64] = {u'?'};
        EXPECT_EQ(platform->GetSerialNumberString(h, text, sizeof text), expected[i] != nullptr);
        if (expected[i]) {
            EXPECT_EQ(std::u16string(text), expected[i]);
        }
        EXPECT_TRUE(platform->Close(h));
    }
    {
        CHidDevice hid(*platform);
        ASSERT_EQ(hid.FindDevice(), 1u);
        EXPECT_EQ(hid.SerialNumber(), "ZS-Ж7");
    }
    platform.reset();
    server.reset();
    Serve("apparatus");
    CHidDevice plain(*platform);
    ASSERT_EQ(plain.FindDevice(), 1u);
    EXPECT_EQ(plain.SerialNumber(), "");
}

// A server from before the serial refuses the open flag that asks for it by
// closing the connection; the backend opens again without it and the
// device has no serial.
TEST(LinkBackendAlone, AnOlderServerWithoutTheSerialStillOpens) {
    asio::io_context io;
    tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    std::vector<std::uint8_t> flagsAsked;
    std::thread old([&] {
        for (int connection = 0; connection < 2; ++connection) {
            tcp::socket s(io);
            acceptor.accept(s);
            std::uint8_t request[9];
            asio::error_code ec;
            asio::read(s, asio::buffer(request), ec);
            if (ec) return;
            flagsAsked.push_back(request[8]);
            if ((request[8] & ~(zlink::OpenRead | zlink::OpenWrite)) != 0) continue;  // refused
            zlink::Message result{zlink::Type::OpenResult, 1, {0}};
            // An older server's description: nothing after the descriptor.
            zlink::EncodeDescription(zlink::ApparatusDescription(), result.payload);
            asio::write(s, asio::buffer(zlink::Encode(result)), ec);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    LinkHidPlatform platform(acceptor.local_endpoint().port(), kPatientMs);
    const hidp::DeviceHandle h = platform.Open(kApparatusPath.c_str(), true, true, false);
    EXPECT_NE(h, hidp::DeviceHandle::Invalid);
    char16_t text[8] = {};
    EXPECT_FALSE(platform.GetSerialNumberString(h, text, sizeof text));
    old.join();
    const std::vector<std::uint8_t> expected = {
        zlink::OpenRead | zlink::OpenWrite | zlink::OpenSerial, zlink::OpenRead | zlink::OpenWrite};
    EXPECT_EQ(flagsAsked, expected);
}

// The program's transport over the link: found, named, read and commanded
// like the apparatus on USB.
TEST_F(LinkBackend, TheProgramsTransportFindsAndDrivesTheApparatus) {
    Serve("foreign,apparatus");
    CHidDevice hid(*platform);
    ASSERT_EQ(hid.FindDevice(), 1u);
    char product[128];
    ASSERT_TRUE(hid.GetDeviceString(6, product, sizeof product));
    EXPECT_STREQ(product, CP1251("ЗЕЛТ-12К").c_str());
    char manufacturer[118];
    ASSERT_TRUE(hid.GetDeviceString(5, manufacturer, sizeof manufacturer));
    EXPECT_STREQ(manufacturer, CP1251("Испытательная техника").c_str());

    const std::uint8_t* report = nullptr;
    ReceiveStatus status = ReceiveStatus::Waiting;
    for (int i = 0; i < 100 && status == ReceiveStatus::Waiting; ++i)
        status = hid.ReceiveInputReport(report);
    ASSERT_EQ(status, ReceiveStatus::Received);
    EXPECT_EQ(report[0], 7);

    const std::uint8_t start[] = {2, 0x80};
    EXPECT_TRUE(hid.SendOutputReport(start, sizeof start));
    bool running = false;
    for (int i = 0; i < 200 && !running; ++i) {
        status = hid.ReceiveInputReport(report);
        running = status == ReceiveStatus::Received && report[0] == 8;
    }
    EXPECT_TRUE(running);
    EXPECT_TRUE(Logged("START: test"));
    // One command, one output report of the full length.
    const auto sent = server->SentReports();
    ASSERT_EQ(sent.size(), 1u);
    std::vector<std::uint8_t> expected(64, 0);
    expected[0] = 2;
    expected[1] = 0x80;
    EXPECT_EQ(sent[0], expected);

    server->Unplug();
    for (int i = 0; i < 500 && status != ReceiveStatus::NotReceived; ++i)
        status = hid.ReceiveInputReport(report);
    EXPECT_EQ(status, ReceiveStatus::NotReceived);
}

// ---- Hostile peers: the caller is never held longer than one poll period ----

// A peer on a port of its own that answers the first open of device 1 as
// the apparatus would and then does what the test says.  The acceptor's
// small receive buffer makes a peer that does not read fill up quickly.
class HostilePeer {
public:
    HostilePeer() : acceptor(io, {asio::ip::address_v4::loopback(), 0}) {
        acceptor.set_option(asio::socket_base::receive_buffer_size(4096));
    }
    ~HostilePeer() {
        if (thread.joinable()) thread.join();
    }
    std::uint16_t Port() const { return acceptor.local_endpoint().port(); }

    // Accepts one connection, answers its open, then runs `then` on it.
    void Serve(std::function<void(tcp::socket&)> then) {
        thread = std::thread([this, then] {
            tcp::socket s(io);
            acceptor.accept(s);
            std::uint8_t request[9];  // the open: header and one flag byte
            asio::read(s, asio::buffer(request));
            zlink::Message result{zlink::Type::OpenResult, 1,
                                  {std::uint8_t(zlink::OpenStatus::Opened)}};
            zlink::DeviceDescription d;
            d.vendorId = apparatus::VendorId;
            d.productId = apparatus::ProductId;
            d.reportDescriptor.assign(apparatus::ReportDescriptor.begin(),
                                      apparatus::ReportDescriptor.end());
            zlink::EncodeDescription(d, result.payload);
            asio::write(s, asio::buffer(zlink::Encode(result)));
            then(s);
        });
    }

    asio::io_context io;
    tcp::acceptor acceptor;

private:
    std::thread thread;
};

Clock::duration Took(const std::function<void()>& call) {
    const auto begin = Clock::now();
    call();
    return Clock::now() - begin;
}

// Well above one poll period, well below what the unbounded waits took (the
// whole flood, a full second, for ever).
constexpr auto kHeld = std::chrono::milliseconds(400);
// For the flood and the stalled write, which held the caller for seconds: a
// wider margin, so a loaded machine's scheduling is not taken for the fault.
constexpr auto kHeldBySeconds = std::chrono::milliseconds(1500);

TEST(LinkBackendHostile, AFloodingPeerDoesNotHoldARead) {
    // Input reports as fast as the socket takes them, for three seconds; the
    // shortest ones, which cost the reader the most per byte.  Made before
    // the peer serves, so the flood starts as soon as the link is open, and
    // declared before the peer, whose thread uses them until it is joined.
    std::vector<std::uint8_t> burst;
    const std::vector<std::uint8_t> input{7};
    for (int k = 0; k < 8000; ++k) zlink::Encode({zlink::Type::InputReport, 1, input}, burst);
    std::atomic<bool> stop{false};
    HostilePeer peer;
    peer.Serve([&](tcp::socket& s) {
        const auto until = Clock::now() + std::chrono::seconds(3);
        asio::error_code ec;
        while (!ec && !stop && Clock::now() < until) asio::write(s, asio::buffer(burst), ec);
    });
    LinkHidPlatform platform(peer.Port());
    const hidp::DeviceHandle h = platform.Open(kApparatusPath.c_str(), true, true, false);
    ASSERT_NE(h, hidp::DeviceHandle::Invalid);
    std::uint8_t report[64];
    std::uint32_t got = 0;
    // The peer's thread may not have written yet (a slow machine): wait for
    // the first report before the flood is under way.
    hidp::ReadResult first = hidp::ReadResult::TimedOut;
    for (const auto until = Clock::now() + std::chrono::seconds(2);
         first == hidp::ReadResult::TimedOut && Clock::now() < until;)
        first = platform.Read(h, report, 64, got, 20);
    ASSERT_EQ(first, hidp::ReadResult::Ok);
    for (int i = 0; i < 20; ++i) {
        hidp::ReadResult r = hidp::ReadResult::Failed;
        EXPECT_LT(Took([&] { r = platform.Read(h, report, 64, got, 20); }), kHeldBySeconds);
        ASSERT_EQ(r, hidp::ReadResult::Ok);
        EXPECT_EQ(report[0], 7);
    }
    std::uint8_t command[64] = {2, 0x80};
    std::uint32_t written = 0;
    EXPECT_LT(Took([&] { platform.Write(h, command, 64, written); }), kHeldBySeconds);
    stop = true;
    platform.Close(h);
}

TEST(LinkBackendHostile, AStoppedPeerDoesNotHoldASearchOrAnOpen) {
    // A listening socket that never accepts: the kernel completes the
    // connection in its backlog and nothing ever answers, as with a zelt-sim
    // stopped by a signal.
    asio::io_context io;
    tcp::acceptor stopped(io, {asio::ip::address_v4::loopback(), 0});
    LinkHidPlatform platform(stopped.local_endpoint().port());
    for (int search = 0; search < 3; ++search) {
        hidp::InterfaceSet set = hidp::InterfaceSet::None;
        EXPECT_LT(Took([&] { set = platform.OpenInterfaceSet(); }), kHeld);
        hidp::InterfaceRef ref;
        std::uint32_t error = 0;
        EXPECT_FALSE(platform.EnumInterface(set, 0, ref, error));
        EXPECT_EQ(error, hidp::ErrorNoMoreItems);
        // Opens made during the search share its one wait.
        hidp::DeviceHandle h = hidp::DeviceHandle::Invalid;
        EXPECT_LT(Took([&] {
                      for (int k = 0; k < 5; ++k)
                          h = platform.Open(kApparatusPath.c_str(), true, true, false);
                  }),
                  kHeld);
        EXPECT_EQ(h, hidp::DeviceHandle::Invalid);
        platform.CloseInterfaceSet(set);
        EXPECT_LT(Took([&] { h = platform.Open(kApparatusPath.c_str(), false, false, false); }), kHeld);
        EXPECT_EQ(h, hidp::DeviceHandle::Invalid);
    }
    EXPECT_EQ(platform.OpenHandleCount(), 0u);
}

TEST(LinkBackendHostile, APeerThatStopsReadingDropsTheLinkInsteadOfHoldingAWrite) {
    std::atomic<bool> done{false};  // before the peer, whose thread reads it until joined
    HostilePeer peer;
    peer.Serve([&](tcp::socket& s) {
        // Reads nothing more; lets the connection go after six seconds so
        // that a write blocked for ever ends too.
        const auto until = Clock::now() + std::chrono::seconds(6);
        while (!done && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        asio::error_code ignored;
        s.close(ignored);
    });
    LinkHidPlatform platform(peer.Port());
    const hidp::DeviceHandle h = platform.Open(kApparatusPath.c_str(), true, true, false);
    ASSERT_NE(h, hidp::DeviceHandle::Invalid);
    std::uint8_t command[64] = {2, 0x80};
    std::uint32_t written = 0;
    bool ok = true;
    Clock::duration longest{};
    int writes = 0;
    for (; ok && writes < 2'000'000; ++writes)
        longest = std::max(longest, Took([&] { ok = platform.Write(h, command, 64, written); }));
    EXPECT_FALSE(ok) << "the buffers filled and the link was given up";
    EXPECT_LT(longest, kHeldBySeconds) << "after " << writes << " writes";
    // The link stays dropped, as after a pulled cable.
    EXPECT_FALSE(platform.Write(h, command, 64, written));
    std::uint8_t report[64];
    std::uint32_t got = 0;
    EXPECT_EQ(platform.Read(h, report, 64, got, 20), hidp::ReadResult::Failed);
    platform.Close(h);
    done = true;
}

// ---- zelt-sim against careless and hostile clients ----------------------------

// Everything the server sends on `s` until it closes the connection, or
// nothing more comes for two seconds (then `closed` stays false).
std::vector<zlink::Message> ReadUntilClosed(tcp::socket& s, bool& closed) {
    std::vector<zlink::Message> got;
    zlink::Decoder decoder;
    closed = false;
    s.non_blocking(true);
    auto quietSince = Clock::now();
    std::uint8_t chunk[4096];
    while (Clock::now() - quietSince < std::chrono::seconds(2)) {
        asio::error_code ec;
        const std::size_t n = s.read_some(asio::buffer(chunk), ec);
        if (ec == asio::error::would_block) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (ec) {
            closed = true;
            break;
        }
        quietSince = Clock::now();
        decoder.Feed(chunk, n);
        zlink::Message m;
        while (decoder.Next(m) == zlink::Decoder::Result::Message) got.push_back(m);
    }
    return got;
}

std::vector<std::uint8_t> Repeated(const zlink::Message& m, int times) {
    std::vector<std::uint8_t> bytes;
    for (int k = 0; k < times; ++k) zlink::Encode(m, bytes);
    return bytes;
}

TEST_F(LinkBackend, AnOpenOfAnUnknownDeviceIsRefusedOnceAndEndsTheConnection) {
    Serve("apparatus");
    asio::io_context io;
    for (int client = 0; client < 10; ++client) {
        tcp::socket s(io);
        s.connect({asio::ip::address_v4::loopback(), server->Port()});
        // Asks again and again without reading.
        asio::write(s, asio::buffer(Repeated({zlink::Type::Open, 999, {zlink::OpenRead}}, 500)));
        bool closed = false;
        const std::vector<zlink::Message> got = ReadUntilClosed(s, closed);
        EXPECT_TRUE(closed);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].type, zlink::Type::OpenResult);
        EXPECT_EQ(got[0].payload, std::vector<std::uint8_t>{std::uint8_t(zlink::OpenStatus::NoSuchDevice)});
    }
    EXPECT_EQ(LinesWith("no such device"), 1) << "one line for the cause, not one per request";
    bool quit = false;
    const auto status = server->Command("status", quit);
    EXPECT_NE(std::find_if(status.begin(), status.end(),
                           [](const std::string& l) { return l.find("refused: 10 open(s)") == 0; }),
              status.end());
    EXPECT_FALSE(ApparatusPath().empty()) << "the server still serves";
}

TEST_F(LinkBackend, AnOutputReportWithAnotherDevicesIdIsRefused) {
    Serve("apparatus,apparatus");
    const std::vector<std::string> paths = Paths();
    ASSERT_EQ(paths.size(), 2u);
    const std::uint16_t first = std::uint16_t(std::stoi(paths[0].substr(paths[0].rfind('#') + 1)));
    const std::uint16_t second = std::uint16_t(std::stoi(paths[1].substr(paths[1].rfind('#') + 1)));
    asio::io_context io;
    tcp::socket s(io);
    s.connect({asio::ip::address_v4::loopback(), server->Port()});
    asio::write(s, asio::buffer(zlink::Encode({zlink::Type::Open, first, {zlink::OpenWrite}})));
    std::vector<std::uint8_t> report(64, 0);
    report[0] = 2;
    report[1] = 0x80;  // START, meant for the second apparatus
    asio::write(s, asio::buffer(zlink::Encode({zlink::Type::OutputReport, second, report})));
    bool closed = false;
    const std::vector<zlink::Message> got = ReadUntilClosed(s, closed);
    EXPECT_TRUE(closed);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].type, zlink::Type::OpenResult);
    EXPECT_TRUE(server->SentReports().empty());
    EXPECT_FALSE(Logged("START: test"));
    EXPECT_EQ(LinesWith("refused, connection closed"), 1);
}

TEST_F(LinkBackend, IdleConnectionsTimeOutAndNoLongerLockTheProgramOut) {
    Serve("apparatus", 200, 300);
    asio::io_context io;
    std::vector<std::unique_ptr<tcp::socket>> idle;
    for (int k = 0; k < 70; ++k) {  // the server's 64 and more: connected, silent
        idle.push_back(std::make_unique<tcp::socket>(io));
        idle.back()->connect({asio::ip::address_v4::loopback(), server->Port()});
    }
    // A listing left open after its answer is idle as well.
    const hidp::InterfaceSet kept = platform->OpenInterfaceSet();
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    std::string path;
    while (path.empty() && Clock::now() < deadline) {
        path = ApparatusPath();
        if (path.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(path.empty()) << "the program stays locked out";
    EXPECT_EQ(LinesWith("connection closed"), 1) << "one line for the cause";
    EXPECT_EQ(LinesWith("too many connections"), 1);
    // The program's own reading connection stays: reports keep flowing.
    const hidp::DeviceHandle h = platform->Open(path.c_str(), true, true, false);
    ASSERT_NE(h, hidp::DeviceHandle::Invalid);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    std::uint8_t report[64];
    std::uint32_t got = 0;
    for (int i = 0; i < 100; ++i) ASSERT_EQ(platform->Read(h, report, 64, got, 1000), hidp::ReadResult::Ok);
    platform->CloseInterfaceSet(kept);
}

}  // namespace
