// Writing a file so that it is either the whole new content or untouched:
// the bytes go to a temporary file in the target's folder, which then
// replaces the target in one rename.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace results {

struct WriteResult {
    bool ok = true;
    std::string message;  // UTF-8, Russian; says what failed when !ok
};

// Writes `bytes` to `target`, replacing a file already there.  On failure
// the target is as before and no temporary file is left.
WriteResult WriteFileReplacing(const std::filesystem::path& target, std::string_view bytes);

// A path from UTF-8 text (on Windows the path is UTF-16 inside).
std::filesystem::path PathFromUtf8(std::string_view utf8);

// The path as UTF-8 text.
std::string Utf8FromPath(const std::filesystem::path& path);

}  // namespace results
