// The digit display, the status bar's layout and the lamp.
#include "dialog_fixture.h"

#include "app/headless/raster.h"

namespace {

using namespace testing_support;

// A panel pixel is white where the glyph strip has a white pixel at the same
// place of the glyph's cell, and the background elsewhere.
void ExpectGlyphAt(const headless::HeadlessWindowSystem& windows, const CDialog& dialog,
                   const std::vector<ws::Colour>& strip, int stripWidth, int sourceX, int placeX) {
    // Compares one cell of 24 by 36 pixels, with glyphs starting 5 pixels below the panel's top.
    // The masks drop the top byte, so only the colour bytes count. A failed assertion leaves this
    // helper, not the test that called it.
    const ws::Window panel = windows.Control(ids::VoltagePanel);
    for (int y = 0; y < 36; ++y) {
        for (int x = 0; x < 24; ++x) {
            const bool white = (strip[std::size_t(y * stripWidth + sourceX + x)] & 0xFFFFFF) == 0xFFFFFF;
            const auto pixel = windows.Pixel(panel, placeX + x, 5 + y);
            ASSERT_TRUE(pixel.has_value());
            ASSERT_EQ(*pixel & 0xFFFFFF, white ? 0xFFFFFFu : dialog.backgroundColour)
                << "glyph at " << sourceX << ", pixel " << x << "," << y;
        }
    }
}

TEST_F(DialogTest, TheVoltageIsDrawnFromTheGlyphStrip) {
    const headless::BmpResult loaded = headless::LoadBmpFile(ZELT_GLYPH_BITMAP);
    ASSERT_EQ(loaded.error, headless::BmpError::None);
    const headless::Surface& strip = loaded.surface;
    ASSERT_EQ(strip.width, 617);

    // The apparatus must be connected before a report is fed, since the poll tick takes reports
    // from the connected device.
    const auto id = Connect();
    Feed(id, Idle().Voltage(514));
    EXPECT_EQ(Text(ids::LiveVoltage), "  5,14 кВ");
    // Voltages come in hundredths of a kilovolt, so 514 reads 5,14. Source positions are 25 pixels
    // apart in the strip but places are 27 apart on the panel, starting at 14: the five cells
    // begin at 14, 41, 68, 95 and 122.
    const int places[5] = {250, 125, 300, 25, 100};  // " 5,14"
    for (int k = 0; k < 5; ++k)
        ExpectGlyphAt(windows, dialog, strip.pixels, strip.width, places[k], 14 + 27 * k);

    // The new value replaces a leading blank with a digit and moves the comma from the third place
    // to the fourth, so leftovers of the earlier drawing would show as wrong pixels.
    Feed(id, Idle().Voltage(10000));  // three integer digits and one decimal
    const int hundred[5] = {25, 0, 0, 300, 0};
    for (int k = 0; k < 5; ++k)
        ExpectGlyphAt(windows, dialog, strip.pixels, strip.width, hundred[k], 14 + 27 * k);

    // The frame is black and the unit sign stays.
    const ws::Window panel = windows.Control(ids::VoltagePanel);
    EXPECT_EQ(windows.Pixel(panel, 0, 0).value() & 0xFFFFFF, 0u);
    // The unit sign is wider than one cell and is compared as two adjoining halves, 24 pixels
    // apart in both the strip and the panel.
    ExpectGlyphAt(windows, dialog, strip.pixels, strip.width, 423, 157);
    ExpectGlyphAt(windows, dialog, strip.pixels, strip.width, 447, 181);
}

TEST(DigitDisplay, TheUnitSignSurvivesOnAWiderPanel) {
    const headless::BmpResult loaded = headless::LoadBmpFile(ZELT_GLYPH_BITMAP);
    ASSERT_EQ(loaded.error, headless::BmpError::None);
    headless::Options o;
    o.glyphBitmapPath = ZELT_GLYPH_BITMAP;
    o.baseUnitX = 7;  // the panel is then 260 pixels wide inside
    o.baseUnitY = 14;
    headless::HeadlessWindowSystem windows(o);
    hidvirtual::VirtualHidBus bus;
    CHIDtoZELTDlg dialog(windows, bus, headless::HeadlessWindowSystem::Instance());
    // The global points at a local object, so it is set before the dialog starts and cleared
    // before that object is destroyed. The window system and the bus are declared first and
    // therefore outlive the dialog built on them.
    activeDialog = &dialog;
    ASSERT_EQ(windows.StartDialog(headless::HeadlessWindowSystem::Instance(), 100,
                                  ws::Window::None, DialogProc),
              0);
    // Guards the premise of the test: without the wider panel the checks below would say nothing
    // about this case.
    ASSERT_GT(dialog.displayWidth, 226);
    const auto id = bus.Plug(ApparatusConfig());
    // One second lets the tick connect the apparatus; the 20 ms after queueing cover one poll
    // tick, which takes the report and redraws the digits.
    windows.AdvanceTime(1000);
    bus.QueueInput(id, Idle().Voltage(8888).bytes);
    windows.AdvanceTime(20);
    // 8888 reads 88,88, so the first place holds an '8', at 8 * 25 = 200 in the strip. Finding it
    // proves the digits were redrawn before the sign is checked.
    ExpectGlyphAt(windows, dialog, loaded.surface.pixels, loaded.surface.width, 200, 14);
    ExpectGlyphAt(windows, dialog, loaded.surface.pixels, loaded.surface.width, 423, 157);
    ExpectGlyphAt(windows, dialog, loaded.surface.pixels, loaded.surface.width, 447, 181);
    activeDialog = nullptr;
}

TEST(DigitDisplay, BackgroundColourFromTheSettingsFile) {
    struct Case {
        const char* file;  // nullptr: no settings file
        ws::Colour colour;
    };
    // The cases meet the brightness limit from both sides: 808080 sums to 384 and takes one step
    // to 381, while 7f7f7f is already there. ffff00 drops from 510 by two a step to 382. An absent
    // setting is limited, but an empty one has the wrong length and leaves ff7811 as it is.
    const Case cases[] = {
        {nullptr, 0xFB740D},  // ff7811 after four passes of the brightness limit
        {"[display]\nbackgroundColor=ffffff\n", 0x7F7F7F},
        {"[display]\nbackgroundColor=808080\n", 0x7F7F7F},
        {"[display]\nbackgroundColor=7f7f7f\n", 0x7F7F7F},
        {"[display]\nbackgroundColor=000000\n", 0x000000},
        {"[display]\nbackgroundColor=ff0000\n", 0xFF0000},
        {"[display]\nbackgroundColor=ffff00\n", 0xBFBF00},
        {"[display]\nbackgroundColor=ff78110\n", 0xFF7811},  // seven characters: unlimited
        {"[display]\nbackgroundColor=\n", 0xFF7811},
        {"[display]\nbackgroundColor=zzzzzz\n", 0xFB740D},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        headless::Options o;
        o.glyphBitmapPath = ZELT_GLYPH_BITMAP;
        headless::HeadlessWindowSystem windows(o);
        // The settings must be in place before the dialog starts, because the colour is checked
        // straight after the start.
        if (c.file) windows.SetProfileFile(".//ZELT_USB.ini", c.file);
        hidvirtual::VirtualHidBus bus;
        CHIDtoZELTDlg dialog(windows, bus, headless::HeadlessWindowSystem::Instance());
        activeDialog = &dialog;
        ASSERT_EQ(windows.StartDialog(headless::HeadlessWindowSystem::Instance(), 100,
                                      ws::Window::None, DialogProc),
                  0);
        EXPECT_EQ(dialog.backgroundColour, c.colour);
        const ws::Window panel = windows.Control(ids::VoltagePanel);
        windows.Paint();
        // Pixel 5,5 lies inside the black frame and left of the first digit at 14, so it shows
        // plain background. This ties the stored colour to what is painted.
        EXPECT_EQ(windows.Pixel(panel, 5, 5).value() & 0xFFFFFF, c.colour);
        activeDialog = nullptr;
    }
}

TEST_F(DialogTest, StatusPartsAreLaidOutFromTheSampleTexts) {
    // The headless platform measures 6 pixels a character.
    const int right = windows.GetClientRect(windows.StatusWindow()).right;
    // Widths: "00:00:00" 48, "Время:" 36, "ЗЕЛТ-12К" 48, "Аппарат:" 48; 8 more each.
    const std::vector<int> expected = {right - 212, right - 156, right - 100, right - 56, right};
    // The clock's sample sizes the rightmost part. Going left, the parts take 56, 44, 56 and 56
    // pixels, giving 56, 100, 156 and 212 from the right edge.
    EXPECT_EQ(windows.StatusEdges(), expected);
}

TEST_F(DialogTest, TheLampFollowsTheHighVoltageBit) {
    const auto id = Connect();
    Feed(id, Idle().Status(0x02));
    EXPECT_EQ(windows.Lamp(), "red");
    Feed(id, Idle().Status(0x01));
    EXPECT_EQ(windows.Lamp(), "grey");
    // Bit 0x02 alone decides the lamp, whatever bit 0x01 holds. The grey state before this report
    // makes the red a real change, and the paint checks that a repaint keeps it.
    Feed(id, Idle().Status(0x03));
    windows.Paint();
    EXPECT_EQ(windows.Lamp(), "red");
}

}  // namespace
