/*
 * Checks the calculations behind the main window's figures with plain values and no window or
 * apparatus: background colour, glyph positions, live texts, status bar edges and the choice of
 * what to redraw. Most tests walk a table of inputs and expected results. Texts are written into a
 * buffer supplied by the caller, and those holding Cyrillic are converted from cp1251 to UTF-8
 * before comparison. The tests share no fixture or state, so their order does not matter.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "display/digit_display.h"
#include "display/live_readout.h"
#include "display/status_text.h"
#include "protocol/cp1251.h"
#include "protocol/report_format.h"

namespace {

TEST(DisplayLogic, BrightnessIsLimitedOneStepOfEachNonzeroByteAtATime) {
    struct Case {
        std::uint32_t in, out;
    };
    // The sum of the three low bytes decides: 382 stands, 383 takes another step. 0x1178FF goes
    // 392, 389, 386, 383, 380. 0x02FFFF loses three a step until blue is 0 at 506, then two a step
    // down to 382, which is BF + BF.
    const Case kCases[] = {
        {0x1178FF, 0x0D74FB},  // 392 -> 380 in four steps of three
        {0xFFFFFF, 0x7F7F7F},
        {0x0000FF, 0x0000FF},  // dark enough already
        {0x000000, 0x000000},
        {0x02FFFF, 0x00BFBF},  // blue reaches 0 and stays there
        {0xAB00FFFF, 0xAB00BFBF},  // the top byte is kept
    };
    for (const Case& c : kCases) EXPECT_EQ(digits::LimitBrightness(c.in), c.out) << std::hex << c.in;
}

TEST(DisplayLogic, BackgroundSetting) {
    constexpr std::uint32_t kCurrent = 0xFF7811;  // above the limit on purpose
    struct Case {
        const char* value;
        std::uint32_t colour;
    };
    // Six characters are read as one hexadecimal number, so "12zz45" yields 0x12 in the lowest
    // byte. Length and content are separate conditions: unreadable text of the right length still
    // passes through the limit.
    const Case kCases[] = {
        {"1178ff", 0x0D74FB},
        {"000080", 0x000080},
        {"ff7811", 0xFB740D},
        {"12zz45", 0x000012},  // read as far as it is hexadecimal
        {"zzzzzz", 0xFB740D},  // nothing read: the current colour, limited
        {"78ff", kCurrent},     // any other length: unchanged, unlimited
        {"", kCurrent},
        {"1178ff0", kCurrent},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(digits::BackgroundColour(c.value, kCurrent), c.colour) << '"' << c.value << '"';
}

TEST(DisplayLogic, GlyphPlacesInTheStrip) {
    // Digits lie 25 pixels apart, so '7' is at 7 * 25 = 175. The characters tried below share the
    // blank's cell at 250; '\xEA' is negative where char is signed.
    EXPECT_EQ(digits::GlyphSourceX('0'), 0);
    EXPECT_EQ(digits::GlyphSourceX('7'), 175);
    EXPECT_EQ(digits::GlyphSourceX(','), 300);
    for (char c : {' ', 'k', '\xEA', '-'}) EXPECT_EQ(digits::GlyphSourceX(c), 250) << int(c);
}

TEST(DisplayLogic, LiveTextsAndTheDigitsOffset) {
    struct Case {
        unsigned voltage;
        const char* text;  // UTF-8
        const char* digits;
    };
    // At 9999 the offset is 1 and skips a padding blank; at 10000 it is 0, which keeps the
    // hundreds digit and loses the last decimal.
    const Case kCases[] = {
        {0, "  0,00 кВ", " 0,00"}, {9999, " 99,99 кВ", "99,99"}, {10000, "100,00 кВ", "100,0"},
        {65535, "655,35 кВ", "655,3"},
    };
    for (const Case& c : kCases) {
        char text[128];
        live::VoltageText(c.voltage, text, sizeof text);
        EXPECT_EQ(cp1251::ToUtf8(text), c.text);
        // The large digits show five places from the offset on.
        EXPECT_EQ(std::string(text + live::DigitOffset(c.voltage), 5), std::string(c.digits).substr(0, 5));
    }

    char text[128];
    live::CurrentText(1234, text, sizeof text);
    EXPECT_EQ(cp1251::ToUtf8(text), " 1,234 мА");
    live::CurrentText(5, text, sizeof text);
    EXPECT_EQ(cp1251::ToUtf8(text), " 0,005 мА");

    std::uint8_t r[report::UsedInputLength] = {};
    r[report::OffCountdownMinutes] = 0xE4;  // the masks drop the apparatus's other bits
    r[report::OffCountdownSeconds] = 0xC9;
    // Minutes are padded with a blank and seconds with a zero.
    live::CountdownText(r, text, sizeof text);
    EXPECT_STREQ(text, " 4:09");
}

TEST(DisplayLogic, StatusPartEdgesAndClock) {
    using status::TextWidth;
    // Edges are worked out from the right, each part 8 pixels wider than its sample, and the first
    // sample sizes the last part: 600 - 58 = 542, then 494, 426 and 373. The fifth, leftmost part
    // takes what remains. In the second case the edges continue from 0 to -68 and -121.
    EXPECT_EQ(status::PartEdges(600, {TextWidth{true, 50}, {true, 40}, {true, 60}, {true, 45}}),
              (std::array<int, 5>{373, 426, 494, 542, 600}));
    // An unmeasured sample makes its edge 0, and the next is measured from there.
    EXPECT_EQ(status::PartEdges(600, {TextWidth{true, 50}, {false, 0}, {true, 60}, {true, 45}}),
              (std::array<int, 5>{-121, -68, 0, 542, 600}));

    char text[128];
    status::ClockText(7, 5, 3, text, sizeof text);
    EXPECT_STREQ(text, " 7:05:03  ");
}

}  // namespace

// Places fill from the left: a short text gets blanks at its end and a long one is cut after five.
TEST(DisplayLogic, PlacesOfAText) {
    EXPECT_EQ(digits::PlacesOf("52,34"), (digits::Places{'5', '2', ',', '3', '4'}));
    EXPECT_EQ(digits::PlacesOf("5,14"), (digits::Places{'5', ',', '1', '4', ' '}));
    EXPECT_EQ(digits::PlacesOf(""), (digits::Places{' ', ' ', ' ', ' ', ' '}));
    EXPECT_EQ(digits::PlacesOf("123456"), (digits::Places{'1', '2', '3', '4', '5'}));
}

TEST(DisplayLogic, OnlyWhatChangedIsRedrawn) {
    const digits::Places a{'5', '2', ',', '3', '4'};
    const digits::Places b{'5', '2', ',', '3', '5'};
    const digits::PanelView nothingKnown;
    const digits::PanelView shownA{a, false, true, true};
    const digits::PanelView shownALampOn{a, true, true, true};
    const digits::PanelView lampOnly{a, true, false, true};  // after a reset: the lamp drawn
    struct Case {
        const char* what;
        digits::PanelView shown;
        digits::Places places;
        bool lampOn;
        digits::Redraw redraw;
    };
    // Digits and lamp are decided separately. One changed place asks for the digits as a whole,
    // and an unknown part is redrawn even if its stored value matches.
    const Case kCases[] = {
        {"nothing known (first, repaint)", nothingKnown, a, false, {true, true}},
        {"same digits, same lamp", shownA, a, false, {false, false}},
        {"last place changed", shownA, b, false, {true, false}},
        {"lamp switched on", shownA, a, true, {false, true}},
        {"lamp switched off", shownALampOn, a, false, {false, true}},
        {"both changed", shownALampOn, b, false, {true, true}},
        {"digits unknown, lamp as shown", lampOnly, a, true, {true, false}},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(digits::RedrawOf(c.shown, c.places, c.lampOn), c.redraw) << c.what;
}
