// The bytes exchanged with the apparatus.  Reports are used in place: fields
// are read straight out of the transport's buffer by offset.  Byte order
// differs by field: test numbers and archived measurements are big-endian,
// the live voltage, the live current and the archive address little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace report {

// Input reports (IDs 7 and 8); the program reads bytes 0..61.
inline constexpr std::uint8_t IdIdle = 7;     // no test runs
inline constexpr std::uint8_t IdTesting = 8;  // a test runs
inline constexpr std::size_t UsedInputLength = 62;

inline constexpr std::size_t OffReportId = 0;
inline constexpr std::size_t OffStatus = 1;
inline constexpr std::size_t OffSetupA = 2;
inline constexpr std::size_t OffSetupB = 3;
inline constexpr std::size_t OffTestNumber = 4;       // u16 big-endian
inline constexpr std::size_t OffVoltage = 6;          // u16 little-endian, 0.01 kV
inline constexpr std::size_t OffCurrent = 8;          // u16 little-endian, microamperes
inline constexpr std::size_t OffCountdownMinutes = 10;
inline constexpr std::size_t OffCountdownSeconds = 11;
inline constexpr std::size_t OffArchiveAddress = 12;  // u16 little-endian, byte address
inline constexpr std::size_t OffRecords = 14;         // three ArchiveRecords (report 7)

inline constexpr std::uint8_t StatusLidOpen = 0x01;
inline constexpr std::uint8_t StatusHighVoltage = 0x02;
inline constexpr std::uint8_t CountdownMinutesMask = 0x1F;
inline constexpr std::uint8_t CountdownSecondsMask = 0x3F;

// ArchiveRecord: 16 bytes.
inline constexpr std::size_t RecordSize = 16;
inline constexpr std::size_t RecOffSetupA = 0;
inline constexpr std::size_t RecOffSetupB = 1;
inline constexpr std::size_t RecOffTestNumber = 2;    // u16 big-endian
inline constexpr std::size_t RecOffMeasurements = 4;  // six u16 big-endian
inline constexpr std::size_t MeasurementCount = 6;
inline constexpr std::uint16_t EmptyMarker = 0xFFFF;  // empty slot / measurement not taken

inline constexpr std::size_t ArchiveSlotCount = 2400;

// Output commands (bytes 0..3 of an output report, zeros after).
inline constexpr std::uint8_t IdSetParameters = 1;
inline constexpr std::uint8_t SetParametersTag = 4;
inline constexpr std::uint8_t IdStartStop = 2;
inline constexpr std::uint8_t CommandStart = 0x80;
inline constexpr std::uint8_t CommandStop = 0x04;
inline constexpr std::size_t ParametersCommandLength = 4;
inline constexpr std::size_t StartStopCommandLength = 2;

constexpr std::uint16_t ReadBigEndian(const std::uint8_t* bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}
constexpr std::uint16_t ReadLittleEndian(const std::uint8_t* bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}
constexpr void WriteBigEndian(std::uint8_t* bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value >> 8);
    bytes[offset + 1] = static_cast<std::uint8_t>(value);
}
constexpr void WriteLittleEndian(std::uint8_t* bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Slot index named by an archive address: 16 bytes a record.
constexpr unsigned SlotOfAddress(std::uint16_t address) { return address >> 4; }

// The slot below `slot` in the archive walk: slot 0 is followed by 2399.
constexpr unsigned PreviousSlot(unsigned slot) {
    return slot == 0 ? unsigned(ArchiveSlotCount - 1) : slot - 1;
}

}  // namespace report

// The two setup bytes of a test, as the apparatus, the parameter command and
// every archive record carry them.
//   A: bits 0-2 measurements - 1, bit 3 the apparatus's own, bits 4-6 rate
//      index, bit 7 the apparatus's own.
//   B: bits 0-3 interval (minutes), bits 4-5 maximum-voltage index
//      (70 + 10k kV), bit 6 delay before the test, bit 7 formula n(n-1).
struct TestParameters {
    std::uint8_t setupA = 0;
    std::uint8_t setupB = 0;

    static constexpr std::uint8_t ApparatusOwnBits = 0x88;

    constexpr unsigned CountBits() const { return setupA & 0x07; }
    constexpr unsigned RateIndex() const { return (setupA >> 4) & 0x07; }
    constexpr unsigned IntervalMinutes() const { return setupB & 0x0F; }
    constexpr unsigned MaxVoltageIndex() const { return (setupB >> 4) & 0x03; }
    constexpr bool Delay() const { return (setupB & 0x40) != 0; }
    constexpr bool FormulaNN1() const { return (setupB & 0x80) != 0; }
    constexpr unsigned MaxVoltageKv() const { return 70 + 10 * MaxVoltageIndex(); }

    friend constexpr bool operator==(const TestParameters&, const TestParameters&) = default;
};
