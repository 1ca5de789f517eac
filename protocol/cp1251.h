// Windows-1251, the 8-bit code page in which the program keeps every window
// text.  Source files are UTF-8; texts written in them are converted at
// compile time with Cp1251Literal, so the program holds the same bytes a
// Windows-1251 editor would have produced.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cp1251 {

// Unicode code point of each byte 0x80..0xFF.
inline constexpr std::array<std::uint16_t, 128> kHighHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

constexpr char32_t ToUnicode(unsigned char byte) {
    return byte < 0x80 ? char32_t(byte) : char32_t(kHighHalf[byte - 0x80]);
}

// The Windows-1251 byte of `codePoint`, or -1 when the code page lacks it.
constexpr int FromUnicode(char32_t codePoint) {
    if (codePoint < 0x80) return int(codePoint);
    for (int i = 0; i < 128; ++i)
        if (kHighHalf[std::size_t(i)] == codePoint) return 0x80 + i;
    return -1;
}

// Decodes one UTF-8 sequence starting at text[i]; advances i.  Malformed
// input yields U+FFFD and consumes one byte.
constexpr char32_t DecodeUtf8(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
    if (extra == 0) { ++i; return lead; }
    if (extra < 0 || i + std::size_t(extra) >= text.size()) {  // bad lead byte or cut short
        ++i;
        return 0xFFFD;
    }
    char32_t cp = lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(text[i + std::size_t(k)]);
        if ((next & 0xC0) != 0x80) { ++i; return 0xFFFD; }
        cp = (cp << 6) | (next & 0x3F);
    }
    i += std::size_t(extra) + 1;
    return cp;
}

template <std::size_t N>
struct Literal {
    std::array<char, N> bytes{};
    std::size_t length = 0;
    constexpr const char* c_str() const { return bytes.data(); }
    constexpr std::string_view view() const { return {bytes.data(), length}; }
};

void CharacterNotInCodePage();  // never defined: reached only in a failed constant evaluation

// Converts a UTF-8 string literal to Windows-1251 at compile time.  A
// character the code page lacks stops the compilation.
template <std::size_t N>
consteval Literal<N> MakeLiteral(const char (&utf8)[N]) {
    Literal<N> out{};
    const std::string_view text(utf8, N - 1);
    std::size_t i = 0;
    while (i < text.size()) {
        const int byte = FromUnicode(DecodeUtf8(text, i));
        if (byte < 0) CharacterNotInCodePage();
        out.bytes[out.length++] = static_cast<char>(byte);
    }
    out.bytes[out.length] = '\0';
    return out;
}

// Run-time conversions for tools, tests and the platform edge.  Characters
// the target lacks become '?'.
std::string FromUtf8(std::string_view utf8);
std::string ToUtf8(std::string_view cp1251Text);
std::u16string ToUtf16(std::string_view cp1251Text);
std::string FromUtf16(std::u16string_view utf16);

}  // namespace cp1251

// Shorthand for a compile-time Windows-1251 text.
#define CP1251(text) (::cp1251::MakeLiteral(text))
