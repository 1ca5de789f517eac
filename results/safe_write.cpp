#include "results/safe_write.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <system_error>

#include "results/platform_file.h"

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace results {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTemporaryInfix = ".tmp-";
// A temporary file untouched this long was left by a run that ended; one
// being written is touched with every write.
constexpr auto kLeftoverAge = std::chrono::minutes(1);

// The code is mapped to its generic condition first, so the same comparisons serve POSIX and
// Windows errors. Anything not listed is reported by its number.
std::string Reason(const std::error_code& ec) {
    const std::error_condition c = ec.default_error_condition();
    if (c == std::errc::permission_denied || c == std::errc::operation_not_permitted ||
        c == std::errc::read_only_file_system)
        return "нет доступа";
    if (c == std::errc::no_such_file_or_directory || c == std::errc::not_a_directory)
        return "нет такой папки";
    if (c == std::errc::no_space_on_device) return "нет места на диске";
    if (c == std::errc::is_a_directory) return "на этом месте папка";
    return "ошибка " + std::to_string(ec.value());
}

WriteResult Failure(const fs::path& target, const std::string& reason) {
    return {false, "Не удалось записать файл «" + Utf8FromPath(target) + "»: " + reason};
}

// Whether `target` is one of the protected files or a companion of one,
// by file identity (any name, hard link or path spelling reaches the same
// file), else by the absolute path for a companion not made yet.
bool IsProtected(const fs::path& target, const std::vector<fs::path>& protectedFiles) {
    std::error_code ec;
    const fs::path absoluteTarget = fs::weakly_canonical(fs::absolute(target, ec), ec);
    for (const fs::path& file : protectedFiles) {
        if (file.empty()) continue;
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            fs::path candidate = file;
            candidate += suffix;
            std::error_code same;
            if (fs::equivalent(target, candidate, same) && !same) return true;
            if (SameFileByIdentity(target, candidate)) return true;
            std::error_code e2;
            if (!absoluteTarget.empty() && fs::weakly_canonical(fs::absolute(candidate, e2), e2) == absoluteTarget)
                return true;
        }
    }
    return false;
}

// Whether this user may write the existing file `target`: opened for
// writing (nothing written, nothing cut), as the system checks access for
// this user, read-only attribute and access lists included.
bool UserMayWrite(const fs::path& target) {
    std::fstream probe(target, std::ios::in | std::ios::out | std::ios::binary);
    return probe.is_open();
}

// Creates a new file at `path`, failing if anything (a file, a link) is
// there; -1 on failure.
int CreateNew(const fs::path& path) {
#ifdef _WIN32
    return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
#endif
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const unsigned chunk = unsigned(std::min<std::size_t>(bytes.size(), 1u << 30));
#ifdef _WIN32
        const int written = _write(fd, bytes.data(), chunk);
#else
        const ssize_t written = ::write(fd, bytes.data(), chunk);
        if (written < 0 && errno == EINTR) continue;
#endif
        if (written <= 0) return false;
        bytes.remove_prefix(std::size_t(written));
    }
    return true;
}

bool CloseFile(int fd) {
#ifdef _WIN32
    return _close(fd) == 0;
#else
    return ::close(fd) == 0;
#endif
}

// A new temporary file beside the target, open for writing; its path in
// `temporary`.  -1 when the folder takes none.
int CreateTemporaryBeside(const fs::path& target, fs::path& temporary, std::error_code& failure) {
    std::random_device device;
    std::mt19937_64 random(device() ^ std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = target;
        temporary += PathFromUtf8(std::string(kTemporaryInfix) + std::to_string(random() % 1000000000u));
        const int fd = CreateNew(temporary);
        if (fd >= 0) return fd;
        failure = std::error_code(errno, std::generic_category());
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Removes what earlier runs killed while writing `target` left beside it.
void RemoveLeftovers(const fs::path& folder, const fs::path& target) {
    const std::string targetName = Utf8FromPath(target.filename());
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!IsTemporaryName(Utf8FromPath(it->path().filename()), targetName)) continue;
        std::error_code e;
        if (!it->is_regular_file(e) || it->is_symlink(e)) continue;
        const auto changed = fs::last_write_time(it->path(), e);
        if (!e && now - changed >= kLeftoverAge) fs::remove(it->path(), e);
    }
}

}  // namespace

bool IsTemporaryName(std::string_view name, std::string_view targetName) {
    if (name.size() <= targetName.size() + kTemporaryInfix.size() || name.substr(0, targetName.size()) != targetName)
        return false;
    name.remove_prefix(targetName.size());
    if (name.substr(0, kTemporaryInfix.size()) != kTemporaryInfix) return false;
    name.remove_prefix(kTemporaryInfix.size());
    if (name.size() > 9) return false;
    for (char c : name)
        if (c < '0' || c > '9') return false;
    return true;
}

fs::path PathFromUtf8(std::string_view utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8FromPath(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

WriteResult WriteFileReplacing(const fs::path& target, std::string_view bytes,
                               const std::vector<fs::path>& protectedFiles) {
    ReplacingFile file;
    WriteResult result = file.Open(target, protectedFiles);
    if (result.ok) result = file.Append(bytes);
    if (result.ok) result = file.Commit();
    return result;
}

ReplacingFile::~ReplacingFile() { Discard(); }

void ReplacingFile::Discard() {
    if (fd_ >= 0) CloseFile(fd_);
    fd_ = -1;
    if (!temporary_.empty()) {
        std::error_code ignored;
        fs::remove(temporary_, ignored);
    }
    temporary_.clear();
}

WriteResult ReplacingFile::Open(const fs::path& target, const std::vector<fs::path>& protectedFiles) {
    Discard();
    target_ = target;
    std::error_code ec;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec)) return Failure(target, ec ? Reason(ec) : "нет такой папки");

    // What is at the target now, the link itself rather than what it names.
    const fs::file_status status = fs::symlink_status(target, ec);
    const bool exists = !ec && fs::exists(status);
    if (exists && fs::is_symlink(status)) return Failure(target, "это символическая ссылка, она не заменяется");
    if (exists && fs::is_directory(status)) return Failure(target, "на этом месте папка");
    if ((exists && !fs::is_regular_file(status)) || IsDeviceName(target))
        return Failure(target, "это не обычный файл (устройство или канал), он не заменяется");
    if (IsProtected(target, protectedFiles)) return Failure(target, "это файл журнала испытаний, он не заменяется");
    if (exists && !UserMayWrite(target)) return Failure(target, "файл защищён от записи");
    replacing_ = exists;
    perms_ = status.permissions();

    RemoveLeftovers(folder, target);
    std::error_code created;
    fd_ = CreateTemporaryBeside(target, temporary_, created);
    if (fd_ < 0) {
        temporary_.clear();
        return Failure(target, created ? Reason(created) : "файл в этой папке не создаётся");
    }
    return {};
}

WriteResult ReplacingFile::Append(std::string_view bytes) {
    if (fd_ < 0) return Failure(target_, "запись не завершилась");
    if (WriteAll(fd_, bytes)) return {};
    const std::error_code why(errno, std::generic_category());
    Discard();
    return Failure(target_, why.default_error_condition() == std::errc::no_space_on_device ? Reason(why)
                                                                                         : "запись не завершилась");
}

WriteResult ReplacingFile::Commit() {
    if (fd_ < 0) return Failure(target_, "запись не завершилась");
    const bool closed = CloseFile(fd_);
    const int closeError = errno;
    fd_ = -1;
    if (!closed) {
        Discard();
        const std::error_code why(closeError, std::generic_category());
        return Failure(target_, why.default_error_condition() == std::errc::no_space_on_device
                                    ? Reason(why)
                                    : "запись не завершилась");
    }
    std::error_code ec;
    if (replacing_) {
        // The replacement keeps who may read and write it.
        fs::permissions(temporary_, perms_, fs::perm_options::replace, ec);
    }
    // Replaces an existing target (on Windows libstdc++ moves with
    // MOVEFILE_REPLACE_EXISTING); a target open in another program makes
    // this fail, and the target stays as it was.
    fs::rename(temporary_, target_, ec);
    if (ec) {
        const std::string reason = Reason(ec);
        Discard();
        return Failure(target_, reason);
    }
    temporary_.clear();
    return {};
}

}  // namespace results
