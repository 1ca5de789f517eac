// The loopback link between the program and the virtual apparatus: small
// framed messages over TCP on 127.0.0.1.
//
// Every message is an 8-byte header and a payload of at most kMaxPayload bytes:
//   bytes 0-1  'Z' 'L'
//   byte  2    protocol version (1)
//   byte  3    message type
//   bytes 4-5  device id, little-endian (0 where no device is meant)
//   bytes 6-7  payload length, little-endian
// A message that breaks any rule (magic, version, type, length, a payload that
// does not fit its type) is refused: the receiver closes the connection and
// uses nothing of it.
//
// Conversations, each on its own connection:
//   listing:  ListDevices -> DeviceInfo per present device, then ListEnd
//   a device: Open(flags) -> OpenResult (with the DeviceInfo payload when
//             opened); then InputReport messages from the device while it is
//             open for reading, OutputReport messages to it; Close, or closing
//             the connection, ends it; Unplugged tells that the device went
//             away, after which the server closes the connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/device_description.h"

namespace zlink {

inline constexpr std::uint16_t kDefaultPort = 47812;
inline constexpr char kPortVariable[] = "ZELT_SIM_PORT";

inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kMaxPayload = 4096;
inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::size_t kMaxReportLength = 1024;
inline constexpr std::size_t kMaxDescriptorLength = 2048;
inline constexpr std::size_t kMaxStringUnits = 126;  // a USB string descriptor's limit

enum class Type : std::uint8_t {
    ListDevices = 0x01,   // client: no payload
    Open = 0x02,          // client: 1 byte of OpenFlags
    Close = 0x03,         // client: no payload
    OutputReport = 0x04,  // client: the report, ID first
    DeviceInfo = 0x81,    // server: a DeviceDescription
    ListEnd = 0x82,       // server: u16 number of devices listed
    OpenResult = 0x83,    // server: 1 status byte, then a DeviceDescription when opened
    InputReport = 0x84,   // server: the report, ID first
    Unplugged = 0x85,     // server: no payload
};

// OpenSerial: the opener takes a serial string at the end of the description
// in OpenResult.  A server sends it only when asked, so an older program (which
// refuses bytes after the descriptor) keeps working with a newer server; an
// older server refuses the flag, and the opener then opens again without it.
enum OpenFlags : std::uint8_t { OpenRead = 0x01, OpenWrite = 0x02, OpenSerial = 0x04 };

enum class OpenStatus : std::uint8_t { Opened = 0, NoSuchDevice = 1 };

struct Message {
    Type type = Type::ListDevices;
    std::uint16_t device = 0;
    std::vector<std::uint8_t> payload;
};

// Appends the framed message to `out`.  False (nothing appended) when the
// payload is over kMaxPayload.
bool Encode(const Message& message, std::vector<std::uint8_t>& out);
std::vector<std::uint8_t> Encode(const Message& message);

// Why a payload does not fit its type; empty when it does.
std::string CheckPayload(Type type, const std::vector<std::uint8_t>& payload);

// Cuts a byte stream into messages.  Bytes go in as they arrive; whole
// messages come out.  After the first refused message the decoder stays
// refused.
class Decoder {
public:
    enum class Result { Message, NeedMore, Refused };

    void Feed(const std::uint8_t* data, std::size_t size);
    // The next whole message into `message`; on Refused it may hold part of
    // the refused one.
    Result Next(Message& message);

    // Why the stream was refused.
    const std::string& Error() const { return error; }
    // Bytes of a message not yet complete: nonzero when the stream ends means
    // the last message was cut short.
    std::size_t Pending() const { return buffer.size() - consumed; }

private:
    std::vector<std::uint8_t> buffer;
    std::size_t consumed = 0;
    bool refused = false;
    std::string error;
};

// Payload layout: vendor, product, version (u16 LE each); manufacturer and
// product as a unit count byte and that many UTF-16LE units each; descriptor
// as a u16 LE length and its bytes; then, only with `withSerial` and a
// non-empty serial, the serial as a counted string like the others.  Nothing
// else may follow.
bool EncodeDescription(const DeviceDescription& device, std::vector<std::uint8_t>& out,
                       bool withSerial = false);
// Reads a description from payload[offset..], with or without the serial at
// its end; false (with `error`) when it is malformed, over a limit (a string
// of more than kMaxStringUnits units), or leaves bytes over.
bool DecodeDescription(const std::vector<std::uint8_t>& payload, std::size_t offset,
                       DeviceDescription& device, std::string& error);

// The port named by ZELT_SIM_PORT, or kDefaultPort when it is unset.  A value
// that is not a port number (1..65535) also gives kDefaultPort, and `valid`
// turns false so that a caller can say so.
std::uint16_t PortFromEnvironment(bool* valid = nullptr);
// Parses a port number 1..65535 (decimal, nothing else).
bool ParsePort(const char* text, std::uint16_t& port);

// "01 04 AA E5 00 ..." for the console.
std::string HexLine(const std::uint8_t* data, std::size_t size);

}  // namespace zlink
