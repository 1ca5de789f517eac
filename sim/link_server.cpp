/*
 * Serves virtual HID devices to clients over loopback TCP and takes console commands for them. One
 * thread runs the asio loop: a timer tick advances each apparatus by the elapsed time and queues
 * its input reports to the connections reading it, while messages arriving on a connection pass
 * through its decoder to Handle. A connection makes either one listing or one open. Public
 * operations reach the same state through Impl::Call, which runs them on that thread while
 * serving, so devices and sessions need no lock of their own. A stopped server does not start
 * again.
 */
#include "sim/link_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "link/apparatus_identity.h"
#include "link/link_protocol.h"

#include <asio.hpp>

namespace sim {

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// A foreign HID device: a three-button mouse of another maker.  The program
// must pass it over.
constexpr std::uint16_t kForeignVendorId = 0x2A1F;
constexpr std::uint16_t kForeignProductId = 0x0101;
constexpr std::uint8_t kForeignDescriptor[] = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01,  // Generic Desktop, Mouse, Application
    0x09, 0x01, 0xA1, 0x00,              //   Pointer, Physical
    0x05, 0x09, 0x19, 0x01, 0x29, 0x03,  //     Buttons 1..3
    0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02,
    0x95, 0x01, 0x75, 0x05, 0x81, 0x03,  //     padding
    0x05, 0x01, 0x09, 0x30, 0x09, 0x31,  //     X, Y
    0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06,
    0xC0, 0xC0,
};

constexpr std::size_t kMaxSessions = 64;
constexpr std::size_t kMaxQueuedReports = 128;  // per connection, then reports are dropped
// Per connection, answers included: past it the peer is not reading at all
// and the connection is closed.  Answers are few per connection (a listing
// of at most 16 devices, one open result, one unplug).
constexpr std::size_t kMaxQueuedMessages = kMaxQueuedReports + 32;
constexpr std::size_t kMaxSentKept = 10000;
constexpr std::uint64_t kMaxTickMicros = 500'000;  // a stalled server does not burst
// Each idle report carries three slots, so 2400 / 3 = 800 of them cover the archive once.
constexpr std::uint64_t kWalkReports = SlotCount / 3;

// The serial is used for an apparatus alone; a foreign device's description is returned without
// one.
zlink::DeviceDescription DescriptionOf(DeviceKind kind, std::u16string serial) {
    zlink::DeviceDescription d;
    if (kind == DeviceKind::Apparatus) return zlink::ApparatusDescription(std::move(serial));
    d.vendorId = kForeignVendorId;
    d.productId = kForeignProductId;
    d.versionNumber = 0x0210;
    d.manufacturer = u"Прочее оборудование";
    d.product = u"USB-мышь";
    d.reportDescriptor.assign(std::begin(kForeignDescriptor), std::end(kForeignDescriptor));
    return d;
}

// The mask keeps the text to two digits, so it fits the buffer whatever is passed in: 0x1AB gives
// "AB".
std::string Hex2(unsigned v) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", v & 0xFF);
    return text;
}

std::string Number5(unsigned n) {
    char text[8];
    std::snprintf(text, sizeof text, "%05u", n);
    return text;
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

}  // namespace

// Builds the list aside and moves it into `devices` at the end, so a refused text leaves the
// caller's list as it was. "apparatus, foreign" gives two devices; an empty entry between two
// commas is refused as an unknown device, while an empty text fails the count check below.
bool ParseDeviceList(const std::string& text, std::vector<DeviceKind>& devices,
                     std::string& error) {
    std::vector<DeviceKind> out;
    std::string name;
    std::istringstream in(text);
    while (std::getline(in, name, ',')) {
        // For a name of blanks alone the search finds nothing and returns npos, so this clears the
        // name; npos + 1 in the next line is then 0, which is harmless on an empty string.
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        if (name == "apparatus") {
            out.push_back(DeviceKind::Apparatus);
        } else if (name == "foreign") {
            out.push_back(DeviceKind::Foreign);
        } else {
            error = "unknown device \"" + name + "\" (use apparatus or foreign)";
            return false;
        }
    }
    if (out.empty() || out.size() > 16) {
        error = "the device list needs 1 to 16 devices";
        return false;
    }
    devices = std::move(out);
    return true;
}

// All the server's state and the handlers working on it. While serving, everything here runs on
// the thread inside io.run(), one handler at a time, which is why a method can change devices and
// sessions without locking. A new entry point from outside has to go through Call to keep that
// true.
struct LinkServer::Impl {
    struct Device {
        DeviceKind kind;
        std::string name;
        // Null for a foreign device; code that uses the model tests for this first.
        std::unique_ptr<ApparatusModel> model;
        zlink::DeviceDescription description;
        std::uint16_t id = 0;  // the id of this plug-in; 0 while unplugged
    };

    // One client connection. Its pending read and write handlers each hold a shared pointer to it,
    // so the buffer and the queue outlive the entry in `sessions` until the last handler has
    // returned.
    struct Session : std::enable_shared_from_this<Session> {
        Session(tcp::socket s, unsigned n) : socket(std::move(s)), number(n) {}
        tcp::socket socket;
        unsigned number;
        zlink::Decoder decoder;
        std::array<std::uint8_t, 4096> buffer{};
        // Encoded messages in sending order. The front one is being written while `writing` is set
        // and must stay in place until the write completes; adding at the back of a deque does not
        // move it.
        std::deque<std::vector<std::uint8_t>> queue;
        bool writing = false;
        // Once set, Send queues nothing more and incoming messages are not handled; the connection
        // ends when the queue has run empty.
        bool closeAfterWrite = false;
        // Handlers that complete after the close test this first and return, since the socket is
        // no longer usable.
        bool closed = false;
        bool listed = false;
        int device = -1;  // index into devices while open
        std::uint8_t flags = 0;
        std::uint64_t idleReports = 0;
        std::uint64_t dropped = 0;
        Clock::time_point lastActivity = Clock::now();  // bytes came or went
    };

    // Refusals a client can repeat at will: the first of each kind is told,
    // the rest only counted (see Status), so that a flood of them does not
    // become a flood of lines.
    enum Cause { UnknownDevice, WrongDeviceId, TooManyConnections, Idle, NotReading, CauseCount };
    void Refusal(Cause cause, const std::string& line) {
        if (refusals[cause]++ == 0) Say(line + " (further ones are only counted in status)");
    }
    using SessionPtr = std::shared_ptr<Session>;

    Impl(ServerOptions o, Log l)
        : options(std::move(o)),
          log(std::move(l)),
          acceptor(io),
          tickTimer(io),
          unplugTimer(io),
          idleTimer(io) {
        // Named by their place in the device list when there are several,
        // as the console's device numbers count.
        std::uint64_t apparatusCount = 0;
        for (std::size_t i = 0; i < options.devices.size(); ++i) {
            Device d;
            d.kind = options.devices[i];
            std::u16string serial = options.serial;
            // The first apparatus keeps the serial as given and later ones get their count among
            // the apparatuses: serial "7" gives "7", "7-2", "7-3". Foreign devices in between are
            // not counted, and an empty serial stays empty.
            if (!serial.empty() && d.kind == DeviceKind::Apparatus && apparatusCount > 0) {
                const std::string suffix = "-" + std::to_string(apparatusCount + 1);
                // Cut so that the suffix still fits a USB string.
                serial.resize(std::min(serial.size(), zlink::kMaxStringUnits - suffix.size()));
                for (char c : suffix) serial += char16_t(c);
            }
            d.description = DescriptionOf(d.kind, std::move(serial));
            if (d.kind == DeviceKind::Apparatus) {
                ModelOptions m = options.model;
                // The count goes up here, after the suffix above has used it. With seed 5 the
                // first apparatus gets 5 and the second 6.
                m.seed = options.model.seed + apparatusCount++;  // each its own samples
                d.model = std::make_unique<ApparatusModel>(m, options.archive);
                d.name = "apparatus";
            } else {
                d.name = "foreign device";
            }
            if (options.devices.size() > 1) d.name = "#" + std::to_string(i + 1) + " " + d.name;
            devices.push_back(std::move(d));
        }
        // This model is built just to learn the report period from the options, which also works
        // when the list has no apparatus in it.
        const ApparatusModel probe(options.model);
        period = std::chrono::microseconds(probe.ReportPeriodMicros());
    }

    void Say(const std::string& line) {
        if (log) log(line);
    }

    // ---- Lifecycle ----------------------------------------------------------

    Result Listen() {
        // Each step runs only if those before it succeeded, so `ec` still holds the first failure
        // when it is reported.
        asio::error_code ec;
        const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), options.port);
        acceptor.open(endpoint.protocol(), ec);
        // On POSIX systems this lets a restarted server bind again while connections of the last
        // run still linger in TIME_WAIT.
        if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) acceptor.bind(endpoint, ec);
        if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            asio::error_code ignored;
            acceptor.close(ignored);
            return Result::Error("cannot listen on 127.0.0.1:" + std::to_string(options.port) +
                                 ": " + ec.message());
        }
        // Read back from the socket, because with port 0 in the options the system picks a free
        // one.
        port = acceptor.local_endpoint(ec).port();
        // Every device starts plugged in, with ids 1, 2, 3 in list order.
        for (auto& d : devices) d.id = NextId();
        return Result::Ok();
    }

    // Queues the first accept and the timers. Start calls it before the server's thread exists, so
    // nothing runs concurrently yet, and io.run() then finds work waiting; without any it would
    // return at once.
    void Begin() {
        lastTick = Clock::now();
        nextTick = lastTick;
        DoAccept();
        ScheduleTick();
        ScheduleIdleCheck();
        if (options.unplugAfterSeconds > 0) {
            // Fires once and is not set again: 2.5 seconds become 2500000 microseconds. A device
            // plugged in again later stays plugged in.
            unplugTimer.expires_after(std::chrono::microseconds(
                std::int64_t(options.unplugAfterSeconds * 1e6)));
            unplugTimer.async_wait([this](const asio::error_code& ec) {
                if (ec || stopping) return;
                Say("unplug-after: " + FormatSeconds(options.unplugAfterSeconds) +
                    " s passed, unplugging every device");
                UnplugDevices(0);
            });
        }
    }

    void Shutdown() {
        // Set before the cancels, so that handlers already on their way return without arming
        // their timer or accept again. Once none is left io.run() returns, which is what Stop
        // waits for.
        stopping = true;
        asio::error_code ignored;
        acceptor.close(ignored);
        tickTimer.cancel();
        unplugTimer.cancel();
        idleTimer.cancel();
        // Walks a copy, because CloseSession erases from `sessions` and would invalidate the
        // iterator of this loop.
        auto all = sessions;
        for (auto& [n, s] : all) CloseSession(s, "");
    }

    static std::string FormatSeconds(double s) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", s);
        return text;
    }

    // Ids go up by one and wrap from 65535 to 1, leaving out 0, which marks an unplugged device.
    std::uint16_t NextId() {
        if (++lastId == 0) lastId = 1;
        return lastId;
    }

    // ---- Connections --------------------------------------------------------

    void DoAccept() {
        // Each completed accept starts the next one, so there is one accept pending at a time. An
        // aborted accept means the acceptor was closed and ends the chain; after other errors it
        // goes on.
        acceptor.async_accept([this](const asio::error_code& ec, tcp::socket socket) {
            if (stopping) return;
            if (ec) {
                if (ec != asio::error::operation_aborted) {
                    Say("accept failed: " + ec.message());
                    DoAccept();
                }
                return;
            }
            const unsigned number = ++lastSession;
            // Over the limit the connection is accepted and closed at once, so the client learns
            // of it instead of waiting in the listen queue. It has used up a connection number all
            // the same.
            if (sessions.size() >= kMaxSessions) {
                Refusal(TooManyConnections,
                        "connection " + std::to_string(number) + " refused: too many connections");
                asio::error_code ignored;
                socket.close(ignored);
            } else {
                asio::error_code ignored;
                // Turns off Nagle's algorithm, so small reports go out when they are due and are
                // not held back to be joined with later ones.
                socket.set_option(tcp::no_delay(true), ignored);
                auto session = std::make_shared<Session>(std::move(socket), number);
                sessions[number] = session;
                DoRead(session);
            }
            DoAccept();
        });
    }

    // Opens without access rights are the program's probes, one per device
    // and search; they are not worth a line each.
    static bool Announced(const Session& s) { return s.device >= 0 && s.flags != 0; }

    std::string Who(const Session& s) const {
        std::string who = "connection " + std::to_string(s.number);
        if (s.device >= 0) who += " (" + devices[std::size_t(s.device)].name + ")";
        return who;
    }

    // Keeps one read pending per connection and starts the next only after the bytes of the last
    // one are used, since both share `buffer`.
    void DoRead(const SessionPtr& s) {
        s->socket.async_read_some(
            asio::buffer(s->buffer), [this, s](const asio::error_code& ec, std::size_t n) {
                if (s->closed) return;
                s->lastActivity = Clock::now();
                if (ec) {
                    if (s->decoder.Pending() > 0)
                        Say(Who(*s) + ": closed in the middle of a message (" +
                            std::to_string(s->decoder.Pending()) + " bytes), ignored");
                    CloseSession(s, Announced(*s) ? Who(*s) + ": closed by the program" : "");
                    return;
                }
                s->decoder.Feed(s->buffer.data(), n);
                zlink::Message m;
                // TCP keeps no message borders: one read may bring several messages or part of
                // one. The loop takes out every complete message, and the decoder keeps the rest
                // for the next read.
                for (;;) {
                    const auto r = s->decoder.Next(m);
                    if (r == zlink::Decoder::Result::NeedMore) break;
                    if (r == zlink::Decoder::Result::Refused) {
                        CloseSession(s, Who(*s) + ": malformed message (" + s->decoder.Error() +
                                            "), connection closed");
                        return;
                    }
                    // Once the answer that ends a connection is queued,
                    // whatever else comes on it is not taken.
                    if (!s->closeAfterWrite) Handle(s, m);
                    // Handle may have closed the connection, after a violation for example; no
                    // further read may then be started on it.
                    if (s->closed) return;
                }
                DoRead(s);
            });
    }

    // Queues one message and starts writing if no write is under way. Input reports are droppable
    // and stop at 128 queued messages, while answers may go up to 160, so a slow reader still has
    // room for its answers and the unplug notice. Reaching 160 closes the connection, so a caller
    // must expect `s` to be closed on return.
    void Send(const SessionPtr& s, const zlink::Message& m, bool droppable) {
        if (s->closed || s->closeAfterWrite) return;
        if (droppable && s->queue.size() >= kMaxQueuedReports) {
            // Told once per connection, at the first drop; later ones only raise the count.
            if (s->dropped++ == 0)
                Say(Who(*s) + ": the program does not read, input reports dropped");
            return;
        }
        if (s->queue.size() >= kMaxQueuedMessages) {
            Refusal(NotReading, Who(*s) + ": the client reads none of its answers, connection closed");
            CloseSession(s, "");
            return;
        }
        s->queue.push_back(zlink::Encode(m));
        // While a write is under way its completion handler picks up the new message, so nothing
        // needs starting here.
        if (!s->writing) DoWrite(s);
    }

    // Writes the front message and, on completion, the one after it. async_write may take several
    // partial writes, so a second one started meanwhile on the same socket could mix the bytes of
    // two messages.
    void DoWrite(const SessionPtr& s) {
        s->writing = true;
        asio::async_write(s->socket, asio::buffer(s->queue.front()),
                          [this, s](const asio::error_code& ec, std::size_t) {
                              if (s->closed) return;
                              s->lastActivity = Clock::now();
                              s->queue.pop_front();
                              if (ec) {
                                  CloseSession(s, Announced(*s) ? Who(*s) + ": link lost" : "");
                                  return;
                              }
                              if (!s->queue.empty()) {
                                  DoWrite(s);
                                  return;
                              }
                              s->writing = false;
                              // The queue is empty, so the final answer has been handed to the
                              // socket and a connection marked to end can be closed.
                              if (s->closeAfterWrite) CloseSession(s, "");
                          });
    }

    // The single way a connection ends. A second call does nothing, so callers need not check
    // first. Closing the socket makes the pending read and write complete with an error; their
    // handlers see `closed` and let go of the session. An empty `why` closes without a line.
    void CloseSession(const SessionPtr& s, const std::string& why) {
        if (s->closed) return;
        s->closed = true;
        if (!why.empty()) Say(why);
        asio::error_code ignored;
        s->socket.shutdown(tcp::socket::shutdown_both, ignored);
        s->socket.close(ignored);
        sessions.erase(s->number);
    }

    void Violation(const SessionPtr& s, const std::string& what) {
        CloseSession(s, Who(*s) + ": protocol error (" + what + "), connection closed");
    }

    int FindPlugged(std::uint16_t id) const {
        // Unplugged devices all carry id 0, so without this test an id of 0 would match the first
        // of them.
        if (id == 0) return -1;
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (devices[i].id == id) return int(i);
        return -1;
    }

    // Takes one decoded message. What is allowed depends on the connection: a fresh one may list
    // or open, a listed one may do neither again, and one opened for writing may send output
    // reports. Anything else ends it through Violation.
    void Handle(const SessionPtr& s, const zlink::Message& m) {
        switch (m.type) {
        case zlink::Type::ListDevices: {
            if (s->device >= 0 || s->listed) return Violation(s, "listing on a used connection");
            s->listed = true;
            std::uint16_t count = 0;
            for (const auto& d : devices) {
                // Unplugged devices are left out of the listing, and of the count that ends it.
                if (d.id == 0) continue;
                zlink::Message info{zlink::Type::DeviceInfo, d.id, {}};
                zlink::EncodeDescription(d.description, info.payload);
                Send(s, info, false);
                ++count;
            }
            // The count goes out low byte first: three devices give 03 00.
            Send(s, {zlink::Type::ListEnd, 0, {std::uint8_t(count), std::uint8_t(count >> 8)}},
                 false);
            return;
        }
        case zlink::Type::Open: {
            if (s->device >= 0 || s->listed) return Violation(s, "open on a used connection");
            const int index = FindPlugged(m.device);
            if (index < 0) {
                // Refused, and the connection ends with the answer: a client
                // that asks again and again must connect again and again.
                Refusal(UnknownDevice, Who(*s) + ": open of device id " + std::to_string(m.device) +
                                           " refused: no such device");
                Send(s, {zlink::Type::OpenResult, m.device,
                         {std::uint8_t(zlink::OpenStatus::NoSuchDevice)}},
                     false);
                s->closeAfterWrite = true;
                // Send normally leaves a write running, and DoWrite closes the connection after
                // it. With no write running there is nothing to wait for. UnplugDevices ends its
                // connections the same way.
                if (!s->writing) CloseSession(s, "");
                return;
            }
            // The connection keeps the place in the list, not the id, because the id changes with
            // each plug-in.
            s->device = index;
            s->flags = m.payload[0];
            zlink::Message result{zlink::Type::OpenResult, m.device,
                                  {std::uint8_t(zlink::OpenStatus::Opened)}};
            zlink::EncodeDescription(devices[std::size_t(index)].description, result.payload,
                                     (s->flags & zlink::OpenSerial) != 0);
            Send(s, result, false);
            // Builds "read", "write" or "read/write" for the line below. With neither flag it
            // stays empty, unless other flags are set nothing is printed either.
            std::string access = (s->flags & zlink::OpenRead) ? "read" : "";
            if (s->flags & zlink::OpenWrite) access += access.empty() ? "write" : "/write";
            if (Announced(*s)) Say(Who(*s) + ": opened for " + access);
            return;
        }
        case zlink::Type::Close:
            CloseSession(s, Announced(*s) ? Who(*s) + ": closed by the program" : "");
            return;
        case zlink::Type::OutputReport: {
            if (s->device < 0 || !(s->flags & zlink::OpenWrite))
                return Violation(s, "output report on a connection not open for writing");
            Device& d = devices[std::size_t(s->device)];
            if (m.device != d.id) {
                Refusal(WrongDeviceId, Who(*s) + ": output report for device id " +
                                           std::to_string(m.device) + " on a connection to id " +
                                           std::to_string(d.id) + " refused, connection closed");
                CloseSession(s, "");
                return;
            }
            // Kept before the checks below, so `sent` also shows reports that the device then
            // ignores. Beyond 10000 the oldest is dropped, which bounds the memory.
            if (sent.size() >= kMaxSentKept) sent.pop_front();
            sent.push_back(m.payload);
            // The line shows at most four bytes and then the full length, so a long report does
            // not fill the console.
            const std::size_t shown = std::min<std::size_t>(m.payload.size(), 4);
            std::string line = d.name + ": output report " +
                               zlink::HexLine(m.payload.data(), shown) +
                               (m.payload.size() > shown ? " ..." : "") + " (" +
                               std::to_string(m.payload.size()) + " bytes)";
            if (!d.model) {
                Say(line + ", ignored: this device has no output reports");
            } else if (m.payload.size() != apparatus::OutputReportLength) {
                Say(line + ", ignored: output reports are " +
                    std::to_string(apparatus::OutputReportLength) + " bytes");
            } else {
                Say(line);
                // Events are flushed straight away, so what the report caused is printed right
                // below the line about it and not at the next tick.
                d.model->HandleOutputReport(m.payload.data(), m.payload.size());
                FlushEvents();
            }
            return;
        }
        // Message types that the server itself sends, such as DeviceInfo, end up here too when a
        // client sends them.
        default:
            return Violation(s, "message type " + Hex2(unsigned(m.type)) + " is not a request");
        }
    }

    // ---- Reports ------------------------------------------------------------

    void ScheduleTick() {
        // Counts from the planned time and not from now, so the time a tick takes does not add up
        // to drift. If a tick comes 5 ms late at a 20 ms period, the next one is set 15 ms later.
        // More than a second behind, the plan starts afresh from now.
        nextTick += period;
        const auto now = Clock::now();
        if (nextTick + std::chrono::seconds(1) < now) nextTick = now;  // after a stall
        tickTimer.expires_at(nextTick);
        tickTimer.async_wait([this](const asio::error_code& ec) {
            if (ec || stopping) return;
            Tick();
            ScheduleTick();
        });
    }

    // Advances the models by the measured time rather than by one period, so late ticks lose
    // nothing. After a 3 second stall, though, the limit lets just 0.5 seconds pass, about 25
    // reports at 50 a second instead of 150.
    void Tick() {
        const auto now = Clock::now();
        auto elapsed = std::uint64_t(
            std::chrono::duration_cast<std::chrono::microseconds>(now - lastTick).count());
        lastTick = now;
        elapsed = std::min(elapsed, kMaxTickMicros);
        for (std::size_t i = 0; i < devices.size(); ++i) {
            Device& d = devices[i];
            if (!d.model) continue;
            // Unplugged, the apparatus goes on with its test on its own power;
            // its reports go nowhere.
            d.model->Run(elapsed, [&](const Report& r) {
                if (d.id != 0) Deliver(int(i), r);
            });
        }
        FlushEvents();
    }

    // Builds the message once and queues it for each connection that opened this device for
    // reading. The caller makes sure the device is plugged in, so the id is not 0.
    void Deliver(int index, const Report& r) {
        zlink::Message m{zlink::Type::InputReport, devices[std::size_t(index)].id,
                         std::vector<std::uint8_t>(r.begin(), r.end())};
        for (auto& [n, s] : sessions) {
            if (s->device != index || !(s->flags & zlink::OpenRead)) continue;
            // Droppable, so Send turns back at 128 queued messages and does not get to the limit
            // where it closes the connection. That matters here: a close would erase from the map
            // this loop is walking.
            Send(s, m, true);
            // Testing for equality makes the line appear once per connection, when the count
            // passes 800.
            if (r[0] == report::IdIdle && ++s->idleReports == kWalkReports)
                Say(Who(*s) + ": " + std::to_string(kWalkReports) +
                    " idle reports sent, the whole archive has been walked once");
        }
    }

    // Closes the connections over which nothing has come or gone for the
    // idle time-out: listings and probes left open, clients that connect and
    // say nothing, readers whose socket stays full.
    void ScheduleIdleCheck() {
        const auto timeout = std::chrono::milliseconds(options.idleTimeoutMs);
        // Looking four times per time-out is close enough: with 2000 ms a silent connection is
        // closed after 2000 to about 2500 ms. The floor of 10 ms keeps a very short time-out from
        // making the timer spin.
        idleTimer.expires_after(std::max<Clock::duration>(timeout / 4, std::chrono::milliseconds(10)));
        idleTimer.async_wait([this, timeout](const asio::error_code& ec) {
            if (ec || stopping) return;
            const auto now = Clock::now();
            // A copy again, since closing a session removes it from the map.
            auto all = sessions;
            for (auto& [n, s] : all) {
                if (now - s->lastActivity < timeout) continue;
                Refusal(Idle, Who(*s) + ": idle for " + std::to_string(options.idleTimeoutMs) +
                                  " ms, connection closed");
                CloseSession(s, "");
            }
            ScheduleIdleCheck();
        });
    }

    // Takes the waiting event lines from every model and prints them under the device's name. Code
    // that acts on a model calls this afterwards, or the lines wait until the next tick.
    void FlushEvents() {
        for (auto& d : devices)
            if (d.model)
                for (const auto& line : d.model->TakeEvents()) Say(d.name + ": " + line);
    }

    // ---- Operations ---------------------------------------------------------

    bool Selects(int wanted, std::size_t index) const {
        // Device numbers from outside start at 1 and 0 stands for all: wanted 2 selects index 1.
        return wanted == 0 || std::size_t(wanted - 1) == index;
    }

    void UnplugDevices(int wanted) {
        for (std::size_t i = 0; i < devices.size(); ++i) {
            Device& d = devices[i];
            if (!Selects(wanted, i)) continue;
            if (d.id == 0) {
                // A device asked for by number gets an answer; when all are meant, those already
                // unplugged are passed over silently.
                if (wanted != 0) Say(d.name + ": already unplugged");
                continue;
            }
            // Remembered before it is cleared, because the notice to the clients must carry the id
            // they opened.
            const std::uint16_t id = d.id;
            d.id = 0;
            Say(d.name + ": unplugged");
            auto all = sessions;
            for (auto& [n, s] : all) {
                if (s->device != int(i)) continue;
                // Not droppable, so it is queued even behind a full load of reports, and those go
                // out first. After it the connection takes nothing more.
                Send(s, {zlink::Type::Unplugged, id, {}}, false);
                s->closeAfterWrite = true;
                if (!s->writing) CloseSession(s, "");
            }
        }
    }

    // Gives each chosen device a new id. Connections from before the unplug are not revived: a
    // client has to list and open again. The apparatus itself has kept its state and its clock
    // throughout.
    void PlugDevices(int wanted) {
        for (std::size_t i = 0; i < devices.size(); ++i) {
            Device& d = devices[i];
            if (!Selects(wanted, i)) continue;
            if (d.id != 0) {
                if (wanted != 0) Say(d.name + ": already plugged in");
                continue;
            }
            d.id = NextId();
            Say(d.name + ": plugged in");
        }
    }

    // Runs `fn` on each chosen apparatus, passing over foreign devices, and prints the events it
    // caused. Having found none to act on is told in a line and is not an error for the caller.
    void ForApparatus(int wanted, const std::function<void(ApparatusModel&)>& fn) {
        bool any = false;
        for (std::size_t i = 0; i < devices.size(); ++i) {
            if (!Selects(wanted, i) || !devices[i].model) continue;
            fn(*devices[i].model);
            any = true;
        }
        if (!any)
            Say(wanted == 0 ? std::string("no apparatus among the devices")
                            : devices[std::size_t(wanted - 1)].name + " is no apparatus");
        FlushEvents();
    }

    // Puts together the lines for the status command. It only reads, and since it runs between
    // ticks the values of one apparatus belong to the same moment.
    std::vector<std::string> Status() const {
        std::vector<std::string> lines;
        lines.push_back("serving on 127.0.0.1:" + std::to_string(port) + ", " +
                        std::to_string(sessions.size()) + " connection(s)");
        lines.push_back("refused: " + std::to_string(refusals[UnknownDevice]) +
                        " open(s) of unknown devices, " + std::to_string(refusals[WrongDeviceId]) +
                        " output report(s) with a wrong device id, " +
                        std::to_string(refusals[TooManyConnections]) +
                        " connection(s) over the limit; closed: " + std::to_string(refusals[Idle]) +
                        " idle, " + std::to_string(refusals[NotReading]) + " not reading");
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const Device& d = devices[i];
            int readers = 0;
            for (const auto& [n, s] : sessions)
                if (s->device == int(i) && (s->flags & zlink::OpenRead)) ++readers;
            std::string line = d.name + ": " + (d.id ? "plugged in" : "unplugged") + ", " +
                               std::to_string(readers) + " reading";
            lines.push_back(line);
            if (!d.model) continue;
            const ApparatusModel& m = *d.model;
            const TestParameters p = m.Setup();
            lines.push_back("  lid " + std::string(m.LidOpen() ? "open" : "closed") +
                            ", high voltage " + (m.HighVoltageOn() ? "ON" : "off") +
                            ", setup A=" + Hex2(p.setupA) + " B=" + Hex2(p.setupB));
            // The count comes from the current setup, which serves for the running test as well,
            // because the apparatus takes no parameters command while a test runs.
            if (m.TestRunning()) {
                std::string state = "  test " + Number5(m.RunningNumber()) + " in slot " +
                                    std::to_string(m.RunningSlot()) + ": " +
                                    std::to_string(m.MeasurementsTaken()) + " of " +
                                    std::to_string(MeasurementCount(p)) + " measurement(s) taken, ";
                if (m.HighVoltageOn()) {
                    state += "rising, " + FormatKilovolts(m.Voltage()) + " kV";
                } else {
                    const unsigned left = m.CountdownSecondsLeft();
                    char text[16];
                    // Minutes and seconds: 75 seconds left give "1:15".
                    std::snprintf(text, sizeof text, "%u:%02u", left / 60, left % 60);
                    state += std::string("countdown ") + text;
                }
                lines.push_back(state);
            } else {
                lines.push_back("  idle, last test " + Number5(m.LastNumber()) + " in slot " +
                                std::to_string(m.LastSlot()) + ", archive walk at slot " +
                                std::to_string(m.WalkSlot()));
            }
            lines.push_back("  archive: " + std::to_string(m.Archive().UsedSlots()) +
                            " of 2400 slots used");
        }
        return lines;
    }

    // Carries out one console line. The returned lines are the direct answer; what the devices do
    // goes to the log instead, so commands such as start return nothing when they succeed. A known
    // verb with the wrong words after it matches no branch and falls through to the
    // unknown-command answer.
    std::vector<std::string> Execute(const std::string& line, bool& quit) {
        const std::vector<std::string> w = Words(line);
        // Blank lines and lines starting with # do nothing, so a script can have comments. Words
        // are never empty, which makes w[0][0] valid.
        if (w.empty() || w[0][0] == '#') return {};
        const std::string& verb = w[0];
        int device = 0;
        // Reads an optional device number, which must be the last word. Without one `device` stays
        // 0, meaning every device. "start 2 3" fails with too many words, and "start 5" with two
        // devices gives "no device 5 (1 to 2)".
        auto deviceArg = [&](std::size_t at, std::string& error) {
            if (w.size() <= at) return true;
            if (w.size() > at + 1) {
                error = "too many words";
                return false;
            }
            std::uint16_t n = 0;
            if (!zlink::ParsePort(w[at].c_str(), n) || n > devices.size()) {
                error = "no device " + w[at] + " (1 to " + std::to_string(devices.size()) + ")";
                return false;
            }
            device = n;
            return true;
        };
        std::string error;
        if (verb == "quit" && w.size() == 1) {
            // Sets the flag and leaves the stopping to the caller. This code may be running on the
            // server's thread, and Stop waits for that thread to end.
            quit = true;
            return {"quit"};
        }
        if (verb == "help" && w.size() == 1) return LinkServer::Help();
        if (verb == "status" && w.size() == 1) return Status();
        if (verb == "sent" && w.size() == 1) {
            std::vector<std::string> lines;
            for (const auto& r : sent) lines.push_back(zlink::HexLine(r.data(), r.size()));
            if (lines.empty()) lines.push_back("no output reports received");
            return lines;
        }
        // The state is tested here, so "lid" with another second word counts as an unknown
        // command.
        if (verb == "lid" && w.size() >= 2 && (w[1] == "open" || w[1] == "closed")) {
            if (!deviceArg(2, error)) return {"lid: " + error};
            const bool open = w[1] == "open";
            ForApparatus(device, [&](ApparatusModel& m) { m.SetLidOpen(open); });
            return {};
        }
        if (verb == "start" || verb == "stop") {
            if (!deviceArg(1, error)) return {verb + ": " + error};
            const bool start = verb == "start";
            ForApparatus(device, [&](ApparatusModel& m) {
                if (start) m.PressStart(); else m.PressStop();
            });
            return {};
        }
        if (verb == "unplug" || verb == "plug") {
            if (!deviceArg(1, error)) return {verb + ": " + error};
            if (verb == "unplug") UnplugDevices(device); else PlugDevices(device);
            return {};
        }
        if (verb == "save" && w.size() >= 2) {
            if (!deviceArg(2, error)) return {"save: " + error};
            int index = -1;
            // Without a number the first apparatus in the list is saved, not all of them, as there
            // is one file name. The name is a single word, because the line was split at spaces.
            for (std::size_t i = 0; i < devices.size() && index < 0; ++i)
                if (Selects(device, i) && devices[i].model) index = int(i);
            if (index < 0) return {"save: that device is no apparatus"};
            const Device& d = devices[std::size_t(index)];
            const Result r = SaveArchiveImage(w[1], d.model->Archive());
            if (!r.ok) return {"save failed: " + r.message};
            return {d.name + ": archive saved to " + w[1]};
        }
        return {"unknown command: " + line + " (help lists the commands)"};
    }

    ServerOptions options;
    Log log;
    // Must stay above the acceptor and the timers: members are constructed in this order and
    // destroyed in reverse, and those objects need a living io_context at both ends.
    asio::io_context io;
    tcp::acceptor acceptor;
    asio::steady_timer tickTimer;
    asio::steady_timer unplugTimer;
    asio::steady_timer idleTimer;
    std::array<std::uint64_t, CauseCount> refusals{};
    std::chrono::microseconds period{20000};
    // lastTick is when the last tick really ran and gives the elapsed time; nextTick is when the
    // coming one is planned.
    Clock::time_point lastTick, nextTick;
    std::vector<Device> devices;
    std::map<unsigned, SessionPtr> sessions;
    // Payloads of the output reports received, oldest first, for the sent command and SentReports.
    std::deque<std::vector<std::uint8_t>> sent;
    std::uint16_t port = 0;
    std::uint16_t lastId = 0;
    unsigned lastSession = 0;
    bool stopping = false;

    // Lifecycle, guarded by `lifecycle`: while `running`, every operation goes
    // to the server's thread.
    std::mutex lifecycle;
    std::thread thread;
    std::atomic<bool> running{false};

    // Runs `fn` where it may touch the state and returns its result. While serving, it is posted
    // to the server's thread and the caller waits; before Start and after Stop there is no such
    // thread, and it runs here under the lock.
    template <class Fn>
    auto Call(Fn&& fn) -> decltype(fn()) {
        // A call made on the server's thread, from the log callback for instance, runs directly.
        // Posting and waiting would wait for itself, and taking the lock could block against Stop,
        // which holds it while joining this thread.
        if (running && std::this_thread::get_id() == thread.get_id()) return fn();
        std::lock_guard<std::mutex> lock(lifecycle);
        if (!running) return fn();
        std::packaged_task<decltype(fn())()> task(std::forward<Fn>(fn));
        auto done = task.get_future();
        // The task is captured by reference, which holds because get() below does not return
        // before it has run. An exception thrown in `fn` reaches the caller through the future.
        asio::post(io, [&task] { task(); });
        return done.get();
    }
};

LinkServer::LinkServer(ServerOptions options, Log log)
    : impl(std::make_unique<Impl>(std::move(options), std::move(log))) {}

LinkServer::~LinkServer() { Stop(); }

// Opens the port on the caller's thread, so a failure comes back as a result. After a failed
// Listen neither flag is set, and Start may be tried again.
Result LinkServer::Start() {
    std::lock_guard<std::mutex> lock(impl->lifecycle);
    if (impl->running) return Result::Error("already serving");
    // `stopping` is never cleared, and the handlers return at once while it is set.
    if (impl->stopping) return Result::Error("a stopped server does not start again");
    const Result r = impl->Listen();
    if (!r.ok) return r;
    impl->Begin();
    impl->running = true;
    impl->thread = std::thread([this] { impl->io.run(); });
    return r;
}

// Has the server's thread close everything itself and then waits for it to end, so call it from
// another thread. Calls that arrive meanwhile wait for the lock, then find `running` false and run
// directly. Stopping twice does nothing.
void LinkServer::Stop() {
    std::lock_guard<std::mutex> lock(impl->lifecycle);
    if (!impl->running) return;
    asio::post(impl->io, [this] { impl->Shutdown(); });
    impl->thread.join();
    impl->running = false;
}

// Read without Call, since it is written just in Listen, before the server's thread starts. It is
// 0 until then.
std::uint16_t LinkServer::Port() const { return impl->port; }

std::vector<std::string> LinkServer::Command(const std::string& line, bool& quit) {
    // Capturing `line` and `quit` by reference is fine, as Call returns only after Execute has
    // finished.
    return impl->Call([&] { return impl->Execute(line, quit); });
}

std::vector<std::string> LinkServer::Help() {
    return {
        "lid open | lid closed [N]   open or close the lid",
        "start [N] | stop [N]        the front panel's START and STOP",
        "unplug [N] | plug [N]       pull the USB cable, or plug it back in",
        "status                      state of every device",
        "sent                        the output reports received, as hex lines",
        "save FILE [N]               write the archive image of an apparatus",
        "wait SECONDS                pause (in scripts)",
        "quit                        stop serving and exit",
        "N is a device's place in --devices (1 = first); without it, every device",
    };
}

void LinkServer::Unplug(int device) {
    impl->Call([&] { impl->UnplugDevices(device); });
}
void LinkServer::Plug(int device) {
    impl->Call([&] { impl->PlugDevices(device); });
}
void LinkServer::SetLid(bool open, int device) {
    impl->Call([&] { impl->ForApparatus(device, [&](ApparatusModel& m) { m.SetLidOpen(open); }); });
}
void LinkServer::PressStart(int device) {
    impl->Call([&] { impl->ForApparatus(device, [](ApparatusModel& m) { m.PressStart(); }); });
}
void LinkServer::PressStop(int device) {
    impl->Call([&] { impl->ForApparatus(device, [](ApparatusModel& m) { m.PressStop(); }); });
}
// The copy is made on the server's thread, so the caller gets a list that later reports do not
// change.
std::vector<std::vector<std::uint8_t>> LinkServer::SentReports() const {
    return impl->Call([&] {
        return std::vector<std::vector<std::uint8_t>>(impl->sent.begin(), impl->sent.end());
    });
}
// Gives `fn` direct access to one apparatus. Numbers start at 1 and 0 is refused here, unlike in
// the commands. While serving, `fn` runs on the server's thread and holds up ticks and connections
// until it returns; the reference should not be kept beyond that.
bool LinkServer::WithApparatus(int device, const std::function<void(ApparatusModel&)>& fn) {
    return impl->Call([&] {
        if (device < 1 || std::size_t(device) > impl->devices.size()) return false;
        auto& d = impl->devices[std::size_t(device - 1)];
        if (!d.model) return false;
        fn(*d.model);
        impl->FlushEvents();
        return true;
    });
}

}  // namespace sim
