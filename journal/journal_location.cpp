/*
 * Chooses the journal's path by taking the first source that has a value, and reads the
 * environment those values come from. ReadJournalEnvironment is the step that touches the process;
 * ResolveJournalLocation works on its result and the settings value alone, so either platform's
 * rules can be run on any system.
 */
#include "journal/journal_location.h"

#include <cstdlib>
#include <cstring>

#include "protocol/unicode.h"

// A variable set to nothing may come back as an empty string rather than nullopt; Given treats the
// two alike. On Windows the name is widened byte by byte, which is right for ASCII names only.
std::optional<std::string> EnvironmentUtf8(const char* name) {
#ifdef _WIN32
    // The wide environment: the ANSI one loses what the code page lacks.
    std::wstring wideName(name, name + std::strlen(name));
    const wchar_t* value = _wgetenv(wideName.c_str());
    if (value == nullptr) return std::nullopt;
    return unicode::ZeroTerminatedUtf16ToUtf8(value);
#else
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    // Copied at once, as a later change to the environment may overwrite what getenv points to.
    return std::string(value);
#endif
}

namespace {


// Only A to Z are folded, so the answer does not depend on the locale. The whole value must match:
// "OFF" turns the journal off, while "off.db" is a path.
bool IsOff(std::string_view value) {
    if (value.size() != kJournalOffValue.size()) return false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != kJournalOffValue[i]) return false;
    }
    return true;
}

bool Given(const std::optional<std::string>& value) { return value && !value->empty(); }

// Leaves exactly one separator at the joint: "/home/u//" gives "/home/u/.local/...", and "/" alone
// is emptied and then restored by the separator. A backslash is stripped only for Windows, since
// elsewhere it may be part of a folder's name.
std::string Join(std::string folder, std::string_view rest, char separator) {
    while (!folder.empty() && (folder.back() == '/' || (separator == '\\' && folder.back() == '\\')))
        folder.pop_back();
    folder += separator;
    folder += rest;
    return folder;
}

}  // namespace

JournalLocation ResolveJournalLocation(const JournalEnvironment& environment,
                                       const std::optional<std::string>& settingsFile,
                                       JournalPlatform platform) {
    JournalLocation location;
    const std::optional<std::string>* chosen = nullptr;
    if (Given(environment.zeltJournal)) {
        location.from = JournalLocation::From::Environment;
        chosen = &environment.zeltJournal;
    } else if (Given(settingsFile)) {
        location.from = JournalLocation::From::Settings;
        chosen = &settingsFile;
    }
    if (chosen != nullptr) {
        // The source stays recorded in `from` even when the journal is off. A path is taken as
        // written, with no folder put before it.
        if (IsOff(**chosen))
            location.off = true;
        else
            location.path = **chosen;
        return location;
    }

    location.from = JournalLocation::From::Default;
    if (platform == JournalPlatform::Windows) {
        if (Given(environment.localAppData))
            location.path = Join(*environment.localAppData, "ZELT-12K\\journal.db", '\\');
    } else if (Given(environment.xdgDataHome) && environment.xdgDataHome->front() == '/') {
        location.path = Join(*environment.xdgDataHome, "zelt-12k/journal.db", '/');
    } else if (Given(environment.home)) {
        location.path = Join(*environment.home, ".local/share/zelt-12k/journal.db", '/');
    }
    return location;
}

JournalEnvironment ReadJournalEnvironment() {
    JournalEnvironment environment;
    environment.zeltJournal = EnvironmentUtf8("ZELT_JOURNAL");
    environment.localAppData = EnvironmentUtf8("LOCALAPPDATA");
    environment.xdgDataHome = EnvironmentUtf8("XDG_DATA_HOME");
    environment.home = EnvironmentUtf8("HOME");
    return environment;
}
