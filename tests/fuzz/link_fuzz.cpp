// Arbitrary bytes on the loopback link, in both directions.  The first byte
// chooses:
//  - the framing alone: the bytes cut into chunks go through the link's
//    decoder; every message it hands out must encode back to exactly the
//    bytes it was cut from, and once it refuses it stays refused;
//  - towards zelt-sim: the bytes go to the real server on a connection of
//    their own, after which the server must still list its apparatus;
//  - towards the program: a stand-in server answers every connection the
//    link backend makes (listings, opens) with the next chunk of the input,
//    framed or raw, while the headless program searches, connects and polls.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "hid/link/link_hid_platform.h"
#include "link/link_protocol.h"
#include "sim/link_server.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/program_harness.h"

namespace {

using asio::ip::tcp;
using fuzzing::Fail;

// ---- The framing ---------------------------------------------------------------

void Framing(fuzzing::Input& in) {
    const std::vector<std::uint8_t> stream = in.Rest();
    zlink::Decoder decoder;
    std::size_t fed = 0, taken = 0;
    bool refused = false;
    while (fed < stream.size()) {
        const std::size_t chunk = std::min<std::size_t>(1 + stream[fed] % 97, stream.size() - fed);
        decoder.Feed(stream.data() + fed, chunk);
        fed += chunk;
        zlink::Message m;
        for (;;) {
            const auto r = decoder.Next(m);
            if (r == zlink::Decoder::Result::NeedMore) break;
            if (r == zlink::Decoder::Result::Refused) {
                refused = true;
                break;
            }
            if (refused) Fail("a message after the stream was refused");
            const std::vector<std::uint8_t> again = zlink::Encode(m);
            if (taken + again.size() > fed ||
                !std::equal(again.begin(), again.end(), stream.begin() + std::ptrdiff_t(taken)))
                Fail("a decoded message does not encode back to its bytes");
            taken += again.size();
            if (!zlink::CheckPayload(m.type, m.payload).empty())
                Fail("a message handed out with a payload that does not fit its type");
        }
        if (refused && decoder.Next(m) != zlink::Decoder::Result::Refused)
            Fail("a refused decoder took up again");
    }
}

// ---- Towards zelt-sim ------------------------------------------------------------

sim::LinkServer& RealServer() {
    // One server for the whole run: starting one per input would cost more
    // than the input.
    static sim::LinkServer* server = [] {
        sim::ServerOptions options;
        auto* s = new sim::LinkServer(options, [](const std::string&) {});
        if (!s->Start().ok) Fail("zelt-sim's server did not start");
        return s;
    }();
    return *server;
}

void TowardsServer(fuzzing::Input& in) {
    sim::LinkServer& server = RealServer();
    {
        asio::io_context io;
        tcp::socket socket(io);
        asio::error_code ec;
        socket.connect({asio::ip::address_v4::loopback(), server.Port()}, ec);
        if (ec) Fail("cannot connect to zelt-sim's server");
        const std::vector<std::uint8_t> bytes = in.Rest();
        asio::write(socket, asio::buffer(bytes), ec);
        // Whatever it answers, until it closes or goes quiet.
        socket.non_blocking(true, ec);
        std::uint8_t sink[4096];
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
        while (std::chrono::steady_clock::now() < until) {
            socket.read_some(asio::buffer(sink), ec);
            if (ec && ec != asio::error::would_block) break;
            if (ec) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        socket.close(ec);
    }
    // It still serves: a listing finds its one apparatus (waited for
    // patiently, so that a slow sanitized run is no finding).
    LinkHidPlatform platform(server.Port(), 2000);
    const hidp::InterfaceSet set = platform.OpenInterfaceSet();
    hidp::InterfaceRef ref;
    std::uint32_t error = 0;
    if (!platform.EnumInterface(set, 0, ref, error)) Fail("zelt-sim's server lists nothing after the bytes");
    platform.CloseInterfaceSet(set);
}

// ---- Towards the program -----------------------------------------------------------

// Answers the n-th connection with the n-th chunk, then closes its side.
class StandIn {
public:
    StandIn() : acceptor(io, {asio::ip::address_v4::loopback(), 0}) {
        thread = std::thread([this] { Serve(); });
    }
    ~StandIn() = delete;  // lives for the whole run

    std::uint16_t Port() const { return acceptor.local_endpoint().port(); }

    void Script(std::vector<std::vector<std::uint8_t>> chunks) {
        std::lock_guard lock(mutex);
        script = std::move(chunks);
        next = 0;
    }
    // Waits for the handlers of the connections of the last input.
    void Finish() {
        std::vector<std::thread> done;
        {
            std::lock_guard lock(mutex);
            done.swap(handlers);
        }
        for (auto& t : done) t.join();
    }

private:
    void Serve() {
        for (;;) {
            auto socket = std::make_shared<tcp::socket>(io);
            asio::error_code ec;
            acceptor.accept(*socket, ec);
            if (ec) continue;
            std::vector<std::uint8_t> answer;
            {
                std::lock_guard lock(mutex);
                if (next < script.size()) answer = script[next];
                ++next;
                handlers.emplace_back([socket, answer] { Answer(*socket, answer); });
            }
        }
    }
    static void Answer(tcp::socket& socket, const std::vector<std::uint8_t>& answer) {
        asio::error_code ec;
        // The request first (a listing or an open), so that closing does
        // not reset the connection under the answer.
        std::uint8_t request[64];
        socket.read_some(asio::buffer(request), ec);
        asio::write(socket, asio::buffer(answer), ec);
        socket.shutdown(tcp::socket::shutdown_send, ec);
        // Until the backend lets the connection go.
        std::uint8_t sink[256];
        while (!ec) socket.read_some(asio::buffer(sink), ec);
    }

    asio::io_context io;
    tcp::acceptor acceptor;
    std::thread thread;
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> script;
    std::size_t next = 0;
    std::vector<std::thread> handlers;
};

StandIn& TheStandIn() {
    static StandIn* standIn = new StandIn();
    return *standIn;
}

// A chunk: raw bytes, or messages the input describes and this frames.
std::vector<std::uint8_t> Chunk(fuzzing::Input& in) {
    const std::uint8_t kind = in.Byte();
    if (kind & 1) return in.Take(in.U16() % 2048);
    std::vector<std::uint8_t> out;
    for (int k = 0, count = 1 + kind / 64; k < count; ++k) {
        zlink::Message m;
        static constexpr zlink::Type kTypes[] = {zlink::Type::DeviceInfo, zlink::Type::ListEnd,
                                                 zlink::Type::OpenResult, zlink::Type::InputReport,
                                                 zlink::Type::Unplugged};
        m.type = kTypes[in.Byte() % 5];
        m.device = in.Byte() % 4;
        const std::uint8_t form = in.Byte();
        if ((m.type == zlink::Type::DeviceInfo || m.type == zlink::Type::OpenResult) && form < 200) {
            // A well-formed description with the input's identity, strings
            // and descriptor, which mostly is the apparatus's.
            zlink::DeviceDescription d;
            const auto config = harness::ApparatusConfig();
            d.vendorId = form < 150 ? config.vendorId : in.U16();
            d.productId = form < 150 ? config.productId : in.U16();
            d.manufacturer = config.manufacturer;
            d.product = config.product;
            d.reportDescriptor = config.reportDescriptor;
            if (form >= 100) {
                std::vector<std::uint8_t> bytes = in.Take(in.Byte());
                for (std::size_t i = 0; i < bytes.size() && i < d.reportDescriptor.size(); ++i)
                    d.reportDescriptor[i] ^= bytes[i];
            }
            if (m.type == zlink::Type::OpenResult) m.payload.push_back(0);
            zlink::EncodeDescription(d, m.payload);
        } else if (m.type == zlink::Type::ListEnd) {
            m.payload = {in.Byte(), 0};
        } else if (m.type == zlink::Type::InputReport) {
            m.payload = in.Take(1 + in.Byte() % 80);
            if (!m.payload.empty() && form < 200) m.payload[0] = form & 1 ? 8 : 7;
        } else {
            m.payload = in.Take(in.Byte() % 16);
        }
        zlink::Encode(m, out);
    }
    return out;
}

void TowardsProgram(fuzzing::Input& in) {
    StandIn& standIn = TheStandIn();
    std::vector<std::vector<std::uint8_t>> chunks;
    for (int k = 0; k < 12 && !in.Empty(); ++k) chunks.push_back(Chunk(in));
    standIn.Script(std::move(chunks));
    {
        headless::HeadlessWindowSystem windows(harness::Program::WindowOptions());
        LinkHidPlatform link(standIn.Port());
        CHIDtoZELTDlg dialog(windows, link, headless::HeadlessWindowSystem::Instance());
        activeDialog = &dialog;
        if (windows.StartDialog(headless::HeadlessWindowSystem::Instance(), 100, ws::Window::None,
                                DialogProc) != 0)
            Fail("the dialog did not start");
        // Three seconds: three searches, and the poll ticks between them.
        for (int tick = 0; tick < 150; ++tick) {
            windows.AdvanceTime(kPollPeriodMs);
            if (dialog.archive.receivedCount > report::ArchiveSlotCount)
                Fail("more than 2400 slots received");
        }
        windows.Close();
        activeDialog = nullptr;
    }
    standIn.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::Input in(data, size);
    switch (in.Byte() % 3) {
    case 0:
        Framing(in);
        break;
    case 1:
        TowardsServer(in);
        break;
    case 2:
        TowardsProgram(in);
        break;
    }
    return 0;
}
