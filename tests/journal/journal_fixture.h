// A temporary folder per test, records made from their fields, and the raw
// bytes of a file, for the journal's tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_table.h"
#include "journal/journal.h"

namespace journaltest {

// Builds a record from the outside in: everything empty, then the parameters, the number and the
// measurements in order. The list must fit the record's measurement slots, as the offset is not
// checked here.
inline ArchiveRecord MakeRecord(std::uint16_t number, std::initializer_list<std::uint16_t> values,
                                std::uint8_t setupA = 0x8D, std::uint8_t setupB = 0x21) {
    ArchiveRecord r{};
    // Slots the list does not reach keep 0xFF and so read as not measured; a zero fill would count
    // as measurements of 0.
    r.bytes.fill(0xFF);
    r.bytes[report::RecOffSetupA] = setupA;
    r.bytes[report::RecOffSetupB] = setupB;
    report::WriteBigEndian(r.bytes.data(), report::RecOffTestNumber, number);
    std::size_t k = 0;
    // Measurements take two bytes each, so the third value goes to RecOffMeasurements + 4.
    for (std::uint16_t v : values) report::WriteBigEndian(r.bytes.data(), report::RecOffMeasurements + 2 * k++, v);
    return r;
}

// The id of the newest row of `number` from that apparatus; 0 when none.
inline std::int64_t IdOf(Journal& journal, std::string_view apparatus, std::string_view serial,
                         std::uint16_t number) {
    std::vector<JournalEntry> entries;
    // A failed load also gives 0, so a caller cannot tell it from a missing row.
    if (journal.LoadAll(entries) != JournalStatus::Ok) return 0;
    std::int64_t id = 0;
    for (const JournalEntry& e : entries)
        if (e.apparatus == apparatus && e.serial == serial && e.testNumber == number) id = std::max(id, e.rowId);
    return id;
}

// Stream-buffer iterators skip no whitespace bytes. A file that cannot be opened gives an empty
// vector.
inline std::vector<char> Bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the content of an existing file; the temporary stream is closed when the statement
// ends, so the bytes can be read back at once.
inline void Write(const std::filesystem::path& file, const std::vector<char>& bytes) {
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// A derived fixture with its own SetUp must call this one first, because folder is empty until
// then.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> serial{0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        // Names of parameterized tests contain slashes, which would otherwise become subfolders.
        for (char& c : name)
            if (c == '/') c = '_';
        folder = std::filesystem::temp_directory_path() /
                 ("zelt-journal-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + "-" + name);
        // A process id can come round again, so leftovers under the same name are cleared first.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        // A test may have taken rights away from the folder; they are given back so that it can be
        // removed. The error code keeps a failed cleanup from throwing.
        std::error_code error;
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, error);
        std::filesystem::remove_all(folder, error);
    }
    JournalLocation At(const std::filesystem::path& file) const {
        JournalLocation l;
        l.from = JournalLocation::From::Environment;
        l.path = file.string();
        return l;
    }
    std::filesystem::path folder;
};

}  // namespace journaltest
