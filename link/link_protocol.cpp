/*
 * Frames messages for a byte stream, cuts such a stream back into messages, and converts device
 * descriptions to and from payload bytes. A receiver passes what arrives to Decoder::Feed and
 * calls Next until it reports NeedMore; Next judges the header, then has CheckPayload test the
 * body, which for descriptions means a full DecodeDescription. A refusal is final for that
 * decoder. The encoding side enforces size limits only, so matching a payload to its type is up to
 * the sender. Helpers for the port setting and hex output stand at the end.
 */
#include "link/link_protocol.h"

#include <cstdio>
#include <cstdlib>

namespace zlink {

namespace {

constexpr std::uint8_t kMagic0 = 'Z';
constexpr std::uint8_t kMagic1 = 'L';

// Low byte first whatever the machine's own byte order: 0x10C4 is written as C4 10.
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

std::uint16_t GetU16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

bool KnownType(std::uint8_t t) {
    // The cast is well defined for any byte because the enum has a fixed underlying type. A new
    // message type must be added here and in CheckPayload, or Next refuses it.
    switch (Type(t)) {
    case Type::ListDevices:
    case Type::Open:
    case Type::Close:
    case Type::OutputReport:
    case Type::DeviceInfo:
    case Type::ListEnd:
    case Type::OpenResult:
    case Type::InputReport:
    case Type::Unplugged:
        return true;
    }
    return false;
}

// A bounds-checked reader over a payload.
struct Reader {
    // A reference, so the payload must outlive the reader and the pointers that Bytes hands out.
    // `at` must never pass data.size(): the remaining length is an unsigned subtraction and would
    // wrap. A failed read leaves `at` where it was.
    const std::vector<std::uint8_t>& data;
    std::size_t at;
    bool U8(std::uint8_t& v) {
        if (data.size() - at < 1) return false;
        v = data[at++];
        return true;
    }
    bool U16(std::uint16_t& v) {
        if (data.size() - at < 2) return false;
        v = GetU16(&data[at]);
        at += 2;
        return true;
    }
    bool Bytes(std::size_t n, const std::uint8_t*& p) {
        if (data.size() - at < n) return false;
        p = data.data() + at;
        at += n;
        return true;
    }
};

bool PutString(std::vector<std::uint8_t>& out, const std::u16string& s) {
    // The limit counts UTF-16 units, not characters, and keeps the count within its one byte. A
    // string of 8 units takes 17 bytes.
    if (s.size() > kMaxStringUnits) return false;
    out.push_back(std::uint8_t(s.size()));
    for (char16_t unit : s) PutU16(out, std::uint16_t(unit));
    return true;
}

bool GetString(Reader& in, std::u16string& s) {
    std::uint8_t units = 0;
    const std::uint8_t* p = nullptr;
    // The count byte can say up to 255, so the limit is tested before the units are read. On
    // failure the reader may already stand past the count, so the caller has to give up; `s` is
    // unchanged.
    if (!in.U8(units) || units > kMaxStringUnits || !in.Bytes(std::size_t(units) * 2, p))
        return false;
    s.clear();
    for (std::size_t i = 0; i < units; ++i) s.push_back(char16_t(GetU16(p + 2 * i)));
    return true;
}

}  // namespace

// Appends, so several messages can be gathered in one buffer. An Open with flags 3 for device 1
// becomes 5A 4C 01 02 01 00 01 00 03.
bool Encode(const Message& message, std::vector<std::uint8_t>& out) {
    if (message.payload.size() > kMaxPayload) return false;
    out.push_back(kMagic0);
    out.push_back(kMagic1);
    out.push_back(kVersion);
    out.push_back(std::uint8_t(message.type));
    PutU16(out, message.device);
    PutU16(out, std::uint16_t(message.payload.size()));
    out.insert(out.end(), message.payload.begin(), message.payload.end());
    return true;
}

std::vector<std::uint8_t> Encode(const Message& message) {
    std::vector<std::uint8_t> out;
    // A payload over the limit gives an empty vector; a framed message has at least its 8 header
    // bytes, so the two cannot be confused.
    Encode(message, out);
    return out;
}

std::string CheckPayload(Type type, const std::vector<std::uint8_t>& payload) {
    const std::size_t n = payload.size();
    switch (type) {
    case Type::ListDevices:
    case Type::Close:
    case Type::Unplugged:
        return n == 0 ? "" : "carries a payload where none belongs";
    case Type::Open:
        if (n != 1) return "open request is not one flag byte";
        // Any bit outside the three flags is refused: 0x09 leaves 0x08 after the mask. No flag at
        // all passes.
        return (payload[0] & ~(OpenRead | OpenWrite | OpenSerial)) == 0
                   ? ""
                   : "open request has unknown flags";
    case Type::ListEnd:
        return n == 2 ? "" : "list end is not a two-byte count";
    case Type::OutputReport:
    case Type::InputReport:
        if (n == 0) return "empty report";
        return n <= kMaxReportLength ? "" : "report longer than " + std::to_string(kMaxReportLength);
    case Type::DeviceInfo: {
        DeviceDescription d;
        std::string error;
        // The decoded description is thrown away; only whether it reads through to its last byte
        // counts, and the receiver decodes it again for use.
        return DecodeDescription(payload, 0, d, error) ? "" : error;
    }
    case Type::OpenResult: {
        if (n == 0) return "open result without a status";
        if (payload[0] == std::uint8_t(OpenStatus::NoSuchDevice))
            return n == 1 ? "" : "refused open carries a description";
        if (payload[0] != std::uint8_t(OpenStatus::Opened)) return "unknown open status";
        DeviceDescription d;
        std::string error;
        // Offset 1 skips the status byte in front of the description.
        return DecodeDescription(payload, 1, d, error) ? "" : error;
    }
    }
    return "unknown message type";
}

void Decoder::Feed(const std::uint8_t* data, std::size_t size) {
    if (refused || size == 0) return;
    // Drop what has been handed out before growing the buffer: what stays is
    // at most one message cut short, so a feed of up to one message's length
    // fits the capacity reserved at the start and allocates nothing.
    if (consumed > 0) {
        buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(consumed));
        consumed = 0;
    }
    // Room for 8208 bytes, two messages of the largest size. The reserve suffices as described
    // only if the caller drains the decoder with Next between feeds.
    if (buffer.capacity() == 0) buffer.reserve(2 * (kHeaderSize + kMaxPayload));
    buffer.insert(buffer.end(), data, data + size);
}

Decoder::Result Decoder::Next(Message& message) {
    if (refused) return Result::Refused;
    const std::size_t available = buffer.size() - consumed;
    const std::uint8_t* p = buffer.data() + consumed;
    // Records the reason and sets the flag that makes later Feed calls drop their bytes and later
    // Next calls return Refused.
    auto refuse = [&](std::string why) {
        refused = true;
        error = std::move(why);
        return Result::Refused;
    };
    // Judge the header as soon as its bytes are there, so a stream of garbage
    // is refused at once rather than buffered.
    if (available >= 1 && p[0] != kMagic0) return refuse("bad magic");
    if (available >= 2 && p[1] != kMagic1) return refuse("bad magic");
    if (available >= 3 && p[2] != kVersion)
        return refuse("protocol version " + std::to_string(p[2]) + ", expected " +
                      std::to_string(kVersion));
    if (available >= 4 && !KnownType(p[3])) return refuse("unknown message type " + std::to_string(p[3]));
    if (available < kHeaderSize) return Result::NeedMore;
    const std::size_t length = GetU16(p + 6);
    // Tested before waiting for the payload, so a header announcing up to 65535 bytes cannot make
    // the buffer collect them.
    if (length > kMaxPayload)
        return refuse("payload of " + std::to_string(length) + " bytes, over the limit of " +
                      std::to_string(kMaxPayload));
    // Nothing is consumed yet, so the next call reads the same header again. A length field of 40
    // 00 means 64 bytes and waits for 72 in all.
    if (available < kHeaderSize + length) return Result::NeedMore;

    // Into the caller's message, whose payload keeps its capacity: a reader
    // that reuses one message allocates nothing per message.
    message.type = Type(p[3]);
    message.device = GetU16(p + 4);
    message.payload.assign(p + kHeaderSize, p + kHeaderSize + length);
    const std::string bad = CheckPayload(message.type, message.payload);
    if (!bad.empty()) return refuse(bad);
    // Moves on only after the payload has passed; the bytes themselves stay until the next Feed
    // erases them. After a refusal Pending still counts the refused message.
    consumed += kHeaderSize + length;
    return Result::Message;
}

bool EncodeDescription(const DeviceDescription& d, std::vector<std::uint8_t>& out,
                       bool withSerial) {
    if (d.reportDescriptor.size() > kMaxDescriptorLength) return false;
    // Built apart and appended at the end, so a failure leaves `out` untouched. With every part at
    // its limit this makes 6 + 253 + 253 + 2 + 2048 + 253 = 2815 bytes, which fits kMaxPayload
    // even with a status byte in front.
    std::vector<std::uint8_t> bytes;
    PutU16(bytes, d.vendorId);
    PutU16(bytes, d.productId);
    PutU16(bytes, d.versionNumber);
    if (!PutString(bytes, d.manufacturer) || !PutString(bytes, d.product)) return false;
    PutU16(bytes, std::uint16_t(d.reportDescriptor.size()));
    bytes.insert(bytes.end(), d.reportDescriptor.begin(), d.reportDescriptor.end());
    if (withSerial && !d.serial.empty() && !PutString(bytes, d.serial)) return false;
    out.insert(out.end(), bytes.begin(), bytes.end());
    return true;
}

bool DecodeDescription(const std::vector<std::uint8_t>& payload, std::size_t offset,
                       DeviceDescription& d, std::string& error) {
    // Keeps the reader's remaining length from wrapping. An offset exactly at the end passes and
    // fails at the first number instead.
    if (offset > payload.size()) {
        error = "device description missing";
        return false;
    }
    Reader in{payload, offset};
    // Filled in place of `d`, which changes only once everything has been read.
    DeviceDescription out;
    std::uint16_t length = 0;
    const std::uint8_t* bytes = nullptr;
    if (!in.U16(out.vendorId) || !in.U16(out.productId) || !in.U16(out.versionNumber)) {
        error = "device description cut short";
        return false;
    }
    if (!GetString(in, out.manufacturer) || !GetString(in, out.product)) {
        error = "device string cut short or too long";
        return false;
    }
    // `bytes` points into the payload and is copied only after the remaining checks.
    if (!in.U16(length) || length > kMaxDescriptorLength || !in.Bytes(length, bytes)) {
        error = "report descriptor cut short or too long";
        return false;
    }
    // An encoder leaves out an empty serial, so a present one has units.
    if (in.at != payload.size() && (!GetString(in, out.serial) || out.serial.empty())) {
        error = "serial string empty, cut short or too long";
        return false;
    }
    // Catches whatever follows the serial; without a serial the reader already stands at the end.
    if (in.at != payload.size()) {
        error = "bytes left over after the device description";
        return false;
    }
    out.reportDescriptor.assign(bytes, bytes + length);
    d = std::move(out);
    return true;
}

bool ParsePort(const char* text, std::uint16_t& port) {
    if (text == nullptr || *text == '\0') return false;
    unsigned long value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + unsigned(*c - '0');
        // Testing after each digit keeps `value` from overflowing on long input: it never exceeds
        // 655359 before the refusal. 65536 fails at its last digit, while leading zeros are
        // accepted. `port` is written only on success.
        if (value > 65535) return false;
    }
    if (value == 0) return false;
    port = std::uint16_t(value);
    return true;
}

std::uint16_t PortFromEnvironment(bool* valid) {
    if (valid) *valid = true;
    const char* text = std::getenv(kPortVariable);
    if (text == nullptr) return kDefaultPort;
    std::uint16_t port = 0;
    // A variable that is set but empty fails here and counts as invalid, unlike an unset one.
    if (ParsePort(text, port)) return port;
    if (valid) *valid = false;
    return kDefaultPort;
}

std::string HexLine(const std::uint8_t* data, std::size_t size) {
    std::string line;
    // Fits a space, two hex digits and the terminator.
    char byte[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", unsigned(data[i]));
        line += byte;
    }
    return line;
}

}  // namespace zlink
