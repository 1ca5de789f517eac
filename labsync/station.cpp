/*
 * Reads the station's id from the journal's settings, or makes one from 16 random bytes and stores
 * it. The caller gets a new id only after it was written, so an id that would be lost is never
 * used.
 */
#include "labsync/station.h"

#include <array>
#include <cstdint>
#include <random>

#include "labdb/lab_settings.h"

namespace labsync {

JournalStatus StationIdOf(Journal& journal, std::string& stationId) {
    stationId.clear();
    std::string kept;
    const JournalStatus read = journal.ReadSetting(kStationIdKey, kept);
    if (read == JournalStatus::Ok && !kept.empty()) {
        stationId = kept;
        return JournalStatus::Ok;
    }
    // Only a missing or empty setting leads to a new id; after another read failure, writing one
    // could replace an id already in use.
    if (read != JournalStatus::Ok && read != JournalStatus::NotFound) return read;
    std::random_device device;
    std::array<std::uint8_t, 16> random{};
    for (std::size_t i = 0; i < random.size(); i += 4) {
        const unsigned int word = device();
        for (std::size_t k = 0; k < 4; ++k) random[i + k] = std::uint8_t(word >> (8 * k));
    }
    const std::string made = labdb::StationIdOf(random);
    const JournalStatus written = journal.WriteSetting(kStationIdKey, made);
    if (written != JournalStatus::Ok) return written;
    stationId = made;
    return JournalStatus::Ok;
}

}  // namespace labsync
