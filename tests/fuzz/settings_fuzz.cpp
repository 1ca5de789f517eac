// Arbitrary settings files: the INI reader on any contents, section and key,
// and the digit display's background colour taken from any value through the
// headless program.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "app/headless/ini_file.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/program_harness.h"

namespace {

using fuzzing::Fail;

constexpr ws::Colour kDefault = 0xFF7811;

unsigned Sum(ws::Colour c) { return (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF); }

// What the program must make of the value it reads: it reads at most eight
// characters; six of them are parsed as hexadecimal (what does not parse
// leaves the default) and darkened to a sum of at most 382; any other length
// keeps the default as it is.
void CheckColour(const std::string& value, ws::Colour colour) {
    const std::string read = value.substr(0, 8);
    const std::size_t length = std::strlen(read.c_str());
    if (length != 6) {
        if (colour != kDefault) Fail("value of length " + std::to_string(length) + " changed the colour");
        return;
    }
    if (colour > 0xFFFFFF) Fail("colour above 24 bits");
    if (Sum(colour) > 382) Fail("colour brighter than the limit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::Input in(data, size);
    const std::uint8_t mode = in.Byte();
    std::string section = "display", key = "backgroundColor";
    if (mode & 1) {
        const auto s = in.Take(in.Byte() % 12);
        const auto k = in.Take(in.Byte() % 20);
        section.assign(s.begin(), s.end());
        key.assign(k.begin(), k.end());
    }
    const std::vector<std::uint8_t> rest = in.Rest();
    const std::string contents(rest.begin(), rest.end());

    const std::optional<std::string> value = headless::FindIniValue(contents, section, key);
    if (value) {
        if (value->find('\n') != std::string::npos) Fail("value spans lines");
        if (contents.find(*value) == std::string::npos) Fail("value not taken from the file");
    }
    if (mode & 1) return 0;

    // The program with this file as its settings.
    harness::Program p;
    p.windows.SetProfileFile(".//ZELT_USB.ini", contents);
    if (!p.Start()) Fail("the dialog did not start");
    CheckColour(value.value_or("ff7811"), p.dialog.backgroundColour);
    // The panel's picture is filled with that colour inside its frame.
    const auto pixel = p.windows.Pixel(p.dialog.displayWindow, 3, 3);
    if (!pixel || (*pixel & 0xFFFFFF) != (p.dialog.backgroundColour & 0xFFFFFF))
        Fail("panel not painted in the background colour");
    p.windows.Close();
    const std::string leaked = p.CheckReleased();
    if (!leaked.empty()) Fail("after closing: " + leaked);
    return 0;
}
