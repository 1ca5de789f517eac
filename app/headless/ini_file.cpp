/*
 * Loads a settings file into a string and picks one value out of such text. ReadSettingsFile
 * opens, examines and reads through one descriptor, so the checks apply to the very file that is
 * read. FindIniValue walks the text line by line through string views and copies only the value it
 * returns. The two share no state, and each reports failure as an empty optional without saying
 * why.
 */
#include "app/headless/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace headless {

namespace {

// CR counts as a blank, so the CR of a CR LF ending goes when FindIniValue trims a line that it
// cut at LF.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// Closes the descriptor on every way out.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::optional<std::string> ReadSettingsFile(const std::string& path) {
    // Non-blocking, so that opening a FIFO returns at once; whatever it is
    // is then judged by what the descriptor refers to, not by its name.
    const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 ||
        std::size_t(status.st_size) > MaxSettingsFileBytes)
        return std::nullopt;
    std::string contents;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
        // A read interrupted by a signal has taken nothing and is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return contents;
        // A file that grows while it is read stops at the limit, unread.
        if (contents.size() + std::size_t(n) > MaxSettingsFileBytes) return std::nullopt;
        contents.append(chunk, std::size_t(n));
    }
}

std::optional<std::string> FindIniValue(std::string_view contents, std::string_view section,
                                        std::string_view key) {
    if (contents.substr(0, 3) == "\xEF\xBB\xBF") contents.remove_prefix(3);
    const std::string_view wantedSection = Trim(section);
    const std::string_view wantedKey = Trim(key);
    bool inSection = false;
    bool sectionSeen = false;
    while (!contents.empty()) {
        const std::size_t end = contents.find('\n');
        const std::string_view line = Trim(contents.substr(0, end));
        // A last line without LF gives npos: all the rest is consumed, which ends the loop.
        contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);

        if (!line.empty() && line.front() == '[') {
            const std::size_t close = line.find(']');
            // Without a closing bracket the name runs to the end of the line: "[abc" has size 4,
            // so three characters are taken, as for "[abc]".
            const std::string_view name =
                Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
            // Only the first section of a name is read.
            if (inSection) sectionSeen = true;
            inSection = !sectionSeen && SameName(name, wantedSection);
            continue;
        }
        if (!inSection) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        if (!SameName(Trim(line.substr(0, equals)), wantedKey)) continue;
        // Only the first equals sign divides the line, so "a=b=c" gives "b=c".
        std::string_view value = Trim(line.substr(equals + 1));
        // The size test keeps a lone quote as a value. Blanks inside the quotes survive, because
        // trimming came first.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

}  // namespace headless
