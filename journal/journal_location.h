// Where the journal lives, decided from values the caller reads: the
// environment variable ZELT_JOURNAL wins over the settings file's
// `[journal] file=`, which wins over the default in the user's local
// application data folder.  The value `off` (any case) in either turns the
// journal off; an empty or missing value passes to the next source.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The environment as the caller read it (UTF-8); nullopt: not set.
struct JournalEnvironment {
    std::optional<std::string> zeltJournal;   // ZELT_JOURNAL
    std::optional<std::string> localAppData;  // LOCALAPPDATA (Windows)
    std::optional<std::string> xdgDataHome;   // XDG_DATA_HOME (elsewhere)
    std::optional<std::string> home;          // HOME (elsewhere)
};

// This process's environment (on Windows the wide one, so that a path the
// code page lacks is not lost).
JournalEnvironment ReadJournalEnvironment();

// The environment variable `name` as UTF-8 (on Windows from the wide
// environment, which keeps what the code page lacks); nullopt when unset.
std::optional<std::string> EnvironmentUtf8(const char* name);

enum class JournalPlatform { Windows, Posix };

inline constexpr JournalPlatform kThisPlatform =
#ifdef _WIN32
    JournalPlatform::Windows;
#else
    JournalPlatform::Posix;
#endif

// The value of ZELT_JOURNAL or `[journal] file=` that turns the journal off.
inline constexpr std::string_view kJournalOffValue = "off";

struct JournalLocation {
    enum class From { Environment, Settings, Default };
    From from = From::Default;
    bool off = false;  // turned off by the user
    // The file, UTF-8; empty when off or when the default folder is unknown
    // (no LOCALAPPDATA, or neither XDG_DATA_HOME nor HOME).
    std::string path;
};

// `settingsFile`: the settings file's `[journal] file=` value, nullopt when
// absent.  Default: %LOCALAPPDATA%\ZELT-12K\journal.db on Windows,
// $XDG_DATA_HOME/zelt-12k/journal.db (else ~/.local/share/zelt-12k/journal.db)
// elsewhere.  An XDG_DATA_HOME that is not absolute is ignored, as the XDG
// rules say.
JournalLocation ResolveJournalLocation(const JournalEnvironment& environment,
                                       const std::optional<std::string>& settingsFile,
                                       JournalPlatform platform = kThisPlatform);
