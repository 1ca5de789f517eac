// Archive images and the archive generator.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "sim/archive.h"
#include "sim/archive_generator.h"
#include "sim/test_physics.h"

namespace {

namespace fs = std::filesystem;

// Checks archive images on disk and the archives the generator builds in memory. The image tests
// use this fixture, which creates a folder named after the random seed and the test and removes it
// with its contents afterwards. The generator tests need no files: they read the slots back, some
// through Numbers, and compare them with the options given. An archive has 2400 slots and its
// image is 38400 bytes, so a slot takes 16.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("zelt-sim-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string File(const std::string& name) const { return (dir / name).string(); }
    // The content is a filler byte, as only the size matters to the refusals tested with it.
    void Write(const std::string& name, std::size_t size) const {
        std::ofstream out(File(name), std::ios::binary);
        out << std::string(size, '\x11');
    }
    fs::path dir;
};

using ArchiveImage = TempDir;

TEST_F(ArchiveImage, SaveAndLoadGiveTheSameBytes) {
    sim::GeneratorOptions options;
    options.count = 300;
    options.emptySlots = 10;
    options.seed = 42;
    sim::ArchiveMemory written;
    ASSERT_TRUE(sim::GenerateArchive(options, written).ok);
    ASSERT_TRUE(sim::SaveArchiveImage(File("a.img"), written).ok);
    EXPECT_EQ(fs::file_size(File("a.img")), 38400u);
    // No file with the .part suffix may remain beside a finished image.
    EXPECT_FALSE(fs::exists(File("a.img.part")));

    sim::ArchiveMemory read;
    const sim::Result r = sim::LoadArchiveImage(File("a.img"), read);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(read, written);

    // Saving over an existing image replaces it.
    sim::ArchiveMemory empty;
    ASSERT_TRUE(sim::SaveArchiveImage(File("a.img"), empty).ok);
    ASSERT_TRUE(sim::LoadArchiveImage(File("a.img"), read).ok);
    // `read` still held the generated tests before this load, so the load must also clear slots
    // that are empty in the image.
    EXPECT_EQ(read, empty);
}

TEST_F(ArchiveImage, RefusesFilesThatAreNoImage) {
    Write("short", 38399);
    Write("long", 38401);
    Write("zero", 0);
    fs::create_directories(dir / "folder");
    // Each name is paired with a piece of the expected message. The sizes lie one byte either side
    // of 38400, and at zero.
    const std::pair<const char*, const char*> cases[] = {
        {"missing", "cannot be opened"},
        {"short", "38399 bytes"},
        {"long", "more than 38400 bytes"},
        {"zero", "0 bytes"},
        {"folder", ""},
    };
    for (const auto& [name, why] : cases) {
        SCOPED_TRACE(name);
        sim::ArchiveMemory archive;
        // One used slot makes the final comparison meaningful: a failed load that cleared or
        // partly filled the archive would show.
        archive.SetSlot(3, sim::MakeRecord({0x88, 0}, 77, nullptr, 0));
        const sim::ArchiveMemory before = archive;
        const sim::Result r = sim::LoadArchiveImage(File(name), archive);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.message.find(File(name)), std::string::npos) << r.message;
        EXPECT_NE(r.message.find(why), std::string::npos) << r.message;
        EXPECT_EQ(archive, before);
    }
}

TEST_F(ArchiveImage, SaveIntoAMissingFolderFails) {
    const sim::Result r = sim::SaveArchiveImage(File("no/such/folder/a.img"), sim::ArchiveMemory{});
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.message.empty());
}

// Slot -> number of every used slot.
std::map<std::size_t, std::uint16_t> Numbers(const sim::ArchiveMemory& a) {
    // A slot missing from the map is an empty one, so comparing two maps also compares which slots
    // are used.
    std::map<std::size_t, std::uint16_t> out;
    for (std::size_t s = 0; s < sim::SlotCount; ++s)
        if (!sim::IsEmpty(a.Slot(s))) out[s] = sim::RecordNumber(a.Slot(s));
    return out;
}

TEST(ArchiveGenerator, WrapsAcrossTheLastSlotWithNumbersGoingOn) {
    sim::GeneratorOptions options;
    options.count = 10;
    options.startSlot = 2395;
    options.firstNumber = 500;
    sim::ArchiveMemory a;
    ASSERT_TRUE(sim::GenerateArchive(options, a).ok);
    std::map<std::size_t, std::uint16_t> expected;
    // Numbers 500 to 504 fill slots 2395 to 2399, and 505 to 509 go on in slots 0 to 4.
    for (unsigned t = 0; t < 10; ++t) expected[(2395 + t) % 2400] = std::uint16_t(500 + t);
    EXPECT_EQ(Numbers(a), expected);
    std::size_t slot = 0;
    std::uint16_t number = 0;
    ASSERT_TRUE(a.FindLastTest(slot, number));
    // The newest test is not in the highest used slot: 2399 holds 504, while 509 is in slot 4.
    EXPECT_EQ(slot, 4u);
    EXPECT_EQ(number, 509);
}

TEST(ArchiveGenerator, RecordsArePlausibleTests) {
    sim::GeneratorOptions options;
    options.count = 2400;
    sim::ArchiveMemory a;
    ASSERT_TRUE(sim::GenerateArchive(options, a).ok);
    for (std::size_t s = 0; s < sim::SlotCount; ++s) {
        const sim::Record r = a.Slot(s);
        const TestParameters p{r[0], r[1]};
        ASSERT_TRUE(sim::ParametersValid(p)) << s;
        // Both of these bits must be set in the first byte of each generated record.
        ASSERT_EQ(p.setupA & 0x88, 0x88);
        for (unsigned k = 0; k < 6; ++k) {
            const std::uint16_t v = report::ReadBigEndian(r.data(), 4 + 2 * k);
            if (k < sim::MeasurementCount(p)) {
                EXPECT_GE(v, 500);
                EXPECT_LE(v, sim::MaxVoltage(p));
            } else {
                // Places beyond the record's measurement count must hold the mark for a
                // measurement not taken.
                EXPECT_EQ(v, 0xFFFF);
            }
        }
    }
}

TEST(ArchiveGenerator, EmptyAndDuplicatedSlotsSpareTheNewestTest) {
    sim::GeneratorOptions options;
    options.count = 3000;  // the newest 2400 are kept, 601..3000
    options.emptySlots = 40;
    options.duplicates = 25;
    options.seed = 9;
    sim::ArchiveMemory a;
    ASSERT_TRUE(sim::GenerateArchive(options, a).ok);
    const auto numbers = Numbers(a);
    // Duplicates do not change this count: they repeat a number in a slot that stays used, and
    // only the 40 emptied slots are missing.
    EXPECT_EQ(numbers.size(), 2400u - 40u);
    std::map<std::uint16_t, int> uses;
    for (const auto& [slot, n] : numbers) {
        ++uses[n];
        EXPECT_GE(n, 601);
        EXPECT_LE(n, 3000);
    }
    int repeated = 0;
    // A number found in two slots adds one and a number found once adds nothing, so the sum is the
    // count of surplus copies.
    for (const auto& [n, count] : uses) repeated += count - 1;
    EXPECT_EQ(repeated, 25);
    // Test 3000 went into slot (3000 - 1) % 2400.
    std::size_t slot = 0;
    std::uint16_t number = 0;
    ASSERT_TRUE(a.FindLastTest(slot, number));
    EXPECT_EQ(number, 3000);
    EXPECT_EQ(slot, 599u);
}

TEST(ArchiveGenerator, RefusesOptionsItCannotMeet) {
    sim::GeneratorOptions badSlot;
    // Slots run from 0 to 2399, so this is the first value out of range.
    badSlot.startSlot = 2400;
    sim::GeneratorOptions tooMany;
    tooMany.count = 10;
    tooMany.emptySlots = 6;
    tooMany.duplicates = 4;  // would leave no test untouched
    sim::GeneratorOptions badNumber;
    badNumber.firstNumber = 0xFFFF;
    for (const auto& options : {badSlot, tooMany, badNumber}) {
        sim::ArchiveMemory a;
        // Starts from an archive that is not empty, so a refused call that had already cleared or
        // written slots would be noticed.
        a.SetSlot(0, sim::MakeRecord({0x88, 0}, 1, nullptr, 0));
        const sim::ArchiveMemory before = a;
        const sim::Result r = sim::GenerateArchive(options, a);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.message.empty());
        EXPECT_EQ(a, before);
    }
}

TEST(ArchiveGenerator, SeedNamesTheArchive) {
    // The seed alone must decide the content: two separate calls have to agree in each byte.
    EXPECT_EQ(sim::DefaultArchive(3), sim::DefaultArchive(3));
    EXPECT_FALSE(sim::DefaultArchive(3) == sim::DefaultArchive(4));
    EXPECT_EQ(sim::DefaultArchive(3).UsedSlots(), 144u);
}

}  // namespace
