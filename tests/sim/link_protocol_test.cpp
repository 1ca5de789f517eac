// The link's framing and its refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/apparatus_identity.h"
#include "link/link_protocol.h"

namespace {

using zlink::Decoder;
using zlink::Message;
using zlink::Type;

zlink::DeviceDescription Apparatus() { return zlink::ApparatusDescription(); }

// The length goes out low byte first and is merely what the header claims: nothing ties it to the
// bytes that follow, so a case can announce a wrong size. For 4097 (0x1001) the last two bytes are
// 0x01, 0x10.
std::vector<std::uint8_t> Header(std::uint8_t type, std::uint16_t length, std::uint8_t version = 1) {
    return {'Z', 'L', version, type, 3, 0, std::uint8_t(length), std::uint8_t(length >> 8)};
}

TEST(LinkFraming, MessagesSurviveAByteAtATime) {
    std::vector<Message> sent = {
        {Type::ListDevices, 0, {}},
        {Type::Open, 7, {zlink::OpenRead | zlink::OpenWrite}},
        {Type::OutputReport, 7, std::vector<std::uint8_t>(64, 0)},
        {Type::InputReport, 7, std::vector<std::uint8_t>(64, 0xA5)},
        {Type::ListEnd, 0, {2, 0}},
        {Type::Unplugged, 7, {}},
        {Type::Close, 7, {}},
    };
    // Device 300 does not fit in one byte, so both bytes of the device field are exercised.
    Message info{Type::DeviceInfo, 300, {}};
    ASSERT_TRUE(zlink::EncodeDescription(Apparatus(), info.payload));
    sent.push_back(info);
    // The leading 0 is the open status; EncodeDescription appends after it and does not clear the
    // vector.
    Message opened{Type::OpenResult, 300, {0}};
    ASSERT_TRUE(zlink::EncodeDescription(Apparatus(), opened.payload));
    sent.push_back(opened);

    std::vector<std::uint8_t> stream;
    for (const Message& m : sent) ASSERT_TRUE(zlink::Encode(m, stream));

    Decoder decoder;
    std::vector<Message> got;
    // Each byte is offered alone and the decoder then drained. Any result but Message ends the
    // inner loop, so a refusal shows up as a short count below.
    for (std::uint8_t byte : stream) {
        decoder.Feed(&byte, 1);
        Message m;
        while (decoder.Next(m) == Decoder::Result::Message) got.push_back(m);
    }
    ASSERT_EQ(got.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(got[i].type, sent[i].type);
        EXPECT_EQ(got[i].device, sent[i].device);
        EXPECT_EQ(got[i].payload, sent[i].payload);
    }
    EXPECT_EQ(decoder.Pending(), 0u);

    zlink::DeviceDescription back;
    std::string error;
    // The last message is the OpenResult; offset 1 steps over its status byte to the description.
    ASSERT_TRUE(zlink::DecodeDescription(got[got.size() - 1].payload, 1, back, error)) << error;
    EXPECT_EQ(back.product, u"ЗЕЛТ-12К");
    EXPECT_EQ(back.reportDescriptor, Apparatus().reportDescriptor);
}

TEST(LinkFraming, RefusesMalformedMessages) {
    std::vector<std::uint8_t> info;
    zlink::EncodeDescription(Apparatus(), info);
    // The header sent with this gives the shortened size, so the frame is complete and the refusal
    // has to come from reading the description.
    const std::vector<std::uint8_t> cut(info.begin(), info.end() - 1);
    std::vector<std::uint8_t> withSerial;
    zlink::EncodeDescription(zlink::ApparatusDescription(u"S1"), withSerial, true);
    // Built on the form with a serial: a byte added to the plain form would be read as a serial's
    // unit count, which is the emptySerial case.
    auto extra = withSerial;
    extra.push_back(0);
    auto longString = info;
    longString[6] = 200;  // manufacturer unit count over the limit
    // A serial after the descriptor that is empty, claims more units than
    // follow, or more than a string may have.
    auto emptySerial = info;
    emptySerial.push_back(0);
    auto cutSerial = withSerial;
    cutSerial.pop_back();
    auto longSerial = info;
    // 200 units at two bytes each are exactly the 400 bytes added, so nothing is cut short and the
    // refusal rests on the limit alone.
    longSerial.push_back(200);
    longSerial.insert(longSerial.end(), 400, 'x');

    auto with = [](std::vector<std::uint8_t> header, const std::vector<std::uint8_t>& payload) {
        header.insert(header.end(), payload.begin(), payload.end());
        return header;
    };
    // "garbage" has five bytes, fewer than a header, and "oversized" announces 4097 without
    // sending them: both must be refused at once, not answered with NeedMore. In the last row the
    // length is one more than info's, for the status byte 1 put in front.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"bad magic", {'Z', 'X', 1, 1, 0, 0, 0, 0}},
        {"garbage", {'G', 'E', 'T', ' ', '/'}},
        {"version", Header(0x01, 0, 2)},
        {"unknown type", Header(0x42, 0)},
        {"oversized", Header(0x84, 4097)},
        {"payload on a listing", with(Header(0x01, 1), {0})},
        {"open without flags", Header(0x02, 0)},
        {"open with unknown flags", with(Header(0x02, 1), {0x80})},
        {"empty report", Header(0x84, 0)},
        {"report over the limit", with(Header(0x04, 1025), std::vector<std::uint8_t>(1025))},
        {"description cut short", with(Header(0x81, std::uint16_t(cut.size())), cut)},
        {"description with bytes over", with(Header(0x81, std::uint16_t(extra.size())), extra)},
        {"string too long", with(Header(0x81, std::uint16_t(longString.size())), longString)},
        {"empty serial", with(Header(0x81, std::uint16_t(emptySerial.size())), emptySerial)},
        {"serial cut short", with(Header(0x81, std::uint16_t(cutSerial.size())), cutSerial)},
        {"serial too long", with(Header(0x81, std::uint16_t(longSerial.size())), longSerial)},
        {"unknown open status", with(Header(0x83, 1), {9})},
        {"refused open with a description", with(Header(0x83, std::uint16_t(info.size() + 1)),
                                                 [&] { auto p = info; p.insert(p.begin(), 1); return p; }())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A refusal sticks to its decoder, so each case needs a new one.
        Decoder decoder;
        decoder.Feed(c.bytes.data(), c.bytes.size());
        Message m;
        EXPECT_EQ(decoder.Next(m), Decoder::Result::Refused);
        EXPECT_FALSE(decoder.Error().empty());
        // Once refused, good bytes do not bring the stream back.
        const auto good = zlink::Encode({Type::ListDevices, 0, {}});
        decoder.Feed(good.data(), good.size());
        EXPECT_EQ(decoder.Next(m), Decoder::Result::Refused);
    }
}

// The serial travels only when asked for, so an older program, which refuses
// bytes after the descriptor, reads a newer server's description; a newer
// program reads an older server's, without a serial.
TEST(LinkFraming, TheSerialIsOptionalInBothDirections) {
    const zlink::DeviceDescription device = zlink::ApparatusDescription(u"ZS-Ж1");
    std::vector<std::uint8_t> plain, serial, old;
    ASSERT_TRUE(zlink::EncodeDescription(device, plain));
    ASSERT_TRUE(zlink::EncodeDescription(device, serial, true));
    ASSERT_TRUE(zlink::EncodeDescription(Apparatus(), old, true));  // no serial to send
    // A device without a serial adds nothing, not even a zero count, which the decoder would
    // refuse as an empty serial.
    EXPECT_EQ(plain, old);
    // One byte for the unit count and two for each of the five UTF-16 units, 11 bytes more.
    EXPECT_EQ(serial.size(), plain.size() + 1 + 2 * 5);

    zlink::DeviceDescription back;
    std::string error;
    ASSERT_TRUE(zlink::DecodeDescription(serial, 0, back, error)) << error;
    EXPECT_EQ(back.serial, u"ZS-Ж1");
    EXPECT_EQ(back.reportDescriptor, device.reportDescriptor);
    // A leftover value is planted so that the decoder has to clear the field when the bytes carry
    // no serial.
    back.serial = u"stale";
    ASSERT_TRUE(zlink::DecodeDescription(plain, 0, back, error)) << error;
    EXPECT_EQ(back.serial, u"");

    // The open flag that asks for it is a known one.
    EXPECT_EQ(zlink::CheckPayload(Type::Open, {zlink::OpenRead | zlink::OpenSerial}), "");

    zlink::DeviceDescription tooLong = Apparatus();
    tooLong.serial = std::u16string(zlink::kMaxStringUnits + 1, u'9');
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(zlink::EncodeDescription(tooLong, out, true));
}

TEST(LinkFraming, ACutShortMessageStaysPending) {
    const auto bytes = zlink::Encode({Type::InputReport, 1, std::vector<std::uint8_t>(64, 7)});
    // The message takes 72 bytes, 8 of header and 64 of payload. The cuts fall inside the header
    // (3), right after it (8) and one byte before the end (71).
    for (std::size_t keep : {std::size_t(3), std::size_t(8), bytes.size() - 1}) {
        Decoder decoder;
        decoder.Feed(bytes.data(), keep);
        Message m;
        EXPECT_EQ(decoder.Next(m), Decoder::Result::NeedMore);
        EXPECT_EQ(decoder.Pending(), keep);
    }
}

TEST(LinkFraming, EncodeRefusesAnOversizedPayload) {
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(zlink::Encode({Type::InputReport, 1, std::vector<std::uint8_t>(4097)}, out));
    // Encode appends to a buffer that may hold earlier messages, so a refusal must not leave part
    // of a message in it.
    EXPECT_TRUE(out.empty());
    zlink::DeviceDescription d = Apparatus();
    d.product = std::u16string(127, u'x');
    EXPECT_FALSE(zlink::EncodeDescription(d, out));
}

TEST(LinkFraming, PortNumbers) {
    // -1 marks text that must be refused. 1 and 65535 are the ends of the range, 0 and 65536 lie
    // just outside it, and the twenty-digit number does not fit even in 64 bits.
    const std::pair<const char*, int> cases[] = {
        {"47812", 47812}, {"1", 1}, {"65535", 65535}, {"0", -1}, {"65536", -1},
        {"", -1}, {"12a", -1}, {"-5", -1}, {" 80", -1}, {"99999999999999999999", -1},
    };
    for (const auto& [text, expected] : cases) {
        std::uint16_t port = 0;
        const bool ok = zlink::ParsePort(text, port);
        EXPECT_EQ(ok, expected >= 0) << text;
        if (ok) {
            EXPECT_EQ(port, expected) << text;
        }
    }
}

}  // namespace
