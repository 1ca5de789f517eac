// The digit display's decisions: the panel's background colour from its
// setting, the brightness limit that keeps white digits readable, and where
// each glyph is cut from the bitmap strip.  The dialog draws with them
// (app/display_dialog.cpp).
#pragma once

#include <array>
#include <cstdint>

namespace digits {

// Places in the panel's picture, in pixels.
inline constexpr int kGlyphWidth = 24;
inline constexpr int kFirstPlaceX = 14;
inline constexpr int kPlaceStep = 27;
inline constexpr int kGlyphY = 5;
inline constexpr int kUnitX = 157;
inline constexpr int kUnitWidth = 48;
inline constexpr int kUnitSourceX = 423;
inline constexpr int kDigitAreaRightMargin = 69;
inline constexpr int kCopiedWidthMargin = 71;
inline constexpr int kPlaces = 5;

// Colours are 0x00BBGGRR.
inline constexpr char kDefaultColourSetting[] = "ff7811";

// Darkens a colour until red + green + blue is at most 382, one step of each
// nonzero byte at a time.  The top byte is kept.
std::uint32_t LimitBrightness(std::uint32_t colour);

// The background after reading the setting `value` over `current`: six
// characters are read as hexadecimal (as far as they go) and limited; a
// value of any other length leaves `current` as it was, unlimited.
std::uint32_t BackgroundColour(const char* value, std::uint32_t current);

// The x of character `c`'s glyph in the strip; anything but a digit or a
// comma is a blank.
int GlyphSourceX(char c);

// The five characters the panel shows for `text`: its own, blanks after its
// end (a text shorter than five characters).
using Places = std::array<char, kPlaces>;
Places PlacesOf(const char* text);

// What the digit panel and the lamp show as last drawn.  Nothing is known at
// first and after a repaint, so both are drawn again then.
struct PanelView {
    Places places{};
    bool lampOn = false;
    bool placesKnown = false;
    bool lampKnown = false;
};

// What a new readout has to redraw: the digits when their five characters
// differ from those shown, the lamp when its state does.
struct Redraw {
    bool digits = false;
    bool lamp = false;
    bool operator==(const Redraw&) const = default;
};
Redraw RedrawOf(const PanelView& shown, const Places& places, bool lampOn);

}  // namespace digits
