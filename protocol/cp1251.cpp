/*
 * Converts run-time text between Windows-1251 and UTF-8 or UTF-16, one character at a time, with a
 * Unicode code point as the middle step of each direction.
 */
#include "protocol/cp1251.h"

namespace cp1251 {

std::string FromUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        // DecodeUtf8 advances i by at least one byte even on malformed input, so the loop ends;
        // its U+FFFD is not in the table and comes out as '?'.
        const int byte = FromUnicode(DecodeUtf8(utf8, i));
        out.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    }
    return out;
}

std::string ToUtf8(std::string_view cp1251Text) {
    std::string out;
    out.reserve(cp1251Text.size() * 2);
    for (char c : cp1251Text) {
        const char32_t cp = ToUnicode(static_cast<unsigned char>(c));
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            // Byte 0xC0 is U+0410 and becomes D0 90.
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::u16string ToUtf16(std::string_view cp1251Text) {
    std::u16string out;
    out.reserve(cp1251Text.size());
    for (char c : cp1251Text) out.push_back(static_cast<char16_t>(ToUnicode(static_cast<unsigned char>(c))));
    return out;
}

std::string FromUtf16(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (char16_t unit : utf16) {
        // Surrogate halves are looked up one by one, so a character above U+FFFF becomes two '?'.
        const int byte = FromUnicode(unit);
        out.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    }
    return out;
}

}  // namespace cp1251
