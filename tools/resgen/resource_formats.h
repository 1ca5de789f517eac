// Decoders of the resource formats the program carries: the classic dialog
// template, a string-table block, an icon group, an ICO file and the fixed
// part of the version resource.  Each returns false with a reason for
// malformed input and never reads outside the bytes it is given.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/resgen/pe_resources.h"

namespace resgen::formats {

using Bytes = std::span<const std::uint8_t>;
using pe::ResourceKey;

struct DialogItem {
    std::uint32_t style = 0, extendedStyle = 0;
    std::int16_t x = 0, y = 0, width = 0, height = 0;
    std::uint16_t id = 0;
    ResourceKey windowClass, text;
    std::uint16_t creationDataSize = 0;
};

struct Dialog {
    std::uint32_t style = 0, extendedStyle = 0;
    std::int16_t x = 0, y = 0, width = 0, height = 0;
    ResourceKey menu, windowClass;  // empty text: none
    std::u16string caption;
    bool hasFont = false;  // DS_SETFONT
    std::uint16_t pointSize = 0;
    std::u16string fontFace;
    std::vector<DialogItem> items;
};

// A DLGTEMPLATE with its DLGITEMTEMPLATEs.  The extended form (DLGTEMPLATEEX)
// is refused: the program's template is the classic one.
bool ParseDialog(Bytes data, Dialog& dialog, std::string& error);

// One block of 16 strings (string IDs (block − 1) × 16 … + 15).
bool ParseStringBlock(Bytes data, std::array<std::u16string, 16>& strings, std::string& error);

struct IconEntry {
    std::uint8_t width = 0, height = 0, colourCount = 0;
    std::uint16_t planes = 0, bitCount = 0;
    std::uint32_t bytes = 0;
    std::uint16_t id = 0;          // in an icon group: the RT_ICON resource
    std::uint32_t fileOffset = 0;  // in an ICO file: where the image starts
};

// The directory of an icon group resource (RT_GROUP_ICON).
bool ParseIconGroup(Bytes data, std::vector<IconEntry>& entries, std::string& error);

// The directory of an ICO file, each entry's image inside the file.
bool ParseIcoFile(Bytes data, std::vector<IconEntry>& entries, std::string& error);

struct FixedVersion {
    std::uint32_t fileVersionMs = 0, fileVersionLs = 0, productVersionMs = 0, productVersionLs = 0;
    std::uint32_t fileOs = 0, fileType = 0;
};

// The VS_FIXEDFILEINFO of a version resource and the strings of its first
// string table as key/value pairs.
bool ParseVersion(Bytes data, FixedVersion& fixed, std::vector<std::pair<std::u16string, std::u16string>>& strings,
                  std::string& error);

// UTF-16 as UTF-8, for messages; unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view text);

}  // namespace resgen::formats
