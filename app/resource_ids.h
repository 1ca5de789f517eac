// Resource IDs and the string table of the program.  The string table is
// kept here once: the resource generator writes the Windows string table from
// it and the headless window system serves it.
#pragma once

#include <array>

#include "protocol/window_texts.h"

namespace resource_ids {

inline constexpr int MainDialogTemplate = 100;
inline constexpr int IconLampOn = 107;    // red lamp: high voltage on
inline constexpr int IconLampOff = 108;   // grey lamp: high voltage off
inline constexpr int GlyphBitmap = 109;   // the digit glyph strip
inline constexpr int IconWindow = 118;    // the window's big icon

inline constexpr unsigned StringStatusInitial = 40002;
inline constexpr unsigned StringSearching = 40010;
inline constexpr unsigned StringSeveralApparatuses = 40011;

struct StringRow {
    unsigned id;
    const char* textUtf8;
};

inline constexpr std::array<StringRow, 3> kStringTable = {{
    {StringStatusInitial, texts::kStatusInitial},
    {StringSearching, texts::kSearching},
    {StringSeveralApparatuses, texts::kSeveralApparatuses},
}};

}  // namespace resource_ids
