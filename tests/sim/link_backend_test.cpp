// The program's side of the link against an in-process zelt-sim server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "app/cp1251.h"
#include "hid/hid_device.h"
#include "hid/link/link_hid_platform.h"
#include "sim/apparatus_identity.h"
#include "sim/link_server.h"

namespace {

using Clock = std::chrono::steady_clock;

class LinkBackend : public ::testing::Test {
protected:
    void Serve(const char* devices, double rate = 200) {
        sim::ServerOptions options;
        options.model.reportRateHz = rate;
        std::string error;
        ASSERT_TRUE(sim::ParseDeviceList(devices, options.devices, error)) << error;
        server = std::make_unique<sim::LinkServer>(options, [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(logMutex);
            log.push_back(line);
        });
        const sim::Result started = server->Start();
        ASSERT_TRUE(started.ok) << started.message;
        platform = std::make_unique<LinkHidPlatform>(server->Port());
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
            if (p.find("vid_10c4&pid_8247") != std::string::npos) return p;
        return {};
    }

    bool Logged(const std::string& part) {
        std::lock_guard<std::mutex> lock(logMutex);
        for (const auto& line : log)
            if (line.find(part) != std::string::npos) return true;
        return false;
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
    EXPECT_EQ(paths[1].find("\\\\?\\hid#zeltlink&vid_10c4&pid_8247#"), 0u) << paths[1];

    const std::pair<std::uint16_t, std::u16string> expected[] = {
        {0x2A1F, u"USB-мышь"}, {0x10C4, u"ЗЕЛТ-12К"}};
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
    EXPECT_EQ(platform.Open("\\\\?\\hid#zeltlink&vid_10c4&pid_8247#1", true, true, false),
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
    LinkHidPlatform platform(acceptor.local_endpoint().port());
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

}  // namespace
