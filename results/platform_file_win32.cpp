/*
 * Answers two questions for the replacing write on Windows: whether a name belongs to a device,
 * and whether two paths reach one file. ReplacingFile::Open asks the first of its target; the
 * second backs up fs::equivalent when the target is compared with the protected files.
 */
#include "results/platform_file.h"

#include <string>

#include <windows.h>

#include "results/safe_write.h"

namespace results {

namespace fs = std::filesystem;

bool IsDeviceName(const fs::path& name) {
    std::string stem = Utf8FromPath(name.filename());
    // Cut at the first dot, not the last: "nul.tar.gz" gives "nul", then "NUL" after the
    // upper-casing. Without a dot, find returns npos and the whole name stays.
    stem = stem.substr(0, stem.find('.'));
    while (!stem.empty() && (stem.back() == ' ')) stem.pop_back();
    for (char& c : stem)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$")
        return true;
    // The size check keeps longer names out: COM1 matches, COM10 and COM0 do not.
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

// The same file by its file index, size and times.  The volume serial is
// left out: Wine gives one file reached through two drive letters (C: and
// Z:) two serials.
bool SameFileByIdentity(const fs::path& a, const fs::path& b) {
    auto info = [](const fs::path& path, BY_HANDLE_FILE_INFORMATION& out) {
        // Asks for attributes only and shares everything, so a file another program is using can
        // still be examined; the backup flag lets folders open too.
        const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        const bool ok = GetFileInformationByHandle(file, &out) != FALSE;
        CloseHandle(file);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION x{}, y{};
    if (!info(a, x) || !info(b, y)) return false;
    auto same = [](const FILETIME& p, const FILETIME& q) {
        return p.dwLowDateTime == q.dwLowDateTime && p.dwHighDateTime == q.dwHighDateTime;
    };
    // A file index is unique only within its volume, so size and times must also match to make up
    // for the serial left out.
    return x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow &&
           x.nFileSizeHigh == y.nFileSizeHigh && x.nFileSizeLow == y.nFileSizeLow &&
           same(x.ftCreationTime, y.ftCreationTime) && same(x.ftLastWriteTime, y.ftLastWriteTime);
}

}  // namespace results
