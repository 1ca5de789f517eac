// The apparatus's archive memory: 2400 slots of one 16-byte record each, and
// its image file, the 38400 bytes of that memory, slot 0 first, every record
// as the apparatus stores it (an empty slot is 16 bytes of 0xFF).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/report_format.h"

namespace sim {

inline constexpr std::size_t SlotCount = report::ArchiveSlotCount;
inline constexpr std::size_t RecordSize = report::RecordSize;
inline constexpr std::size_t ImageSize = SlotCount * RecordSize;  // 38400

using Record = std::array<std::uint8_t, RecordSize>;

// The outcome of an operation that can fail for reasons outside the program
// (a file, a user's option).  `message` says why when !ok.
struct Result {
    bool ok = true;
    std::string message;

    static Result Ok() { return {}; }
    static Result Error(std::string why) { return {false, std::move(why)}; }
};

// An empty record: every byte 0xFF.
Record EmptyRecord();
// A record of a test: its parameters, its number and the measurements taken
// (at most six, in 0.01 kV; the rest stay 0xFFFF).
Record MakeRecord(TestParameters parameters, std::uint16_t number,
                  const std::uint16_t* measurements, std::size_t count);
std::uint16_t RecordNumber(const Record& record);
inline bool IsEmpty(const Record& record) { return RecordNumber(record) == report::EmptyMarker; }

class ArchiveMemory {
public:
    ArchiveMemory() { bytes.fill(0xFF); }

    // `slot` must be below SlotCount; higher indexes wrap, so no access ever
    // leaves the memory.
    Record Slot(std::size_t slot) const;
    void SetSlot(std::size_t slot, const Record& record);

    const std::array<std::uint8_t, ImageSize>& Bytes() const { return bytes; }
    std::array<std::uint8_t, ImageSize>& Bytes() { return bytes; }

    std::size_t UsedSlots() const;

    // The newest test: the slot holding the highest test number (the later
    // slot among equal numbers).  False when the archive is empty.
    bool FindLastTest(std::size_t& slot, std::uint16_t& number) const;

    friend bool operator==(const ArchiveMemory&, const ArchiveMemory&) = default;

private:
    std::array<std::uint8_t, ImageSize> bytes{};
};

// Reads an archive image.  A file that cannot be read, or whose size is not
// exactly ImageSize, is refused with a message; `archive` is then unchanged.
Result LoadArchiveImage(const std::string& path, ArchiveMemory& archive);

// Writes an archive image.  The image is written beside the target and then
// moved over it, so a failed save never leaves a cut-short file behind.
Result SaveArchiveImage(const std::string& path, const ArchiveMemory& archive);

}  // namespace sim
