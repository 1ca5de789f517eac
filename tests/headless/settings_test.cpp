// The settings file as GetPrivateProfileString reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "app/headless/headless_window_system.h"
#include "app/headless/ini_file.h"

namespace {

using headless::HeadlessWindowSystem;

// Checks how a key is looked up in a settings file, whether its text is registered in memory or
// lies on disk. Lookups go through Read, which supplies a heap buffer of exactly the given size,
// checks that the returned length matches the terminated text and returns a copy. Its default
// fallback, ff7811, differs from the values stored in the files, so getting it back shows that
// nothing was found. Buffers of one and zero bytes are passed to GetProfileString directly.
std::string Read(HeadlessWindowSystem& windows, const char* file, const char* section,
                 const char* key, const char* fallback = "ff7811", int size = 9) {
    auto buffer = std::make_unique<char[]>(std::size_t(size));
    const int length = windows.GetProfileString(section, key, fallback, buffer.get(), size, file);
    EXPECT_EQ(length, int(std::string(buffer.get()).size()));
    return buffer.get();
}

TEST(Settings, ReadsKeysAsGetPrivateProfileStringDoes) {
    HeadlessWindowSystem windows;
    // Registers the text under the same path that Read asks for. It starts with a UTF-8 byte order
    // mark, mixes CRLF with bare LF line ends and puts the same key in two sections.
    windows.SetProfileFile(".//ZELT_USB.ini",
                           "\xEF\xBB\xBF; the program's settings\r\n"
                           "[other]\r\nbackgroundColor=000000\r\n"
                           "[ Display ]\r\n"
                           "  BACKGROUNDCOLOR =  808080  \r\n"
                           "backgroundColor=ffffff\r\n"
                           "quoted=\"a b\"\r\n"
                           "empty=\r\n"
                           "long=123456789abc\n"
                           "[display]\nlater=1\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // The header "[ Display ]" answers to "display", so blanks inside the brackets and letter case
    // do not matter. Quotes around a value are removed.
    const Case cases[] = {
        {"display", "backgroundColor", "808080"},  // first key, names without case, blanks trimmed
        {"other", "backgroundColor", "000000"},
        {"display", "quoted", "a b"},
        {"display", "empty", ""},                  // present but empty: not the default
        {"display", "long", "12345678"},           // 9-byte buffer: 8 characters
        {"display", "missing", "ff7811"},
        {"nosuch", "backgroundColor", "ff7811"},
        {"display", "later", "ff7811"},            // a repeated section is not read
    };
    for (const Case& c : cases)
        EXPECT_EQ(Read(windows, ".//ZELT_USB.ini", c.section, c.key), c.expected)
            << c.section << "/" << c.key;
}

TEST(Settings, FallsBackToTheDefaultAndNeverOverrunsTheBuffer) {
    HeadlessWindowSystem windows;
    EXPECT_EQ(Read(windows, "/nonexistent/dir/ZELT_USB.ini", "display", "backgroundColor"),
              "ff7811");
    EXPECT_EQ(Read(windows, "/nonexistent/x.ini", "display", "k", "abc   "), "abc");  // trailing blanks go
    // A null fallback acts like an empty one.
    EXPECT_EQ(Read(windows, "/nonexistent/x.ini", "display", "k", nullptr), "");
    // Without a file name the lookup also ends in the fallback.
    EXPECT_EQ(Read(windows, nullptr, "display", "k", "d"), "d");
    // Truncation applies to the fallback too: 4 bytes hold three characters and the terminator.
    EXPECT_EQ(Read(windows, "/nonexistent/x.ini", "display", "k", "abcdef", 4), "abc");
    char one = 'x';
    // One byte has room for the terminator only, so the text is empty and the length 0.
    EXPECT_EQ(windows.GetProfileString("display", "k", "abc", &one, 1, "x.ini"), 0);
    EXPECT_EQ(one, '\0');
    char none = 'x';
    // With size 0 not even a terminator may be written, so the character keeps its value.
    EXPECT_EQ(windows.GetProfileString("display", "k", "abc", &none, 0, "x.ini"), 0);
    EXPECT_EQ(none, 'x');
}

TEST(Settings, ReadsARealFileRelativeToTheCurrentDirectory) {
    const auto directory = std::filesystem::temp_directory_path() /
                           ("zelt_headless_ini_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(directory);
    std::ofstream(directory / "ZELT_USB.ini") << "[display]\nbackgroundColor=7f7f7f\n";
    // The current directory belongs to the whole process. It is restored before the directory is
    // removed, and the value is checked last, so a mismatch leaves nothing behind.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(directory);
    HeadlessWindowSystem windows;
    const std::string value = Read(windows, ".//ZELT_USB.ini", "display", "backgroundColor");
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(directory);
    EXPECT_EQ(value, "7f7f7f");
}

// What is not a regular file of a sensible size gives the default at once:
// no exception, no endless read, no wait for a writer.
TEST(Settings, ADirectoryADeviceAFifoOrAHugeFileGiveTheDefault) {
    const auto directory = std::filesystem::temp_directory_path() /
                           ("zelt_headless_odd_" + std::to_string(::getpid()));
    // Creates a directory that bears the settings file's name.
    std::filesystem::create_directories(directory / "ZELT_USB.ini");
    const std::string fifo = (directory / "fifo.ini").string();
    // On POSIX a blocking open of a FIFO for reading waits until a writer opens it. None ever does
    // here, so such an open would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = (directory / "huge.ini").string();
    {
        // The valid key comes first, so the default can only mean that the file was refused for
        // its size, which exceeds the limit by the length of the two opening lines. The block
        // closes the stream before the lookup.
        std::ofstream out(huge);
        out << "[display]\nbackgroundColor=7f7f7f\n";
        out << std::string(headless::MaxSettingsFileBytes, ';');
    }
    const std::string paths[] = {(directory / "ZELT_USB.ini").string(), "/dev/zero", fifo, huge};
    HeadlessWindowSystem windows;
    for (const std::string& path : paths)
        EXPECT_EQ(Read(windows, path.c_str(), "display", "backgroundColor"), "ff7811") << path;
    std::filesystem::remove_all(directory);
}

}  // namespace
