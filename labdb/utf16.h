// UTF-8 (the program's text) to UTF-16 (ODBC's wide calls, SQL_C_WCHAR) and
// back.  Wide binding is what keeps Cyrillic intact through every driver
// manager: the ANSI calls would go through the process's code page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace labdb {

// Nothing when `utf8` is not well-formed UTF-8 (overlong forms, surrogates,
// values past U+10FFFF, cut sequences).
std::optional<std::u16string> Utf16Of(std::string_view utf8);

// An unpaired surrogate from the server becomes U+FFFD.
std::string Utf8Of(std::u16string_view utf16);

}  // namespace labdb
