// UTF-16 to UTF-8, for texts that come from the platform in UTF-16 (the
// wide environment, resource strings).  Windows-1251 has its own header.
#pragma once

#include <string>
#include <string_view>

namespace unicode {

// A surrogate pair becomes one code point; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// The same for a zero-terminated wide text of the platform (wchar_t is
// 16 bits on Windows); nullptr gives an empty text.
template <typename WideChar>
std::string ZeroTerminatedUtf16ToUtf8(const WideChar* text) {
    static_assert(sizeof(WideChar) == sizeof(char16_t));
    std::u16string units;
    for (std::size_t i = 0; text != nullptr && text[i] != 0; ++i) units.push_back(char16_t(text[i]));
    return Utf16ToUtf8(units);
}

}  // namespace unicode
