/*
 * Works out what the digit panel shows, keeping no state between calls. PlacesOf cuts a text to
 * five characters, RedrawOf compares them with the last drawn view, and GlyphSourceX finds each
 * one's glyph.
 */
#include "display/digit_display.h"

#include <cstdio>
#include <cstring>

namespace digits {

namespace {

constexpr int kBlankSourceX = 250;
constexpr int kCommaSourceX = 300;
constexpr int kDigitSourceStep = 25;

}  // namespace

std::uint32_t LimitBrightness(std::uint32_t colour) {
    unsigned red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
    // White, 255 each, sums to 765 and stops after 128 rounds at 127 each, sum 381.
    while (red + green + blue > 382) {
        if (red) --red;
        if (green) --green;
        if (blue) --blue;
    }
    return (colour & 0xFF000000u) | blue << 16 | green << 8 | red;
}

std::uint32_t BackgroundColour(const char* value, std::uint32_t current) {
    if (std::strlen(value) != 6) return current;
    unsigned parsed = 0;
    // Six characters that don't parse as hexadecimal keep `current`, but it is still limited
    // below.
    if (std::sscanf(value, "%x", &parsed) == 1) current = parsed;
    return LimitBrightness(current) & 0x00FFFFFF;
}

int GlyphSourceX(char c) {
    if (c == ' ') return kBlankSourceX;
    if (c == ',') return kCommaSourceX;
    if (c >= '0' && c <= '9') return kDigitSourceStep * (c - '0');
    return kBlankSourceX;
}

Places PlacesOf(const char* text) {
    Places places;
    bool ended = false;
    for (int k = 0; k < kPlaces; ++k) {
        // Once set, `ended` stops further reads, so nothing past the terminator is touched.
        ended = ended || text[k] == '\0';
        places[std::size_t(k)] = ended ? ' ' : text[k];
    }
    return places;
}

Redraw RedrawOf(const PanelView& shown, const Places& places, bool lampOn) {
    return {!shown.placesKnown || shown.places != places, !shown.lampKnown || shown.lampOn != lampOn};
}

}  // namespace digits
