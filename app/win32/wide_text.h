// UTF-8 texts of the window-system seam as the UTF-16 the W functions take.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>

// Malformed sequences become U+FFFD; no terminator inside the result.
inline std::wstring WideFromUtf8(const char* text) {
    if (text == nullptr || *text == '\0') return {};
    const int length = int(std::strlen(text));
    const int units = MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0);
    if (units <= 0) return {};
    std::wstring wide(std::size_t(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, length, wide.data(), units);
    return wide;
}
