#include "hid/link/link_hid_platform.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "link/link_protocol.h"

#include <asio.hpp>

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kErrorInvalidHandle = 6;  // ERROR_INVALID_HANDLE
constexpr std::size_t kMaxListedDevices = 64;
constexpr char kPathPrefix[] = "\\\\?\\hid#zeltlink&";

// A device path in the platform's style, naming the link device by its id:
// \\?\hid#zeltlink&vid_10c4&pid_8247#3
std::string PathOf(std::uint16_t id, const zlink::DeviceDescription& d) {
    char text[80];
    std::snprintf(text, sizeof text, "%svid_%04x&pid_%04x#%u", kPathPrefix, unsigned(d.vendorId),
                  unsigned(d.productId), unsigned(id));
    return text;
}

bool IdOfPath(const char* path, std::uint16_t& id) {
    if (path == nullptr) return false;
    const char* end = std::find(path, path + 512, '\0');  // a path is short; stop looking at 512
    const std::string text(path, end);
    if (text.rfind(kPathPrefix, 0) != 0) return false;
    const std::size_t hash = text.rfind('#');
    return zlink::ParsePort(text.c_str() + hash + 1, id);  // 1..65535, digits only
}

// One connection to zelt-sim, read with a deadline.  All waiting happens in
// the io_context, run only inside these calls, so no operation is left
// outstanding between calls.
class Channel {
public:
    enum class Got { Message, TimedOut, Closed };

    explicit Channel(asio::io_context& context) : io(context), socket(context) {}
    ~Channel() { Close(); }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    bool Connect(std::uint16_t port, Clock::time_point deadline) {
        const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
        bool done = false;
        asio::error_code result;
        socket.async_connect(endpoint, [&](const asio::error_code& ec) {
            done = true;
            result = ec;
        });
        RunUntil(done, deadline);
        if (!done) {
            asio::error_code ignored;
            socket.close(ignored);
            RunUntil(done);  // the connect completes, aborted
            broken = true;
            return false;
        }
        if (result) {
            Close();
            return false;
        }
        asio::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        return true;
    }

    // The whole message goes out by `deadline`, or the link is dropped: a
    // peer that does not read would otherwise block the caller, and a
    // message sent in part would corrupt the stream.
    bool Send(const zlink::Message& message, Clock::time_point deadline) {
        if (broken) return false;
        const std::vector<std::uint8_t> bytes = zlink::Encode(message);
        bool done = false;
        asio::error_code result;
        asio::async_write(socket, asio::buffer(bytes),
                          [&](const asio::error_code& ec, std::size_t) {
                              done = true;
                              result = ec;
                          });
        RunUntil(done, deadline);
        if (!done) {
            asio::error_code ignored;
            socket.cancel(ignored);
            RunUntil(done);  // the write completes, aborted or (just in time) done
        }
        if (!done || result) {
            Close();
            return false;
        }
        return true;
    }

    // The next message, waiting until `deadline` at most.  A refused message
    // or a lost connection gives Closed, now and on every later call.
    Got Receive(zlink::Message& message, Clock::time_point deadline) {
        for (;;) {
            if (broken) return Got::Closed;
            const auto r = decoder.Next(message);
            if (r == zlink::Decoder::Result::Message) return Got::Message;
            if (r == zlink::Decoder::Result::Refused) {
                Close();
                return Got::Closed;
            }
            // A read that may still wait starts the overlapped read at once
            // (it completes at once with data already there): asking the
            // socket first would cost Wine another server round trip.
            const auto now = Clock::now();
            asio::error_code ec;
            const std::size_t available = now < deadline ? 0 : socket.available(ec);
            if (ec) {
                Close();
                return Got::Closed;
            }
            if (available > 0) {
                const std::size_t n = socket.read_some(
                    asio::buffer(chunk.data(), std::min(available, chunk.size())), ec);
                if (ec) {
                    Close();
                    return Got::Closed;
                }
                decoder.Feed(chunk.data(), n);
                continue;
            }
            if (now >= deadline) return Got::TimedOut;

            bool done = false;
            std::size_t got = 0;
            asio::error_code result;
            socket.async_read_some(asio::buffer(chunk),
                                   [&](const asio::error_code& e, std::size_t n) {
                                       done = true;
                                       result = e;
                                       got = n;
                                   });
            RunUntil(done, deadline);
            if (!done) {
                // The handler always runs: with the bytes, had they come
                // meanwhile, or aborted.
                asio::error_code ignored;
                socket.cancel(ignored);
                RunUntil(done);
            }
            if (got > 0) decoder.Feed(chunk.data(), got);
            if (result && result != asio::error::operation_aborted) {
                Close();  // end of stream or a socket error: the link is gone
                return Got::Closed;
            }
            if (got == 0 && Clock::now() >= deadline) return Got::TimedOut;
        }
    }

    void Close() {
        broken = true;
        asio::error_code ignored;
        if (socket.is_open()) {
            socket.shutdown(tcp::socket::shutdown_both, ignored);
            socket.close(ignored);
        }
    }

private:
    // Runs handlers until `done` is set, by `deadline` at most.  The
    // io_context always has work (LinkHidPlatform::Impl keeps a guard) and
    // so never stops: an io_context that runs out of work wakes its waiters
    // with one more completion packet, under Wine one more server round
    // trip a read.
    void RunUntil(const bool& done, Clock::time_point deadline = Clock::time_point::max()) {
        while (!done && io.run_one_until(deadline) > 0) {
        }
    }

    asio::io_context& io;
    tcp::socket socket;
    zlink::Decoder decoder;
    std::array<std::uint8_t, 4096> chunk{};
    bool broken = false;
};

struct Listed {
    std::uint16_t id = 0;
    std::string path;
    zlink::DeviceDescription description;
};

// A handle's input queue: a ring of LinkHidPlatform::kInputQueueLength
// report buffers, reserved to the longest report at the open, so taking a
// report in and handing it out allocates nothing.  A report arriving on a
// full ring replaces the oldest.
class ReportRing {
public:
    static constexpr std::size_t kLength = LinkHidPlatform::kInputQueueLength;

    ReportRing() {
        for (auto& slot : slots) slot.reserve(zlink::kMaxReportLength);
    }
    bool empty() const { return count == 0; }
    void clear() { count = 0; }
    const std::vector<std::uint8_t>& front() const { return slots[first]; }
    void pop_front() {
        first = (first + 1) % kLength;
        --count;
    }
    void push_back(const std::vector<std::uint8_t>& report) {
        if (count == kLength) pop_front();
        slots[(first + count) % kLength].assign(report.begin(), report.end());
        ++count;
    }

private:
    std::array<std::vector<std::uint8_t>, kLength> slots;
    std::size_t first = 0;
    std::size_t count = 0;
};

struct OpenDevice {
    std::unique_ptr<Channel> channel;
    std::uint16_t id = 0;
    zlink::DeviceDescription description;
    bool readAccess = false;
    bool writeAccess = false;
    bool gone = false;  // unplugged, or the link dropped
    std::uint32_t outputLength = 0;
    std::unique_ptr<ReportRing> queue = std::make_unique<ReportRing>();
    // Every message that arrives is decoded into this one.
    zlink::Message incoming;
};

// Where an interface reference keeps its set and index.
struct RefData {
    std::uintptr_t set;
    std::uint32_t index;
};
static_assert(sizeof(RefData) <= sizeof(hidp::InterfaceRef::storage));

bool CopyString(const std::u16string& text, void* buffer, std::uint32_t sizeBytes) {
    if (buffer == nullptr || sizeBytes < 2) return false;
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::size_t room = sizeBytes / 2 - 1;
    const std::size_t units = std::min(room, text.size());
    for (std::size_t i = 0; i < units; ++i) {
        out[2 * i] = std::uint8_t(text[i]);
        out[2 * i + 1] = std::uint8_t(unsigned(text[i]) >> 8);
    }
    out[2 * units] = 0;
    out[2 * units + 1] = 0;
    return units == text.size();
}

std::uint32_t OutputLengthOf(const std::vector<std::uint8_t>& descriptor) {
    const hiddesc::ParseResult parsed =
        hiddesc::ParseReportDescriptor(descriptor.data(), descriptor.size());
    hidp::Caps caps;
    if (!parsed.ok || parsed.collections.empty() ||
        hiddesc::GetCaps(*parsed.collections.front(), caps) != hidp::StatusSuccess)
        return 0;
    return caps.outputReportByteLength;
}

}  // namespace

struct LinkHidPlatform::Impl {
    explicit Impl(std::uint32_t waitMs) : longestWait(waitMs) {}

    asio::io_context io;
    // Keeps `io` from running out of work (see Channel::RunUntil).
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning{io.get_executor()};
    std::chrono::milliseconds longestWait;
    // While an interface set is open (a search), its opens share its wait.
    std::optional<Clock::time_point> searchDeadline;
    std::map<std::uintptr_t, std::vector<Listed>> sets;
    std::map<std::uintptr_t, OpenDevice> handles;
    std::uintptr_t nextSet = 1;
    std::uintptr_t nextHandle = 1;

    Clock::time_point WaitDeadline() const {
        const Clock::time_point own = Clock::now() + longestWait;
        return searchDeadline ? std::min(own, *searchDeadline) : own;
    }

    OpenDevice* Find(hidp::DeviceHandle handle) {
        const auto it = handles.find(std::uintptr_t(handle));
        return it == handles.end() ? nullptr : &it->second;
    }

    const Listed* Find(hidp::InterfaceSet set, const hidp::InterfaceRef& ref) {
        RefData data{};
        std::memcpy(&data, ref.storage.data(), sizeof data);
        if (data.set != std::uintptr_t(set)) return nullptr;
        const auto it = sets.find(data.set);
        if (it == sets.end() || data.index >= it->second.size()) return nullptr;
        return &it->second[data.index];
    }

    // One message that arrived on an open device.
    void Take(OpenDevice& d, const zlink::Message& m) {
        if (m.type == zlink::Type::InputReport && m.device == d.id) {
            d.queue->push_back(m.payload);
            return;
        }
        // Unplugged, or anything a device connection does not carry.
        d.gone = true;
        d.queue->clear();
        d.channel->Close();
    }

    // Takes the messages that have already arrived, without waiting, up to
    // one queue's worth: against a peer that sends faster than this takes
    // them, the rest waits in the socket (and then the peer) rather than
    // holding the caller.
    void Pump(OpenDevice& d) {
        for (std::size_t taken = 0; taken < kInputQueueLength; ++taken) {
            const Channel::Got got = d.channel->Receive(d.incoming, Clock::now());
            if (got == Channel::Got::TimedOut) return;
            if (got == Channel::Got::Closed) {
                d.gone = true;
                d.queue->clear();
                return;
            }
            Take(d, d.incoming);
            if (d.gone) return;
        }
    }
};

LinkHidPlatform::LinkHidPlatform() : LinkHidPlatform(zlink::PortFromEnvironment()) {}

LinkHidPlatform::LinkHidPlatform(std::uint16_t p, std::uint32_t waitMs)
    : port(p), impl(std::make_unique<Impl>(waitMs)) {}

LinkHidPlatform::~LinkHidPlatform() = default;

std::size_t LinkHidPlatform::OpenHandleCount() const { return impl->handles.size(); }

hidp::InterfaceSet LinkHidPlatform::OpenInterfaceSet() {
    // Whatever goes wrong on the way (zelt-sim not running, stopped, not
    // answering in time, a malformed answer), the outcome is a set without
    // devices.
    std::vector<Listed> listed;
    Channel channel(impl->io);
    const Clock::time_point deadline = impl->WaitDeadline();
    if (impl->sets.empty()) impl->searchDeadline = deadline;
    if (channel.Connect(port, deadline) &&
        channel.Send({zlink::Type::ListDevices, 0, {}}, deadline)) {
        std::vector<Listed> got;
        zlink::Message m;
        while (channel.Receive(m, deadline) == Channel::Got::Message) {
            if (m.type == zlink::Type::ListEnd) {
                listed = std::move(got);
                break;
            }
            if (m.type != zlink::Type::DeviceInfo || got.size() >= kMaxListedDevices) break;
            Listed entry;
            std::string error;
            if (!zlink::DecodeDescription(m.payload, 0, entry.description, error)) break;
            entry.id = m.device;
            entry.path = PathOf(m.device, entry.description);
            got.push_back(std::move(entry));
        }
    }
    const std::uintptr_t key = impl->nextSet++;
    impl->sets[key] = std::move(listed);
    return hidp::InterfaceSet(key);
}

bool LinkHidPlatform::EnumInterface(hidp::InterfaceSet set, std::uint32_t index,
                                    hidp::InterfaceRef& ref, std::uint32_t& errorCode) {
    const auto it = impl->sets.find(std::uintptr_t(set));
    if (it == impl->sets.end()) {
        errorCode = kErrorInvalidHandle;
        return false;
    }
    if (index >= it->second.size()) {
        errorCode = hidp::ErrorNoMoreItems;
        return false;
    }
    ref = {};
    const RefData data{std::uintptr_t(set), index};
    std::memcpy(ref.storage.data(), &data, sizeof data);
    return true;
}

// The detail record: a 4-byte size field, then the zero-terminated path.
bool LinkHidPlatform::GetInterfaceDetailSize(hidp::InterfaceSet set,
                                             const hidp::InterfaceRef& ref,
                                             std::uint32_t& size) {
    const Listed* entry = impl->Find(set, ref);
    if (!entry) return false;
    size = std::uint32_t(4 + entry->path.size() + 1);
    return true;
}

bool LinkHidPlatform::GetInterfaceDetail(hidp::InterfaceSet set, const hidp::InterfaceRef& ref,
                                         void* record, std::uint32_t size,
                                         std::uint32_t& pathOffset) {
    const Listed* entry = impl->Find(set, ref);
    if (!entry || record == nullptr) return false;
    const std::uint32_t needed = std::uint32_t(4 + entry->path.size() + 1);
    if (size < needed) return false;
    auto* out = static_cast<std::uint8_t*>(record);
    std::memcpy(out, &needed, 4);
    std::memcpy(out + 4, entry->path.c_str(), entry->path.size() + 1);
    pathOffset = 4;
    return true;
}

void LinkHidPlatform::CloseInterfaceSet(hidp::InterfaceSet set) {
    impl->sets.erase(std::uintptr_t(set));
    if (impl->sets.empty()) impl->searchDeadline.reset();
}

// Every open is shared: zelt-sim serves any number of handles on one device,
// so `exclusive` is not enforced.
hidp::DeviceHandle LinkHidPlatform::Open(const char* path, bool readAccess, bool writeAccess,
                                         bool /*exclusive*/) {
    std::uint16_t id = 0;
    if (!IdOfPath(path, id)) return hidp::DeviceHandle::Invalid;
    const std::uint8_t flags = std::uint8_t((readAccess ? zlink::OpenRead : 0) |
                                            (writeAccess ? zlink::OpenWrite : 0));
    const Clock::time_point deadline = impl->WaitDeadline();
    std::unique_ptr<Channel> channel;
    zlink::Message m;
    bool asked = false;
    auto ask = [&](std::uint8_t withFlags) {
        channel = std::make_unique<Channel>(impl->io);
        asked = channel->Connect(port, deadline) &&
                channel->Send({zlink::Type::Open, id, {withFlags}}, deadline);
        return asked ? channel->Receive(m, deadline) : Channel::Got::Closed;
    };
    // Asked with the serial first; a server that takes the request and closes
    // the connection without an answer predates the serial: ask it again
    // without.
    Channel::Got got = ask(flags | zlink::OpenSerial);
    if (got == Channel::Got::Closed && asked) got = ask(flags);
    if (got != Channel::Got::Message ||
        m.type != zlink::Type::OpenResult || m.device != id ||
        m.payload[0] != std::uint8_t(zlink::OpenStatus::Opened))
        return hidp::DeviceHandle::Invalid;
    OpenDevice device;
    std::string error;
    if (!zlink::DecodeDescription(m.payload, 1, device.description, error))
        return hidp::DeviceHandle::Invalid;
    device.channel = std::move(channel);
    device.id = id;
    device.readAccess = readAccess;
    device.writeAccess = writeAccess;
    device.outputLength = OutputLengthOf(device.description.reportDescriptor);
    const std::uintptr_t key = impl->nextHandle++;
    impl->handles.emplace(key, std::move(device));
    return hidp::DeviceHandle(key);
}

bool LinkHidPlatform::Close(hidp::DeviceHandle handle) {
    return impl->handles.erase(std::uintptr_t(handle)) == 1;
}

bool LinkHidPlatform::GetPreparsedData(hidp::DeviceHandle handle, hidp::Preparsed& preparsed) {
    const OpenDevice* d = impl->Find(handle);
    if (!d) return false;
    const auto& descriptor = d->description.reportDescriptor;
    preparsed = MakePreparsed(descriptor.data(), descriptor.size());
    return preparsed != hidp::Preparsed::None;
}

bool LinkHidPlatform::GetAttributes(hidp::DeviceHandle handle, hidp::Attributes& attributes) {
    const OpenDevice* d = impl->Find(handle);
    if (!d) return false;
    attributes.vendorId = d->description.vendorId;
    attributes.productId = d->description.productId;
    attributes.versionNumber = d->description.versionNumber;
    return true;
}

bool LinkHidPlatform::GetManufacturerString(hidp::DeviceHandle handle, void* buffer,
                                            std::uint32_t sizeBytes) {
    const OpenDevice* d = impl->Find(handle);
    return d && CopyString(d->description.manufacturer, buffer, sizeBytes);
}

bool LinkHidPlatform::GetProductString(hidp::DeviceHandle handle, void* buffer,
                                       std::uint32_t sizeBytes) {
    const OpenDevice* d = impl->Find(handle);
    return d && CopyString(d->description.product, buffer, sizeBytes);
}

bool LinkHidPlatform::GetSerialNumberString(hidp::DeviceHandle handle, void* buffer,
                                            std::uint32_t sizeBytes) {
    const OpenDevice* d = impl->Find(handle);
    return d && !d->description.serial.empty() &&
           CopyString(d->description.serial, buffer, sizeBytes);
}

hidp::ReadResult LinkHidPlatform::Read(hidp::DeviceHandle handle, std::uint8_t* buffer,
                                       std::uint32_t length, std::uint32_t& bytesRead,
                                       std::uint32_t timeoutMs) {
    bytesRead = 0;
    OpenDevice* d = impl->Find(handle);
    if (!d || !d->readAccess || buffer == nullptr) return hidp::ReadResult::Failed;
    const auto deadline =
        Clock::now() + std::min(std::chrono::milliseconds(timeoutMs), impl->longestWait);
    // Each look at the socket costs Wine server calls, so none is repeated:
    // a read that may wait and finds nothing queued goes straight to waiting
    // for the next message (which looks at the socket first); otherwise what
    // has arrived is taken, and a read that may not wait ends there.
    if (timeoutMs == 0 || !d->queue->empty()) {
        impl->Pump(*d);
        if (timeoutMs == 0 && !d->gone && d->queue->empty()) return hidp::ReadResult::TimedOut;
    }
    while (!d->gone && d->queue->empty()) {
        const Channel::Got got = d->channel->Receive(d->incoming, deadline);
        if (got == Channel::Got::TimedOut) return hidp::ReadResult::TimedOut;
        if (got == Channel::Got::Closed) {
            d->gone = true;
            break;
        }
        impl->Take(*d, d->incoming);
    }
    if (d->gone) return hidp::ReadResult::Failed;
    // As the platform does: a buffer shorter than the report fails the read
    // (the report stays queued); a longer one gets the report.
    const std::vector<std::uint8_t>& r = d->queue->front();
    if (length < r.size()) return hidp::ReadResult::Failed;
    std::memcpy(buffer, r.data(), r.size());
    std::memset(buffer + r.size(), 0, length - r.size());
    bytesRead = std::uint32_t(r.size());
    d->queue->pop_front();
    return hidp::ReadResult::Ok;
}

bool LinkHidPlatform::Write(hidp::DeviceHandle handle, const std::uint8_t* buffer,
                            std::uint32_t length, std::uint32_t& bytesWritten) {
    bytesWritten = 0;
    OpenDevice* d = impl->Find(handle);
    if (!d || !d->writeAccess || buffer == nullptr) return false;
    impl->Pump(*d);  // notices an unplug that has already been told
    if (d->gone) return false;
    // Only whole output reports of the device's length go out, as on the
    // platform.
    if (length == 0 || length != d->outputLength || length > zlink::kMaxReportLength) return false;
    if (!d->channel->Send({zlink::Type::OutputReport, d->id,
                           std::vector<std::uint8_t>(buffer, buffer + length)},
                          Clock::now() + impl->longestWait)) {
        d->gone = true;
        return false;
    }
    bytesWritten = length;
    return true;
}
