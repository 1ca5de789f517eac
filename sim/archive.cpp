/*
 * Converts between tests and 16-byte archive records, and moves the whole memory to and from an
 * image file. Records are built on the empty pattern, so whatever is not written reads as missing.
 * ArchiveMemory hands records out and takes them in by copy, wrapping high slot indexes, and its
 * scans go through the same Slot call. Loading changes the caller's archive as its last step,
 * after the size check; saving goes through a temporary file and a rename.
 */
#include "sim/archive.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace sim {

Record EmptyRecord() {
    Record record;
    record.fill(0xFF);
    return record;
}

Record MakeRecord(TestParameters parameters, std::uint16_t number,
                  const std::uint16_t* measurements, std::size_t count) {
    Record record = EmptyRecord();
    record[report::RecOffSetupA] = parameters.setupA;
    record[report::RecOffSetupB] = parameters.setupB;
    report::WriteBigEndian(record.data(), report::RecOffTestNumber, number);
    // Measurements beyond report::MeasurementCount are cut off here, so the loop stays inside the
    // record.
    count = std::min(count, report::MeasurementCount);
    for (std::size_t k = 0; k < count; ++k)
        report::WriteBigEndian(record.data(), report::RecOffMeasurements + 2 * k, measurements[k]);
    return record;
}

std::uint16_t RecordNumber(const Record& record) {
    return report::ReadBigEndian(record.data(), report::RecOffTestNumber);
}

Record ArchiveMemory::Slot(std::size_t slot) const {
    Record record;
    // Slot 2401 wraps to slot 1 and so starts at byte 16.
    const std::size_t at = (slot % SlotCount) * RecordSize;
    std::copy_n(bytes.begin() + std::ptrdiff_t(at), RecordSize, record.begin());
    return record;
}

void ArchiveMemory::SetSlot(std::size_t slot, const Record& record) {
    const std::size_t at = (slot % SlotCount) * RecordSize;
    std::copy(record.begin(), record.end(), bytes.begin() + std::ptrdiff_t(at));
}

std::size_t ArchiveMemory::UsedSlots() const {
    std::size_t used = 0;
    for (std::size_t s = 0; s < SlotCount; ++s)
        if (!IsEmpty(Slot(s))) ++used;
    return used;
}

bool ArchiveMemory::FindLastTest(std::size_t& slot, std::uint16_t& number) const {
    bool found = false;
    for (std::size_t s = 0; s < SlotCount; ++s) {
        const std::uint16_t n = RecordNumber(Slot(s));
        if (n == report::EmptyMarker) continue;
        // `number` is not read until `found` is set, so the caller need not initialise it. The >=
        // lets the later slot win among equal numbers: 7, 9, 9 in slots 0 to 2 gives slot 2.
        if (!found || n >= number) {
            slot = s;
            number = n;
            found = true;
        }
    }
    return found;
}

Result LoadArchiveImage(const std::string& path, ArchiveMemory& archive) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Result::Error("archive image " + path + ": cannot be opened");
    // Read one byte more than an image holds, so a longer file is noticed
    // without trusting any size the file system reports.
    std::array<char, ImageSize + 1> buffer{};
    in.read(buffer.data(), std::streamsize(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    // Reaching the end of the file sets the fail bit, which is normal here because the buffer is
    // one byte longer than an image; bad() alone tells of a real read error.
    if (in.bad()) return Result::Error("archive image " + path + ": read error");
    if (got != ImageSize) {
        const std::string size = got > ImageSize ? std::string("more than ") + std::to_string(ImageSize)
                                                 : std::to_string(got);
        return Result::Error("archive image " + path + ": " + size + " bytes, expected exactly " +
                             std::to_string(ImageSize) + " (2400 slots of 16 bytes)");
    }
    std::copy_n(buffer.begin(), ImageSize, reinterpret_cast<char*>(archive.Bytes().data()));
    return Result::Ok();
}

Result SaveArchiveImage(const std::string& path, const ArchiveMemory& archive) {
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return Result::Error("archive image " + path + ": cannot be written");
        out.write(reinterpret_cast<const char*>(archive.Bytes().data()),
                  std::streamsize(ImageSize));
        // Closing flushes what is still buffered, so a full disk may show only now; the stream is
        // therefore tested after it.
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return Result::Error("archive image " + path + ": write error");
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        // Some platforms refuse to rename over an existing file.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        // This overwrites `error`, so the second attempt alone decides the result below.
        std::filesystem::rename(temporary, path, error);
    }
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return Result::Error("archive image " + path + ": " + error.message());
    }
    return Result::Ok();
}

}  // namespace sim
