// zelt-journal: the test journal out of the program, for automation.
//
//   zelt-journal export --format csv|json [--journal PATH] [--out FILE]
//   zelt-journal protocol NUMBER [--journal PATH] [--out FILE]
//                [--apparatus TEXT] [--serial TEXT] [--norm KV]
//
// The journal is the program's own unless --journal names one: ZELT_JOURNAL,
// then `[journal] file=` of ZELT_USB.ini in the working directory, then the
// default folder.  Without --out the bytes go to standard output.  The
// export holds every test, oldest first; a protocol is of one test, and when
// apparatuses share the number, --apparatus and --serial choose (without
// them the tool lists the candidates and writes nothing).
// Exit codes: 0 written; 1 the journal cannot be read or the output not
// written; 2 bad options; 3 no such test, or several.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include "app/headless/ini_file.h"
#endif

#include "app/cp1251.h"
#include "journal/journal.h"
#include "journal/journal_location.h"
#include "results/choices.h"
#include "results/export.h"
#include "results/protocol.h"
#include "results/safe_write.h"

namespace {

constexpr int kWritten = 0, kCannot = 1, kBadOptions = 2, kNoSuchTest = 3;

// `[journal] file=` of the settings file in the working directory, UTF-8.
std::optional<std::string> SettingsJournalFile() {
#ifdef _WIN32
    wchar_t value[1024];
    GetPrivateProfileStringW(L"journal", L"file", L"", value, 1024, L".\\ZELT_USB.ini");
    if (value[0] == L'\0') return std::nullopt;
    char utf8[4096];
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, value, -1, utf8, sizeof utf8, nullptr, nullptr);
    if (bytes <= 1) return std::nullopt;
    return std::string(utf8);
#else
    const std::optional<std::string> contents = headless::ReadSettingsFile("./ZELT_USB.ini");
    if (!contents) return std::nullopt;
    const std::optional<std::string> value = headless::FindIniValue(*contents, "journal", "file");
    if (!value || value->empty()) return std::nullopt;
    return cp1251::ToUtf8(*value);  // the program takes the settings file as Windows-1251
#endif
}

// Every entry of the journal at `path` (or the program's), oldest first.
bool LoadJournal(const std::string& path, std::vector<JournalEntry>& entries) {
    JournalLocation location;
    if (!path.empty()) {
        location.from = JournalLocation::From::Environment;
        location.path = path;
    } else {
        location = ResolveJournalLocation(ReadJournalEnvironment(), SettingsJournalFile());
    }
    if (location.off) {
        std::fprintf(stderr, "zelt-journal: the journal is turned off (ZELT_JOURNAL or ZELT_USB.ini)\n");
        return false;
    }
    if (location.path.empty()) {
        std::fprintf(stderr, "zelt-journal: no journal location known (set ZELT_JOURNAL or use --journal)\n");
        return false;
    }
    // Reading must not create a journal where there was none.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(results::PathFromUtf8(location.path), ec)) {
        std::fprintf(stderr, "zelt-journal: no journal file at %s\n", location.path.c_str());
        return false;
    }
    Journal journal;
    const JournalOpenOutcome opened = journal.OpenReadOnly(location);
    JournalStatus status = opened.status;
    if (status == JournalStatus::Ok) status = journal.LoadAll(entries);
    if (status != JournalStatus::Ok) {
        std::fprintf(stderr, "zelt-journal: %s: %s\n", location.path.c_str(),
                     std::string(JournalStatusText(status)).c_str());
        return false;
    }
    std::sort(entries.begin(), entries.end(), [](const JournalEntry& a, const JournalEntry& b) {
        if (a.firstSeen != b.firstSeen) return a.firstSeen < b.firstSeen;
        if (a.apparatus != b.apparatus) return a.apparatus < b.apparatus;
        if (a.serial != b.serial) return a.serial < b.serial;
        return a.testNumber < b.testNumber;
    });
    return true;
}

int Emit(const std::string& out, const std::string& bytes) {
    if (out.empty()) {
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY);  // CRLF stays CRLF
#endif
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "zelt-journal: standard output could not be written\n");
            return kCannot;
        }
        return kWritten;
    }
    const results::WriteResult written = results::WriteFileReplacing(results::PathFromUtf8(out), bytes);
    if (!written.ok) {
        std::fprintf(stderr, "zelt-journal: %s\n", written.message.c_str());
        return kCannot;
    }
    return kWritten;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"zelt-journal: the test journal's exports and protocols"};
    app.require_subcommand(1);
    std::string journalPath, out, format = "csv", norm;
    std::optional<std::string> apparatusChoice, serialChoice;
    unsigned number = 0;

    CLI::App* exportCommand = app.add_subcommand("export", "every test of the journal as CSV or JSON");
    exportCommand->add_option("--format", format, "csv (UTF-8 with BOM, ';', decimal comma) or json")
        ->check(CLI::IsMember({"csv", "json"}));
    CLI::App* protocolCommand = app.add_subcommand("protocol", "the HTML test protocol of one test");
    protocolCommand->add_option("number", number, "test number")->required()->check(CLI::Range(0u, 65534u));
    protocolCommand->add_option("--apparatus", apparatusChoice, "the apparatus's product string, when several share the number");
    protocolCommand->add_option("--serial", serialChoice, "its serial string");
    protocolCommand->add_option("--norm", norm, "minimum mean breakdown voltage, kV (e.g. 30,0)");
    for (CLI::App* command : {exportCommand, protocolCommand}) {
        command->add_option("--journal", journalPath, "journal file (default: the program's)");
        command->add_option("--out", out, "file to write (default: standard output)");
    }
    CLI11_PARSE(app, argc, argv);

    const results::UtcOffset offset = results::SystemUtcOffset;
    std::vector<JournalEntry> entries;
    if (!LoadJournal(journalPath, entries)) return kCannot;

    if (exportCommand->parsed())
        return Emit(out, format == "json" ? results::Json(entries, offset) : results::Csv(entries, offset));

    const results::ParsedNorm parsedNorm = results::ParseNorm(norm);
    if (!parsedNorm.valid) {
        std::fprintf(stderr, "zelt-journal: --norm %s is no voltage in kV\n", norm.c_str());
        return kBadOptions;
    }
    std::vector<const JournalEntry*> found;
    for (const JournalEntry& entry : entries)
        if (entry.testNumber == number && (!apparatusChoice || entry.apparatus == *apparatusChoice) &&
            (!serialChoice || entry.serial == *serialChoice))
            found.push_back(&entry);
    if (found.empty()) {
        std::fprintf(stderr, "zelt-journal: the journal holds no test %05u%s\n", number,
                     apparatusChoice || serialChoice ? " of that apparatus" : "");
        return kNoSuchTest;
    }
    if (found.size() > 1) {
        std::fprintf(stderr, "zelt-journal: %zu apparatuses have a test %05u; choose one with --apparatus and --serial:\n",
                     found.size(), number);
        for (const JournalEntry* entry : found)
            std::fprintf(stderr, "  --apparatus \"%s\" --serial \"%s\"\n", entry->apparatus.c_str(), entry->serial.c_str());
        return kNoSuchTest;
    }
    return Emit(out, results::ProtocolHtml(*found.front(), {offset, parsedNorm.hundredths}));
}
