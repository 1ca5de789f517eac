/*
 * Bridges a virtual HID driver on a local named pipe to the link server on the loopback address.
 * Start() creates the pipe and runs an io_context on its own thread; once a driver connects, the
 * link side lists devices, opens the first matching apparatus, and then passes input reports to
 * the pipe and output reports to the link. A lost link is retried for as long as the driver stays
 * connected, while a lost driver closes the link and puts the same pipe back to waiting. Each side
 * numbers its connections, so that a late completion from an earlier one is ignored.
 */
#include "sim/pipe_link.h"

#include <algorithm>
#include <array>
#include <deque>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "link/apparatus_identity.h"
#include "link/link_protocol.h"
#include "link/pipe_messages.h"

namespace sim {

namespace {

using asio::ip::tcp;

// Serves both as the pause before reconnecting and as the polling interval for a plugged-in
// apparatus, so an absent one is looked for about three times a second.
constexpr auto RetryPause = std::chrono::milliseconds(300);
constexpr std::size_t kMaxQueuedMessages = 256;  // per direction, then reports are dropped
constexpr DWORD kPipeBufferSize = 4096;

// Makes the driver's bytes fit for one log line: 4F 4B 0A becomes "OK?". A multi-byte UTF-8
// character gives one question mark per byte.
std::string Printable(const std::uint8_t* data, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i)
        text += (data[i] >= 0x20 && data[i] < 0x7F) ? char(data[i]) : '?';
    return text;
}

}  // namespace

// Once the thread has started, the connection state is changed only by handlers on that thread, so
// there are no locks. Handlers capture a raw this, which holds because Stop() joins the thread
// before Impl is destroyed.
struct PipeLink::Impl {
    // Normal progress is Closed, Listing, Opening, Open. Listing and Opening each begin with a new
    // connection; Open continues on the one that Opening made. A failure in any of them leads back
    // to Closed through CloseLink().
    enum class LinkState { Closed, Listing, Opening, Open };

    Impl(std::string n, std::uint16_t p, Log l)
        : name(std::move(n)), port(p), log(std::move(l)), pipe(io), socket(io), retry(io) {}

    // Runs on the io thread and, from Start(), on the caller's thread, so the log callback has to
    // cope with both.
    void Say(const std::string& line) {
        if (log) log("pipe: " + line);
    }

    std::string PipePath() const { return "\\\\.\\pipe\\" + name; }

    // ---- The driver's side ----------------------------------------------------

    Result Create() {
        const std::string narrow = PipePath();
        // Widens char by char, which is right only for ASCII pipe names.
        const std::wstring path(narrow.begin(), narrow.end());
        // FIRST_PIPE_INSTANCE makes creation fail when the name is already served, and the
        // overlapped flag is required for asio's stream_handle. The pipe is in byte mode and keeps
        // no message boundaries, hence the framing in DecodePipe().
        HANDLE h = CreateNamedPipeW(
            path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
            kPipeBufferSize, kPipeBufferSize, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return Result::Error("cannot create the pipe " + PipePath() + " (error " +
                                 std::to_string(GetLastError()) +
                                 "); is another zelt-sim serving it?");
        asio::error_code ec;
        pipe.assign(h, ec);
        if (ec) {
            // The stream handle takes ownership only when assign succeeds, so on failure the raw
            // handle is closed here.
            CloseHandle(h);
            return Result::Error("cannot serve the pipe " + PipePath() + ": " + ec.message());
        }
        return Result::Ok();
    }

    // Starts an overlapped wait for a driver on the one pipe instance. The handler runs on the io
    // thread however the wait ends, even when ConnectNamedPipe finishes at once.
    void AcceptDriver() {
        if (stopping) return;
        const unsigned session = ++pipeSession;
        asio::windows::overlapped_ptr op(
            io, [this, session](const asio::error_code& ec, std::size_t) {
                if (stopping || session != pipeSession) return;
                if (ec) {
                    Say("waiting for the driver failed: " + ec.message());
                    DisconnectDriver();
                    return;
                }
                driverConnected = true;
                pipeDecoded.clear();
                // Reading starts before the link is open, so an output report can arrive in any
                // link state; HandleDriverMessage() drops those that come too early.
                ReadPipe(session);
                OpenLink();
            });
        const BOOL ok = ConnectNamedPipe(pipe.native_handle(), op.get());
        const DWORD error = GetLastError();
        // A driver that connected between the pipe's creation and this call is reported as an
        // error, though it is a success. Windows queues no completion for it, so the handler is
        // posted by hand.
        if (!ok && error == ERROR_PIPE_CONNECTED) {
            op.complete(asio::error_code(), 0);
        } else if (!ok && error != ERROR_IO_PENDING) {
            op.complete(asio::error_code(int(error), asio::system_category()), 0);
        } else {
            // The operation is pending or done and its completion will arrive through the
            // io_context, which then owns it. Keeping ownership here would free it twice.
            op.release();
        }
    }

    // Ends the driver's connection (and the link it used) and waits for the
    // next one.
    void DisconnectDriver() {
        // Advanced before anything is cancelled, so that the aborted handlers see a foreign number
        // and do not call this method again.
        ++pipeSession;
        if (driverConnected) Say("driver disconnected");
        driverConnected = false;
        pipeWriting = false;
        pipeOut.clear();
        pipeDecoded.clear();
        // Pending reads and writes end with operation_aborted; the session
        // number makes their handlers ignore them.
        asio::error_code ignored;
        pipe.cancel(ignored);
        // Frees the instance for another client without closing the handle, which lets
        // AcceptDriver() wait on the same pipe.
        DisconnectNamedPipe(pipe.native_handle());
        CloseLink("");
        retry.cancel();
        AcceptDriver();
    }

    void ReadPipe(unsigned session) {
        pipe.async_read_some(asio::buffer(pipeIn), [this, session](const asio::error_code& ec,
                                                                  std::size_t n) {
            if (stopping || session != pipeSession) return;
            if (ec) {
                DisconnectDriver();
                return;
            }
            // A read may end in the middle of a message or hold several, so bytes gather here
            // until DecodePipe() finds whole ones.
            pipeDecoded.insert(pipeDecoded.end(), pipeIn.begin(), pipeIn.begin() + n);
            if (!DecodePipe()) {
                DisconnectDriver();
                return;
            }
            ReadPipe(session);
        });
    }

    // Handles every whole message received; false when the stream broke the
    // rules (the rest of it is then not looked at).
    bool DecodePipe() {
        std::size_t at = 0;
        while (pipeDecoded.size() - at >= vhid::pipe::kHeaderSize) {
            const std::uint8_t type = pipeDecoded[at];
            // The length is little-endian: bytes 40 01 give 0x40 | (0x01 << 8) = 320.
            const std::size_t length = pipeDecoded[at + 1] | (std::size_t(pipeDecoded[at + 2]) << 8);
            // Checked on the header alone, before the payload has arrived, so a refused length is
            // never waited for or buffered.
            if (!vhid::pipe::Acceptable(type, length, false)) {
                Say("refused a message of type " + zlink::HexLine(&type, 1) + " with " +
                    std::to_string(length) + " bytes from the driver; connection dropped");
                return false;
            }
            if (pipeDecoded.size() - at - vhid::pipe::kHeaderSize < length) break;
            const std::uint8_t* payload = pipeDecoded.data() + at + vhid::pipe::kHeaderSize;
            if (!HandleDriverMessage(type, payload, length)) return false;
            at += vhid::pipe::kHeaderSize + length;
        }
        // Removes all handled messages in one go; what stays is the start of an incomplete
        // message, completed by the next read.
        pipeDecoded.erase(pipeDecoded.begin(), pipeDecoded.begin() + std::ptrdiff_t(at));
        return true;
    }

    bool HandleDriverMessage(std::uint8_t type, const std::uint8_t* payload, std::size_t length) {
        switch (type) {
        case vhid::pipe::Hello:
            if (payload[0] != vhid::pipe::kProtocolVersion) {
                Say("the driver speaks protocol version " + std::to_string(payload[0]) +
                    ", not " + std::to_string(vhid::pipe::kProtocolVersion) +
                    "; connection dropped");
                return false;
            }
            Say("driver connected");
            return true;
        case vhid::pipe::Note:
            Say("driver: " + Printable(payload, length));
            return true;
        case vhid::pipe::OutputReport:
            if (linkState != LinkState::Open) {
                Say("output report " + zlink::HexLine(payload, std::min<std::size_t>(length, 4)) +
                    " ... dropped: the apparatus is not plugged in");
                // Returns true because a report without an apparatus is no breach of the protocol;
                // the driver stays connected.
                return true;
            }
            SendLink({zlink::Type::OutputReport, deviceId,
                      std::vector<std::uint8_t>(payload, payload + length)});
            return true;
        default:
            return false;  // Acceptable() lets no other type through
        }
    }

    // Queues one message for the driver and starts the writer if it is idle. The size has to fit
    // the header's two length bytes, low byte first as DecodePipe() reads them.
    void SendPipe(std::uint8_t type, const std::vector<std::uint8_t>& payload) {
        if (!driverConnected) return;
        // With a full queue the new report is lost and the older ones keep their order. The count
        // is not reset on disconnect, so the log line appears once in the life of the object.
        if (pipeOut.size() >= kMaxQueuedMessages) {
            if (pipeDropped++ == 0) Say("the driver does not read; input reports dropped");
            return;
        }
        std::vector<std::uint8_t> message{type, std::uint8_t(payload.size()),
                                          std::uint8_t(payload.size() >> 8)};
        message.insert(message.end(), payload.begin(), payload.end());
        pipeOut.push_back(std::move(message));
        if (!pipeWriting) WritePipe(pipeSession);
    }

    // Only one write runs at a time, since overlapping async_write calls could mix their bytes.
    // The front message stays queued until its handler runs because the write uses its memory;
    // push_back on a deque does not move it.
    void WritePipe(unsigned session) {
        pipeWriting = true;
        asio::async_write(pipe, asio::buffer(pipeOut.front()),
                          [this, session](const asio::error_code& ec, std::size_t) {
                              if (stopping || session != pipeSession) return;
                              if (ec) {
                                  DisconnectDriver();
                                  return;
                              }
                              pipeOut.pop_front();
                              pipeWriting = false;
                              if (!pipeOut.empty()) WritePipe(session);
                          });
    }

    // ---- The link server's side -----------------------------------------------

    // Lists the devices on one connection, then opens the first apparatus on
    // another: the link's conversations each have a connection of their own.
    void OpenLink() {
        if (stopping || !driverConnected) return;
        Connect(LinkState::Listing, [this] { SendLink({zlink::Type::ListDevices, 0, {}}); });
    }

    // Starts a fresh connection and calls onConnected once it stands. The session number advances
    // twice, in CloseLink() and here: from 4 it goes to 6, and handlers still holding 4 return
    // without touching the new connection.
    template <class OnConnected>
    void Connect(LinkState state, OnConnected onConnected) {
        CloseLink("");
        const unsigned attempt = ++linkSession;
        linkState = state;
        // async_connect opens the socket again after CloseLink() has closed it.
        socket.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port),
                             [this, attempt, onConnected](const asio::error_code& ec) {
                                 if (stopping || attempt != linkSession) return;
                                 if (ec) {
                                     RetryLink("cannot reach zelt-sim's link server on port " +
                                               std::to_string(port) + ": " + ec.message());
                                     return;
                                 }
                                 asio::error_code ignored;
                                 socket.set_option(tcp::no_delay(true), ignored);
                                 ReadLink(attempt);
                                 onConnected();
                             });
    }

    // Resets everything that belongs to one connection, including the decoder, so half a message
    // from the old stream cannot run into the new one. waitingForPlug is kept, as it has to
    // outlast the retries.
    void CloseLink(const std::string& why) {
        if (!why.empty()) Say(why);
        ++linkSession;
        linkState = LinkState::Closed;
        listedId = 0;
        linkWriting = false;
        linkOut.clear();
        decoder = zlink::Decoder();
        asio::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }

    // Tries again a little later, as long as the driver is there.
    void RetryLink(const std::string& why) {
        CloseLink(why);
        if (stopping || !driverConnected) return;
        // Setting a new expiry cancels an earlier wait, so at most one retry is pending.
        retry.expires_after(RetryPause);
        retry.async_wait([this](const asio::error_code& ec) {
            if (!ec) OpenLink();
        });
    }

    void ReadLink(unsigned attempt) {
        socket.async_read_some(asio::buffer(linkIn), [this, attempt](const asio::error_code& ec,
                                                                   std::size_t n) {
            if (stopping || attempt != linkSession) return;
            if (ec) {
                // Only the loss of an opened apparatus is logged; while listing or opening, the
                // retry is silent.
                RetryLink(linkState == LinkState::Open ? "the link to the apparatus closed" : "");
                return;
            }
            decoder.Feed(linkIn.data(), n);
            zlink::Message m;
            for (;;) {
                const auto r = decoder.Next(m);
                if (r == zlink::Decoder::Result::NeedMore) break;
                if (r == zlink::Decoder::Result::Refused) {
                    RetryLink("malformed message from the link server (" + decoder.Error() + ")");
                    return;
                }
                HandleLink(m);
                // A handler that closed or replaced the link has also reset the decoder and
                // session, so neither the loop nor another read may go on under the old number.
                if (attempt != linkSession) return;  // the handler moved on
            }
            ReadLink(attempt);
        });
    }

    // Advances the link by its state; messages that a state does not expect are ignored.
    void HandleLink(const zlink::Message& m) {
        switch (linkState) {
        case LinkState::Listing:
            // The first matching device wins, as id 0 stands for none found yet. Descriptions that
            // do not decode are passed over.
            if (m.type == zlink::Type::DeviceInfo && listedId == 0) {
                zlink::DeviceDescription d;
                std::string error;
                if (zlink::DecodeDescription(m.payload, 0, d, error) &&
                    d.vendorId == apparatus::VendorId && d.productId == apparatus::ProductId)
                    listedId = m.device;
            } else if (m.type == zlink::Type::ListEnd) {
                const std::uint16_t id = listedId;
                listedId = 0;
                if (id == 0) {
                    // Logged once per wait instead of at every poll. The flag is cleared when an
                    // apparatus is opened.
                    if (!waitingForPlug) Say("no apparatus plugged in; waiting for one");
                    waitingForPlug = true;
                    RetryLink("");
                    return;
                }
                // The id is captured by value because Connect() resets the listing state before
                // the new connection stands.
                Connect(LinkState::Opening, [this, id] {
                    SendLink({zlink::Type::Open, id, {zlink::OpenRead | zlink::OpenWrite}});
                });
            }
            return;
        case LinkState::Opening:
            if (m.type != zlink::Type::OpenResult) return;
            // An empty payload counts as a failed opening, which also keeps payload[0] from being
            // read when there is none.
            if (m.payload.empty() || m.payload[0] != std::uint8_t(zlink::OpenStatus::Opened)) {
                RetryLink("the apparatus went away before it was opened");
                return;
            }
            deviceId = m.device;
            linkState = LinkState::Open;
            waitingForPlug = false;
            Say("apparatus opened for the driver");
            return;
        case LinkState::Open:
            if (m.type == zlink::Type::InputReport) {
                // Reports of any other length are dropped without a log line.
                if (m.payload.size() == vhid::pipe::kInputReportLength)
                    SendPipe(vhid::pipe::InputReport, m.payload);
            } else if (m.type == zlink::Type::Unplugged) {
                Say("apparatus unplugged; its reports stop until it is plugged in again");
                // Set here so that the next listing does not also report a missing apparatus. The
                // driver stays connected while the link polls for its return.
                waitingForPlug = true;
                RetryLink("");
            }
            return;
        case LinkState::Closed:
            return;
        }
    }

    // Queues a message under the current session; one that cannot be encoded or finds the queue
    // full is dropped silently.
    void SendLink(const zlink::Message& m) {
        if (linkOut.size() >= kMaxQueuedMessages) return;
        std::vector<std::uint8_t> bytes;
        if (!zlink::Encode(m, bytes)) return;
        linkOut.push_back(std::move(bytes));
        if (!linkWriting) WriteLink(linkSession);
    }

    // Works as WritePipe() does: one write at a time, with the front buffer kept alive until its
    // handler has run.
    void WriteLink(unsigned attempt) {
        linkWriting = true;
        asio::async_write(socket, asio::buffer(linkOut.front()),
                          [this, attempt](const asio::error_code& ec, std::size_t) {
                              if (stopping || attempt != linkSession) return;
                              if (ec) {
                                  RetryLink("the link to zelt-sim's server broke: " +
                                            ec.message());
                                  return;
                              }
                              linkOut.pop_front();
                              linkWriting = false;
                              if (!linkOut.empty()) WriteLink(attempt);
                          });
    }

    // Has to run on the io thread. Closing the timer, socket and pipe ends every pending
    // operation; their handlers see stopping and start nothing new, so io.run() runs out of work
    // and returns.
    void Shutdown() {
        stopping = true;
        asio::error_code ignored;
        retry.cancel();
        socket.close(ignored);
        pipe.close(ignored);
    }

    std::string name;
    std::uint16_t port;
    Log log;
    // Declared before the pipe, socket and timer, which are built on it and must be destroyed
    // before it.
    asio::io_context io;
    asio::windows::stream_handle pipe;
    tcp::socket socket;
    asio::steady_timer retry;
    std::thread thread;
    // Belongs to the threads that call Start() and Stop(); the handlers use stopping instead.
    bool running = false;
    bool stopping = false;

    unsigned pipeSession = 0;
    bool driverConnected = false;
    std::array<std::uint8_t, 4096> pipeIn{};
    std::vector<std::uint8_t> pipeDecoded;
    std::deque<std::vector<std::uint8_t>> pipeOut;
    bool pipeWriting = false;
    std::uint64_t pipeDropped = 0;

    unsigned linkSession = 0;
    LinkState linkState = LinkState::Closed;
    zlink::Decoder decoder;
    std::array<std::uint8_t, 4096> linkIn{};
    std::deque<std::vector<std::uint8_t>> linkOut;
    bool linkWriting = false;
    std::uint16_t listedId = 0;
    // Meaningful only while the link is Open; CloseLink() leaves the old value in place.
    std::uint16_t deviceId = 0;
    bool waitingForPlug = false;
};

PipeLink::PipeLink(std::string name, std::uint16_t serverPort, Log log)
    : impl(std::make_unique<Impl>(std::move(name), serverPort, std::move(log))) {}

PipeLink::~PipeLink() { Stop(); }

Result PipeLink::Start() {
    if (impl->running) return Result::Error("already serving");
    // Shutdown() closed the pipe and socket for good and stopping is never cleared. A Start() that
    // failed in Create() may be tried again.
    if (impl->stopping) return Result::Error("a stopped pipe link does not start again");
    const Result created = impl->Create();
    if (!created.ok) return created;
    // Waiting starts at once: a driver that finds the pipe before that still
    // gets served.
    impl->AcceptDriver();
    impl->running = true;
    // The wait begun above gives run() work to do; on an idle context it would return at once and
    // the thread would end.
    impl->thread = std::thread([this] { impl->io.run(); });
    impl->Say("serving the virtual HID driver on " + impl->PipePath());
    return Result::Ok();
}

// Does nothing when not running, so the destructor may follow an explicit Stop(). It must not be
// called from the log callback on the io thread, because a thread cannot join itself.
void PipeLink::Stop() {
    if (!impl->running) return;
    asio::post(impl->io, [this] { impl->Shutdown(); });
    impl->thread.join();
    impl->running = false;
}

}  // namespace sim
