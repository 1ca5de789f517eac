// Writing a file so that it is either the whole new content or untouched:
// the bytes go to a new temporary file in the target's folder, which then
// replaces the target in one rename.  Only a regular file is ever replaced:
// never a device, a folder, a FIFO, a symbolic link (nor a file through
// one), a file the user may not write, or one of the files the caller
// protects (the journal), whatever name reaches it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace results {

struct WriteResult {
    bool ok = true;
    std::string message;  // UTF-8, Russian; says what failed when !ok
};

// Writes `bytes` to `target`, replacing a regular file already there and
// keeping its permissions.  On failure the target is as before and no
// temporary file is left.  `protectedFiles`: files that must never be
// written (each also with its SQLite companions -wal, -shm, -journal).
// Temporary files that an earlier run killed while writing this target left
// beside it (its name, ".tmp-" and digits, untouched for a minute) are
// removed.
WriteResult WriteFileReplacing(const std::filesystem::path& target, std::string_view bytes,
                               const std::vector<std::filesystem::path>& protectedFiles = {});

// The same write made a piece at a time, for content too large to hold at
// once (the lab-wide export): Open checks the target as WriteFileReplacing
// does and makes the temporary beside it, Append adds bytes to it, Commit
// puts it in the target's place.  Until Commit succeeds the target is as
// before; one destroyed without Commit, or whose Append or Commit failed,
// removes its temporary.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();

    WriteResult Open(const std::filesystem::path& target, const std::vector<std::filesystem::path>& protectedFiles = {});
    WriteResult Append(std::string_view bytes);
    WriteResult Commit();

private:
    void Discard();

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    bool replacing_ = false;  // a file was at the target: its permissions are kept
    std::filesystem::perms perms_ = std::filesystem::perms::none;
};

// True for a name of the temporary files WriteFileReplacing makes for a
// target called `targetName`.
bool IsTemporaryName(std::string_view name, std::string_view targetName);

// A path from UTF-8 text (on Windows the path is UTF-16 inside).
std::filesystem::path PathFromUtf8(std::string_view utf8);

// The path as UTF-8 text.
std::string Utf8FromPath(const std::filesystem::path& path);

}  // namespace results
