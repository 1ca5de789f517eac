// The program's copy of the apparatus's archive: 2400 records, one received
// flag each for the current download, and the count of set flags.
#pragma once

#include <array>
#include <cstdint>

#include "protocol/report_format.h"

struct ArchiveRecord {
    std::array<std::uint8_t, report::RecordSize> bytes;

    std::uint16_t TestNumber() const {
        return report::ReadBigEndian(bytes.data(), report::RecOffTestNumber);
    }
    std::uint16_t Measurement(std::size_t k) const {
        return report::ReadBigEndian(bytes.data(), report::RecOffMeasurements + 2 * k);
    }
    TestParameters Parameters() const {
        return {bytes[report::RecOffSetupA], bytes[report::RecOffSetupB]};
    }
};

struct ArchiveTable {
    // Slots never received read as empty (every byte 0xFF), so a search by
    // test number never matches them.
    ArchiveTable() {
        for (auto& slot : slots) slot.bytes.fill(0xFF);
    }

    std::array<ArchiveRecord, report::ArchiveSlotCount> slots;
    std::array<std::uint8_t, report::ArchiveSlotCount> received{};
    std::uint32_t receivedCount = 0;
};
