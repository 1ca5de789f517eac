/*
 * Replaces a file through a temporary one, so that a failed write leaves the old content in place.
 * WriteFileReplacing checks the folder and the target, writes and closes the temporary, then
 * renames it over the target; each later failure removes the temporary before reporting. Failure
 * and Reason turn the outcome into a Russian message, and the two path converters keep names in
 * UTF-8 at the interface.
 */
#include "results/safe_write.h"

#include <chrono>
#include <fstream>
#include <random>
#include <system_error>

namespace results {

namespace {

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

WriteResult Failure(const std::filesystem::path& target, const std::string& reason) {
    return {false, "Не удалось записать файл «" + Utf8FromPath(target) + "»: " + reason};
}

// A name beside the target that no other file has.
std::filesystem::path TemporaryBeside(const std::filesystem::path& target) {
    // The clock is mixed in so that names still vary where random_device repeats its values.
    std::random_device device;
    std::mt19937_64 random(device() ^ std::uint64_t(
        std::chrono::steady_clock::now().time_since_epoch().count()));
    for (;;) {
        std::filesystem::path candidate = target;
        // Appends to the file name itself, which keeps the temporary in the target's folder; a
        // rename across file systems would fail.
        candidate += PathFromUtf8(".tmp-" + std::to_string(random() % 1000000000u));
        std::error_code ec;
        // If the check itself fails, exists returns false and the candidate is taken; opening it
        // then shows whether the folder is usable.
        if (!std::filesystem::exists(candidate, ec)) return candidate;
    }
}

}  // namespace

std::filesystem::path PathFromUtf8(std::string_view utf8) {
    // A u8string tells path that the bytes are UTF-8; plain char text would be read in the
    // system's own encoding on Windows.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

WriteResult WriteFileReplacing(const std::filesystem::path& target, std::string_view bytes) {
    std::error_code ec;
    // A bare file name has no parent, so the current folder is meant.
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // A path that exists but is no folder gives false without an error code, hence the fixed text.
    if (!std::filesystem::is_directory(folder, ec))
        return Failure(target, ec ? Reason(ec) : "нет такой папки");
    if (std::filesystem::is_directory(target, ec)) return Failure(target, "на этом месте папка");

    const std::filesystem::path temporary = TemporaryBeside(target);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            std::filesystem::remove(temporary, ec);
            return Failure(target, "файл в этой папке не создаётся");
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffer, so a full disk may first show here; the stream is tested
        // after it. Windows also needs the file closed before the rename.
        out.close();
        if (!out) {
            std::filesystem::remove(temporary, ec);
            return Failure(target, "запись не завершилась");
        }
    }
    // Replaces an existing target (on Windows libstdc++ moves with
    // MOVEFILE_REPLACE_EXISTING); a target open in another program makes
    // this fail, and the target stays as it was.
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        const std::string reason = Reason(ec);
        // Cleanup is best effort: the message is about the rename, whatever the removal returns.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return Failure(target, reason);
    }
    return {};
}

}  // namespace results
