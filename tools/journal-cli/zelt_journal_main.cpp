// zelt-journal: the test journal out of the program, for automation.
//
//   zelt-journal export --format csv|json [--journal PATH] [--out FILE]
//   zelt-journal export --lab [--database CONNSTR] --format csv|json [--out FILE]
//   zelt-journal protocol NUMBER [--journal PATH] [--out FILE]
//                [--apparatus TEXT] [--serial TEXT] [--row ID] [--first-seen TIME] [--norm KV]
//   zelt-journal object set NAME [--kind TEXT] [--place TEXT] [--voltage-class KV] [--norm KV]
//                [--max-cv PERCENT] [--journal PATH]
//   zelt-journal assign NUMBER --object NAME [--operator TEXT] [--temperature C] [--method NAME]
//                [--apparatus TEXT] [--serial TEXT] [--row ID] [--first-seen TIME] [--journal PATH]
//   zelt-journal history --object NAME [--from DD.MM.YYYY] [--to DD.MM.YYYY]
//                [--format csv|json|html] [--journal PATH] [--out FILE]
//   zelt-journal sync [--database CONNSTR] [--journal PATH]
//
// The journal is the program's own unless --journal names one: ZELT_JOURNAL,
// then `[journal] file=` of ZELT_USB.ini in the working directory, then the
// default folder of the program built for the same system; the tool says on
// standard error which file it read.  Without --out the bytes go to standard
// output.  The export holds every test, oldest first; a test report is of one
// test, and when several rows have the number (apparatuses sharing it, or one
// apparatus numbering twice), the options choose; without them the tool
// lists the candidates and writes nothing.  `object set` creates the lab's
// object of that name or changes only the options given; `assign` gives one
// test its object (and operator, oil temperature, method; those not given
// stay as they were), choosing among several rows of the number as
// `protocol` does.  Both write the journal, which must exist; one of an
// earlier version is first copied beside itself and upgraded, as the
// program does.  Messages are Russian, as the program's, and name the file
// concerned.  The history is of one object: its tests in the range of
// local dates (both ends included), oldest first, as the export's CSV or
// JSON or as the object history page.  `sync` pushes to the lab database
// what it does not hold yet, as the program's push does, once; it prints
// one line, what was sent and what is left.  `export --lab` exports the
// lab's database instead of the journal: every station's tests, newest
// first, with the station's name first, read and written a page at a time,
// so the tool's memory does not grow with the server.  Both take the
// database from --database, else ZELT_LAB_DB, else `[lab] database=` of
// ZELT_USB.ini, and never show its password.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <CLI/CLI.hpp>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>
#else
#include <unistd.h>

#include "app/headless/ini_file.h"
#endif

#include "app/cp1251.h"
#include "journal/journal.h"
#include "labdb/lab_settings.h"
#include "labsync/station.h"
#include "labsync/sync_once.h"
#include "journal/journal_lab_values.h"
#include "journal/journal_location.h"
#include "journal/journal_rows.h"
#include "labdb/lab_server.h"
#include "labdb/lab_settings.h"
#include "labdb/odbc.h"
#include "labsync/lab_rows.h"
#include "results/choices.h"
#include "results/export.h"
#include "results/fields.h"
#include "results/history_report.h"
#include "results/test_report.h"
#include "results/safe_write.h"
#include "app/headless/system_utc_offset.h"

namespace {

constexpr int kWritten = 0, kCannot = 1, kBadOptions = 2, kNoSuchTest = 3;
constexpr unsigned kHighestTestNumber = 65534;  // 65535 marks an empty slot

constexpr const char* kExitCodes =
    "Коды завершения:\n"
    "  0  готово\n"
    "  1  файл не прочитан или не записан (журнал, --out, стандартный вывод),\n"
    "      или база лаборатории не задана или не прочитана (export --lab)\n"
    "  2  неверные параметры командной строки\n"
    "  3  такого испытания (объекта, методики) нет в журнале, или испытаний\n"
    "      несколько и выбор не указан (--row, --first-seen, --apparatus, --serial)\n";

void Say(const std::string& text) { std::fprintf(stderr, "zelt-journal: %s\n", text.c_str()); }

// A test number as the program shows it, decimal, leading zeros allowed:
// "00010" is test 10.
std::optional<unsigned> ParseTestNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + unsigned(c - '0');
        if (value > kHighestTestNumber) return std::nullopt;
    }
    return value;
}

bool AllDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// `[section] key=` of the settings file in the working directory, UTF-8;
// nullopt when not there or empty.  `section` and `key` are ASCII.
std::optional<std::string> SettingsValue(std::string_view section, std::string_view key) {
#ifdef _WIN32
    const std::wstring wideSection(section.begin(), section.end()), wideKey(key.begin(), key.end());
    wchar_t value[2048];
    GetPrivateProfileStringW(wideSection.c_str(), wideKey.c_str(), L"", value, 2048, L".\\ZELT_USB.ini");
    if (value[0] == L'\0') return std::nullopt;
    char utf8[8192];
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, value, -1, utf8, sizeof utf8, nullptr, nullptr);
    if (bytes <= 1) return std::nullopt;
    return std::string(utf8);
#else
    const std::optional<std::string> contents = headless::ReadSettingsFile("./ZELT_USB.ini");
    if (!contents) return std::nullopt;
    const std::optional<std::string> value = headless::FindIniValue(*contents, section, key);
    if (!value || value->empty()) return std::nullopt;
    return cp1251::ToUtf8(*value);  // the program takes the settings file as Windows-1251
#endif
}

std::optional<std::string> SettingsJournalFile() { return SettingsValue("journal", "file"); }

const char* SourceText(JournalLocation::From from) {
    switch (from) {
    case JournalLocation::From::Environment: return "из ZELT_JOURNAL";
    case JournalLocation::From::Settings: return "из [journal] file= в ZELT_USB.ini";
    case JournalLocation::From::Default: break;
    }
    return "журнал программы по умолчанию";
}

// The journal --journal names (`path`), or else the program's, said on
// standard error; nullopt, said, when there is none or no file there.
std::optional<JournalLocation> ChosenJournal(const std::string& path) {
    JournalLocation location;
    if (!path.empty()) {
        location.from = JournalLocation::From::Environment;
        location.path = path;
    } else {
        location = ResolveJournalLocation(ReadJournalEnvironment(), SettingsJournalFile());
        if (location.off) {
            Say("журнал выключен (ZELT_JOURNAL или [journal] file= в ZELT_USB.ini); укажите файл в --journal");
            return std::nullopt;
        }
        if (location.path.empty()) {
            Say("папка журнала по умолчанию неизвестна (нет LOCALAPPDATA, XDG_DATA_HOME или HOME); "
                "укажите файл в --journal или ZELT_JOURNAL");
            return std::nullopt;
        }
        Say(std::string("читается журнал «") + location.path + "» (" + SourceText(location.from) + ")");
    }
    // Neither reading nor writing creates a journal where there was none.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(results::PathFromUtf8(location.path), ec)) {
        Say("нет файла журнала «" + location.path + "»");
        return std::nullopt;
    }
    return location;
}

// The entries as the export lists them: oldest first.
void SortOldestFirst(std::vector<JournalEntry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const JournalEntry& a, const JournalEntry& b) {
        if (a.firstSeen != b.firstSeen) return a.firstSeen < b.firstSeen;
        if (a.apparatus != b.apparatus) return a.apparatus < b.apparatus;
        if (a.serial != b.serial) return a.serial < b.serial;
        if (a.testNumber != b.testNumber) return a.testNumber < b.testNumber;
        return a.rowId < b.rowId;
    });
}

// Opens the journal at `path` (or the program's) to read; its path, as
// shown, in `journalPath`.
bool OpenToRead(const std::string& path, Journal& journal, std::string& journalPath) {
    const std::optional<JournalLocation> location = ChosenJournal(path);
    if (!location) return false;
    journalPath = location->path;
    const JournalStatus status = journal.OpenReadOnly(*location).status;
    if (status != JournalStatus::Ok) {
        Say("журнал «" + location->path + "» не прочитан: " + std::string(JournalStatusText(status)));
        return false;
    }
    return true;
}

// Every entry of the journal at `path` (or the program's), oldest first.
bool LoadJournal(const std::string& path, std::vector<JournalEntry>& entries, std::string& journalPath) {
    Journal journal;
    if (!OpenToRead(path, journal, journalPath)) return false;
    const JournalStatus status = journal.LoadAll(entries);
    if (status != JournalStatus::Ok) {
        Say("журнал «" + journalPath + "» не прочитан: " + std::string(JournalStatusText(status)));
        return false;
    }
    SortOldestFirst(entries);
    return true;
}

// Opens the journal at `path` (or the program's) to write.
bool OpenToWrite(const std::string& path, Journal& journal) {
    const std::optional<JournalLocation> location = ChosenJournal(path);
    if (!location) return false;
    const JournalOpenOutcome opened = journal.Open(*location, std::time(nullptr));
    if (opened.status != JournalStatus::Ok) {
        Say("журнал «" + location->path + "» не открыт для записи: " + std::string(JournalStatusText(opened.status)));
        return false;
    }
    if (!opened.backup.empty())
        Say("журнал «" + location->path + "» обновлён до новой версии; прежний сохранён в «" + opened.backup + "»");
    return true;
}

int Emit(const std::string& out, const std::string& journalPath, const std::string& bytes) {
    if (out.empty()) {
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY);  // CRLF stays CRLF
#endif
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
            Say("стандартный вывод не записан");
            return kCannot;
        }
        return kWritten;
    }
    const results::WriteResult written =
        results::WriteFileReplacing(results::PathFromUtf8(out), bytes, {results::PathFromUtf8(journalPath)});
    if (!written.ok) {
        Say(written.message);
        return kCannot;
    }
    return kWritten;
}

// The lab database --database names, or else the program's, said on
// standard error without its password; nullopt, said, when none is set or
// it is turned off (a usage error: the command needs one).
std::optional<std::string> ChosenLabDatabase(const std::string& database) {
    std::string connection;
    const char* from = "из --database";
    if (!database.empty()) {
        connection = labdb::ConnectionStringOf(database);
    } else {
        const labdb::LabDatabaseSetting setting =
            labdb::ResolveLabDatabase(EnvironmentUtf8("ZELT_LAB_DB"), SettingsValue("lab", "database"));
        if (setting.connection.empty()) {
            Say(setting.from == labdb::LabDatabaseSetting::From::None
                    ? "база лаборатории не задана: укажите её в --database, ZELT_LAB_DB или [lab] database= "
                      "в ZELT_USB.ini"
                    : "база лаборатории выключена (ZELT_LAB_DB или [lab] database= в ZELT_USB.ini); "
                      "укажите её в --database");
            return std::nullopt;
        }
        connection = setting.connection;
        from = setting.from == labdb::LabDatabaseSetting::From::Environment ? "из ZELT_LAB_DB"
                                                                            : "из [lab] database= в ZELT_USB.ini";
    }
    Say("база лаборатории «" + labdb::WithoutPassword(connection) + "» (" + from + ")");
    return connection;
}

// Every station's tests from the lab database, page by page, to `out` (a
// file replaced whole at the end) or standard output as they come.
int ExportLab(const std::string& database, results::ExportFormat format, const std::string& out) {
    const std::optional<std::string> connectionString = ChosenLabDatabase(database);
    if (!connectionString) return kBadOptions;
    const std::string shown = labdb::WithoutPassword(*connectionString);
    labdb::Connection connection;
    labdb::Status status = connection.Open(*connectionString, labdb::Timeouts{});
    int version = 0;
    if (status) status = labdb::ReadServerSchemaVersion(connection, version);
    if (!status) {
        Say("база лаборатории «" + shown + "» не прочитана: " + status.text);
        return kCannot;
    }
    if (version == 0) {
        Say("в базе лаборатории «" + shown + "» нет таблиц испытаний: ни одна станция ещё не отправляла в неё испытаний");
        return kCannot;
    }

    // The program's journal is never the file written.
    std::vector<std::filesystem::path> protectedFiles;
    const JournalLocation journal = ResolveJournalLocation(ReadJournalEnvironment(), SettingsJournalFile());
    if (!journal.off && !journal.path.empty()) protectedFiles.push_back(results::PathFromUtf8(journal.path));
    results::ReplacingFile file;
    if (!out.empty()) {
        const results::WriteResult opened = file.Open(results::PathFromUtf8(out), protectedFiles);
        if (!opened.ok) {
            Say(opened.message);
            return kCannot;
        }
    } else {
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY);  // CRLF stays CRLF
#endif
    }
    std::string writeFailure;
    const auto write = [&](std::string_view bytes) {
        if (!out.empty()) {
            const results::WriteResult written = file.Append(bytes);
            if (!written.ok) writeFailure = written.message;
            return written.ok;
        }
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size()) return true;
        writeFailure = "стандартный вывод не записан";
        return false;
    };
    const labsync::LabExportOutcome outcome =
        labsync::ExportLab(connection, format, SystemUtcOffset, write);
    if (!outcome.server) {
        Say("база лаборатории «" + shown + "» не прочитана: " + outcome.server.text +
            (out.empty() ? "; выведенное неполно" : "; файл не записан"));
        return kCannot;
    }
    if (!outcome.written) {
        Say(writeFailure);
        return kCannot;
    }
    if (!out.empty()) {
        const results::WriteResult committed = file.Commit();
        if (!committed.ok) {
            Say(committed.message);
            return kCannot;
        }
    } else if (std::fflush(stdout) != 0) {
        Say("стандартный вывод не записан");
        return kCannot;
    }
    Say("выгружено испытаний: " + std::to_string(outcome.rows));
    return kWritten;
}

// How the user picks one of several rows of a number.
struct Choice {
    std::optional<std::string> apparatus, serial, firstSeen, row;
};

bool Matches(const JournalEntry& entry, const Choice& choice, std::int64_t rowId, const results::UtcOffset& offset) {
    if (choice.apparatus && entry.apparatus != *choice.apparatus) return false;
    if (choice.serial && entry.serial != *choice.serial) return false;
    if (choice.row && entry.rowId != rowId) return false;
    if (choice.firstSeen) {
        const results::TestFields f = results::FieldsOf(entry, offset);
        // As the list below and the CSV write it, or as the JSON does.
        if (*choice.firstSeen != f.dateTime && *choice.firstSeen != f.isoDateTime) return false;
    }
    return true;
}

// One candidate as the list of several shows it: the options that choose
// it, and what tells it apart.
std::string CandidateLine(const JournalEntry& entry, const results::UtcOffset& offset) {
    const results::TestFields f = results::FieldsOf(entry, offset);
    std::string line = "  --row " + std::to_string(entry.rowId) + ": " +
                       (entry.seenFrom == FirstSeenFrom::Running ? "испытание" : "загружено") + " --first-seen \"" +
                       f.dateTime + "\", --apparatus \"" + results::SafeText(entry.apparatus) + "\" --serial \"" +
                       results::SafeText(entry.serial) + "\"";
    if (!f.sample.empty()) line += ", образец «" + f.sample + "»";
    return line;
}

// The one entry of test `number` the choice leaves; nullptr, said (with the
// candidates, and `notDone`: what was not done), when none or several.
const JournalEntry* OneTest(const std::vector<JournalEntry>& entries, unsigned number, const Choice& choice,
                            const std::string& journalPath, const char* notDone) {
    const results::UtcOffset offset = SystemUtcOffset;
    const std::int64_t rowId = choice.row ? std::stoll(*choice.row) : 0;
    std::vector<const JournalEntry*> found;
    for (std::size_t index : EntriesWithNumber(entries, std::uint16_t(number)))
        if (Matches(entries[index], choice, rowId, offset)) found.push_back(&entries[index]);
    const bool chosen = choice.apparatus || choice.serial || choice.firstSeen || choice.row;
    char number5[8];
    std::snprintf(number5, sizeof number5, "%05u", number);
    if (found.empty()) {
        Say("в журнале «" + journalPath + "» нет испытания " + number5 + (chosen ? " с такими --row, --first-seen, --apparatus, --serial" : ""));
        return nullptr;
    }
    if (found.size() > 1) {
        Say("в журнале «" + journalPath + "» испытаний с номером " + number5 + ": " + std::to_string(found.size()) +
            "; " + notDone + ". Выберите одно, добавив его --row или --first-seen:");
        for (const JournalEntry* entry : found) std::fprintf(stderr, "%s\n", CandidateLine(*entry, offset).c_str());
        return nullptr;
    }
    return found.front();
}

int TestReport(const std::vector<JournalEntry>& entries, unsigned number, const Choice& choice,
             const results::ParsedNorm& norm, const std::string& out, const std::string& journalPath) {
    const JournalEntry* entry = OneTest(entries, number, choice, journalPath, "протокол не записан");
    if (entry == nullptr) return kNoSuchTest;
    return Emit(out, journalPath, results::TestReportHtml(*entry, {SystemUtcOffset, norm.hundredths}));
}

// The options of `object set` as typed, and as parsed (checked before any
// file is touched).
struct ObjectOptions {
    std::optional<std::string> kind, place, voltageClass, norm, maxCv;
    std::optional<std::int32_t> voltageClassTenths, normHundredths, maxCvPercent;
};

// The options of `assign` as typed, and as parsed.
struct AssignOptions {
    std::string object;
    std::optional<std::string> operatorName, temperature, method;
    std::optional<std::int32_t> temperatureTenths;
};

// A decimal option within [least, most] (in units of 10^-decimals), or a
// usage error said with `rule`.
bool ParseOption(const char* option, const std::optional<std::string>& text, int decimals, bool negative,
                 std::int32_t least, std::int32_t most, const char* rule, std::optional<std::int32_t>& value) {
    if (!text) return true;
    value = journal_lab::ParseScaled(*text, decimals, negative);
    if (value && *value >= least && *value <= most) return true;
    Say(std::string(option) + " " + *text + ": " + rule);
    return false;
}

bool ParseObjectOptions(ObjectOptions& o) {
    return ParseOption("--voltage-class", o.voltageClass, 1, false, 1, journal_lab::kMaxVoltageClassTenths,
                       "класс напряжения — кВ от 0,1 до 1200, не более одного знака после запятой (например 110 или 0,4)",
                       o.voltageClassTenths) &&
           ParseOption("--norm", o.norm, 2, false, 1, journal_lab::kMaxNormHundredths,
                       "норма — наименьшее среднее пробивное напряжение, кВ от 0,01 до 100, не более двух знаков "
                       "после запятой (например 30,0)",
                       o.normHundredths) &&
           ParseOption("--max-cv", o.maxCv, 0, false, 0, journal_lab::kMaxPercent,
                       "наибольший коэффициент вариации — целое число процентов от 0 до 100", o.maxCvPercent);
}

bool ParseAssignOptions(AssignOptions& o) {
    return ParseOption("--temperature", o.temperature, 1, true, journal_lab::kMinTemperatureTenths,
                       journal_lab::kMaxTemperatureTenths,
                       "температура масла — °C от -50 до 150, не более одного знака после запятой (например 20,5)",
                       o.temperatureTenths);
}

// The register's entry named `name` (trimmed, as the journal keeps names), or nullptr.
template <typename Row>
Row* Named(std::vector<Row>& rows, const std::string& name) {
    const std::string wanted = journal_lab::Trimmed(name);
    for (Row& row : rows)
        if (row.name == wanted) return &row;
    return nullptr;
}

// A write the program's own flush holds up (Locked) is tried again for
// about two seconds: the program writes for milliseconds once a second.
template <typename Write>
JournalStatus Retried(const Write& write) {
    JournalStatus status = write();
    for (int attempt = 0; attempt < 20 && status == JournalStatus::Locked; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        status = write();
    }
    return status;
}

int Failed(const std::string& journalPath, const std::string& what, JournalStatus status) {
    Say("журнал «" + journalPath + "» не изменён (" + what + "): " + std::string(JournalStatusText(status)));
    return status == JournalStatus::InvalidText || status == JournalStatus::InvalidValue ? kBadOptions : kCannot;
}

int ObjectSet(const std::string& path, const std::string& name, const ObjectOptions& o) {
    Journal journal;
    if (!OpenToWrite(path, journal)) return kCannot;
    std::vector<lab::LabObject> objects;
    if (const JournalStatus status = journal.LoadObjects(objects); status != JournalStatus::Ok)
        return Failed(journal.Path(), "объект", status);
    lab::LabObject* known = Named(objects, name);
    lab::LabObject object = known != nullptr ? *known : lab::LabObject{};
    if (known == nullptr) object.name = name;
    if (o.kind) object.kind = *o.kind;
    if (o.place) object.place = *o.place;
    if (o.voltageClassTenths) object.voltageClassTenthsKv = o.voltageClassTenths;
    if (o.normHundredths) {
        if (!object.norm) object.norm.emplace();
        object.norm->minMeanHundredths = *o.normHundredths;
    }
    if (o.maxCvPercent) {
        if (!object.norm) {
            Say("--max-cv: у объекта нет нормы; укажите её в --norm");
            return kBadOptions;
        }
        object.norm->maxCoefficientPercent = o.maxCvPercent;
    }
    const JournalStatus status = Retried([&] { return journal.SaveObject(object, std::time(nullptr)); });
    if (status != JournalStatus::Ok) return Failed(journal.Path(), "объект «" + name + "»", status);
    Say("объект «" + object.name + "» " + (known != nullptr ? "изменён" : "добавлен") + " в журнале «" +
        journal.Path() + "»");
    return kWritten;
}

int AssignTest(const std::string& path, unsigned number, const Choice& choice, const AssignOptions& o) {
    Journal journal;
    if (!OpenToWrite(path, journal)) return kCannot;
    std::vector<JournalEntry> entries;
    std::vector<lab::LabObject> objects;
    std::vector<lab::LabMethod> methods;
    JournalStatus status = journal.LoadAll(entries);
    if (status == JournalStatus::Ok) status = journal.LoadObjects(objects);
    if (status == JournalStatus::Ok) status = journal.LoadMethods(methods);
    if (status != JournalStatus::Ok) {
        Say("журнал «" + journal.Path() + "» не прочитан: " + std::string(JournalStatusText(status)));
        return kCannot;
    }
    SortOldestFirst(entries);
    const JournalEntry* entry = OneTest(entries, number, choice, journal.Path(), "ничего не назначено");
    if (entry == nullptr) return kNoSuchTest;
    const lab::LabObject* object = Named(objects, o.object);
    if (object == nullptr) {
        Say("в журнале «" + journal.Path() + "» нет объекта «" + o.object + "»; добавьте его: zelt-journal object set");
        return kNoSuchTest;
    }
    // What is not given stays as the test has it.
    TestAssignment assignment{object->id, 0, o.operatorName.value_or(entry->lab.operatorName),
                              o.temperature ? o.temperatureTenths : entry->lab.temperatureTenths};
    const std::string methodName = o.method.value_or(entry->lab.method);
    if (!methodName.empty()) {
        const lab::LabMethod* method = Named(methods, methodName);
        if (method == nullptr) {
            Say("в журнале «" + journal.Path() + "» нет методики «" + methodName + "»");
            return kNoSuchTest;
        }
        assignment.methodId = method->id;
    }
    status = Retried([&] { return journal.Assign(entry->rowId, assignment, std::time(nullptr)); });
    char number5[8];
    std::snprintf(number5, sizeof number5, "%05u", number);
    if (status != JournalStatus::Ok) return Failed(journal.Path(), std::string("испытание ") + number5, status);
    Say(std::string("испытание ") + number5 + " отнесено к объекту «" + object->name + "» в журнале «" +
        journal.Path() + "»");
    return kWritten;
}

// What `history` was asked for, checked before the journal is touched.
struct HistoryRequest {
    std::string object;
    results::HistoryRange range;
    std::string format;
};

// The object's tests in the range, in the format asked for.
int History(const std::string& path, const HistoryRequest& request, const std::string& out) {
    Journal journal;
    std::string journalPath;
    if (!OpenToRead(path, journal, journalPath)) return kCannot;
    std::vector<lab::LabObject> objects;
    JournalStatus status = journal.LoadObjects(objects);
    const auto object = std::find_if(objects.begin(), objects.end(),
                                     [&](const lab::LabObject& o) { return o.name == request.object; });
    if (status == JournalStatus::Ok && object == objects.end()) {
        Say("в журнале «" + journalPath + "» нет объекта «" + results::SafeText(request.object) + "»");
        return kNoSuchTest;
    }
    std::vector<JournalEntry> tests;
    if (status == JournalStatus::Ok) status = journal.LoadTestsOf(object->id, tests);
    if (status != JournalStatus::Ok) {
        Say("журнал «" + journalPath + "» не прочитан: " + std::string(JournalStatusText(status)));
        return kCannot;
    }
    const results::UtcOffset offset = SystemUtcOffset;
    if (request.format == "html")
        return Emit(out, journalPath, results::ObjectHistoryHtml(*object, tests, request.range, offset));
    const std::vector<JournalEntry> shown = results::TestsInRange(tests, request.range, offset);
    return Emit(out, journalPath, request.format == "json" ? results::Json(shown, offset) : results::Csv(shown, offset));
}

// The station's name the lab database shows beside its id: the computer's.
std::string StationName() {
#ifdef _WIN32
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size)) return {};
    char utf8[4 * (MAX_COMPUTERNAME_LENGTH + 1)];
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, sizeof utf8, nullptr, nullptr);
    return bytes > 1 ? std::string(utf8) : std::string();
#else
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
#endif
}

// Pushes the journal at `path` (or the program's) to the lab database
// `database` names (or the one the program is set to), once.
int Sync(const std::string& path, const std::string& database) {
    const std::optional<std::string> connection = ChosenLabDatabase(database);
    if (!connection) return kBadOptions;
    const std::optional<JournalLocation> location = ChosenJournal(path);
    if (!location) return kCannot;
    labdb::PushSettings settings;
    settings.connection = *connection;
    settings.stationName = StationName();
    {
        // The station's id is the journal's: made and kept there at the first push.
        Journal journal;
        // A journal that can only be read still pushes once it has its id.
        const JournalOpenOutcome opened = journal.Open(*location, std::time(nullptr));
        if (opened.status != JournalStatus::Ok && !(opened.status == JournalStatus::ReadOnly && journal.IsOpen())) {
            Say("журнал «" + location->path + "» не открыт: " + std::string(JournalStatusText(opened.status)));
            return kCannot;
        }
        if (!opened.backup.empty())
            Say("журнал «" + location->path + "» обновлён до новой версии; прежний сохранён в «" + opened.backup +
                "»");
        const JournalStatus status = Retried([&] { return labsync::StationIdOf(journal, settings.stationId); });
        if (status != JournalStatus::Ok) {
            Say("журнал «" + location->path + "»: код станции не прочитан и не записан: " +
                std::string(JournalStatusText(status)));
            return kCannot;
        }
    }
    const labsync::SyncOutcome outcome = labsync::PushOnce(*location, settings);
    if (outcome.left >= 0)
        std::printf("отправлено %lld, осталось %lld\n", static_cast<long long>(outcome.pushed),
                    static_cast<long long>(outcome.left));
    if (!outcome.status) {
        // The driver's words; the connection string only without its password.
        Say("сервер лаборатории «" + labdb::WithoutPassword(*connection) + "»: " + outcome.status.text);
        return kCannot;
    }
    if (outcome.left != 0) {
        Say("на сервере лаборатории недостаёт испытаний и после повторной отправки");
        return kCannot;
    }
    return kWritten;
}

// CLI11's texts in Russian, so that --help speaks the program's language.
void RussianHelp(CLI::App& app) {
    auto formatter = app.get_formatter();
    formatter->label("Usage", "Вызов");
    formatter->label("OPTIONS", "ПАРАМЕТРЫ");
    formatter->label("SUBCOMMAND", "КОМАНДА");
    formatter->label("SUBCOMMANDS", "КОМАНДЫ");
    formatter->label("REQUIRED", "(обязательно)");
    formatter->label("TEXT", "ТЕКСТ");
    formatter->label("Positionals", "Аргументы");
    app.option_defaults()->group("Параметры");
    app.set_help_flag("-h,--help", "показать эту справку");
    app.footer(kExitCodes);
}

// Why the command line was refused, in Russian.  CLI11's own message names
// the option concerned; its texts are English, so only the kind of error is
// taken from it.
std::string UsageError(const CLI::ParseError& error, const CLI::App& app) {
    const std::string what = error.what();
    const std::string name = error.get_name();
    if (name == "RequiredError") {
        const auto commands = app.get_subcommands();
        if (commands.empty())
            return app.remaining().empty() ? "укажите команду: export, protocol, history, object, assign или sync"
                                           : "неизвестная команда «" + app.remaining().front() +
                                                 "»: допустимы export, protocol, history, object, assign и sync";
        const std::string command = commands.front()->get_name();
        if (command == "object")
            return commands.front()->get_subcommands().empty()
                       ? "укажите, что сделать с объектом: zelt-journal object set НАЗВАНИЕ"
                       : "укажите название объекта (zelt-journal object set НАЗВАНИЕ)";
        if (command == "assign") return "укажите номер испытания и объект (zelt-journal assign НОМЕР --object НАЗВАНИЕ)";
        if (command == "history") return "укажите объект (zelt-journal history --object НАЗВАНИЕ)";
        return "укажите номер испытания (zelt-journal protocol НОМЕР)";
    }
    if (name == "ArgumentMismatch") return "у параметра " + what.substr(0, what.find(':')) + " нет значения";
    if (name == "ExtrasError" || name == "ExcludesError") return "лишний аргумент (см. --help)";
    return "неверные параметры командной строки (см. --help)";
}

// The arguments as UTF-8: on Windows from the wide command line (main's
// arguments are in the ANSI code page, which cannot hold every name).
std::vector<std::string> Utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        std::vector<std::string> arguments;
        for (int i = 0; i < count; ++i) {
            const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
            std::string utf8(std::size_t(bytes > 0 ? bytes : 1), '\0');
            if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8.data(), bytes, nullptr, nullptr);
            utf8.pop_back();  // the terminating zero
            arguments.push_back(std::move(utf8));
        }
        LocalFree(wide);
        return arguments;
    }
#endif
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);  // the messages are UTF-8
#endif
    std::vector<std::string> arguments = Utf8Arguments(argc, argv);
    std::vector<char*> argumentPointers;
    for (std::string& argument : arguments) argumentPointers.push_back(argument.data());
    CLI::App app{"zelt-journal: выгрузка и протоколы журнала испытаний"};
    RussianHelp(app);
    app.require_subcommand(1);
    app.allow_extras();
    std::string journalPath, out, format = "csv", norm, numberText;
    Choice choice;

    CLI::App* exportCommand = app.add_subcommand(
        "export", "все испытания журнала (с --lab: всех станций из базы лаборатории) в CSV или JSON");
    exportCommand->add_option("--format", format,
                              "csv (UTF-8 с BOM, «;», десятичная запятая; по умолчанию) или json");
    bool lab = false;
    std::string database;
    exportCommand->add_flag("--lab", lab,
                            "испытания всех станций из базы лаборатории, новые первыми, с названием станции "
                            "(вместо журнала)");
    // The same option of export --lab and sync.
    const char* const databaseHelp =
        "база лаборатории: строка подключения ODBC или имя DSN (по умолчанию ZELT_LAB_DB, затем [lab] database= "
        "в ZELT_USB.ini)";
    exportCommand->add_option("--database", database, std::string(databaseHelp) + "; только с --lab");
    CLI::App* protocolCommand = app.add_subcommand("protocol", "протокол одного испытания в HTML");
    protocolCommand->add_option("number", numberText,
                                "номер испытания, десятичный, как его показывает программа (00010 — испытание 10), "
                                "от 0 до 65534")
        ->required();
    protocolCommand->add_option("--apparatus", choice.apparatus, "аппарат (его название), когда номер есть у нескольких");
    protocolCommand->add_option("--serial", choice.serial, "заводской номер аппарата");
    protocolCommand->add_option("--row", choice.row, "номер строки журнала, из списка, когда испытаний с номером несколько");
    protocolCommand->add_option("--first-seen", choice.firstSeen,
                                "когда испытание впервые получено: «ДД.ММ.ГГГГ чч:мм:сс», как в списке, или как в JSON");
    protocolCommand->add_option("--norm", norm, "норма: наименьшее среднее пробивное напряжение, кВ (например 30,0)");
    CLI::App* objectCommand = app.add_subcommand("object", "объекты лаборатории (оборудование, чьё масло испытывают)");
    objectCommand->require_subcommand(1);
    CLI::App* objectSet = objectCommand->add_subcommand(
        "set", "добавить объект или изменить его (меняются только указанные параметры)");
    std::string objectName;
    ObjectOptions objectOptions;
    objectSet->add_option("name", objectName, "название объекта, например «Т-1 ПС Северная»")->required();
    objectSet->add_option("--kind", objectOptions.kind, "вид оборудования, например «трансформатор»");
    objectSet->add_option("--place", objectOptions.place, "где оно стоит");
    objectSet->add_option("--voltage-class", objectOptions.voltageClass, "класс напряжения, кВ (например 110 или 0,4)");
    objectSet->add_option("--norm", objectOptions.norm,
                          "норма: наименьшее среднее пробивное напряжение, кВ (например 30,0)");
    objectSet->add_option("--max-cv", objectOptions.maxCv,
                          "норма: наибольший коэффициент вариации, % (целое число; вместе с нормой)");
    CLI::App* assignCommand = app.add_subcommand(
        "assign", "отнести испытание к объекту; указать оператора, температуру масла, методику");
    AssignOptions assignOptions;
    assignCommand->add_option("number", numberText, "номер испытания, как в protocol")->required();
    assignCommand->add_option("--object", assignOptions.object, "название объекта (из zelt-journal object set)")
        ->required();
    assignCommand->add_option("--operator", assignOptions.operatorName, "кто проводил испытание");
    assignCommand->add_option("--temperature", assignOptions.temperature,
                              "температура масла, °C (например 20,5; от -50 до 150)");
    assignCommand->add_option("--method", assignOptions.method, "название методики лаборатории");
    assignCommand->add_option("--apparatus", choice.apparatus, "аппарат (его название), когда номер есть у нескольких");
    assignCommand->add_option("--serial", choice.serial, "заводской номер аппарата");
    assignCommand->add_option("--row", choice.row, "номер строки журнала, из списка, когда испытаний с номером несколько");
    assignCommand->add_option("--first-seen", choice.firstSeen,
                              "когда испытание впервые получено: «ДД.ММ.ГГГГ чч:мм:сс», как в списке, или как в JSON");
    HistoryRequest history;
    std::string fromText, toText;
    CLI::App* historyCommand = app.add_subcommand("history", "испытания одного объекта за период: CSV, JSON или HTML");
    historyCommand->add_option("--object", history.object, "объект (его название, как в журнале)")->required();
    historyCommand->add_option("--from", fromText, "с даты ДД.ММ.ГГГГ (включительно)");
    historyCommand->add_option("--to", toText, "по дату ДД.ММ.ГГГГ (включительно)");
    historyCommand->add_option("--format", history.format,
                               "csv (как export; по умолчанию), json (как export) или html (история объекта)");
    CLI::App* syncCommand = app.add_subcommand(
        "sync", "отправить в базу данных лаборатории испытания, которых там ещё нет (один раз)");
    syncCommand->add_option("--database", database, databaseHelp);
    for (CLI::App* command :
         {exportCommand, protocolCommand, objectCommand, assignCommand, historyCommand, syncCommand}) {
        command->group("Команды");
        command->set_help_flag("-h,--help", "показать эту справку");
        command->allow_extras();
    }
    for (CLI::App* command : {exportCommand, protocolCommand, historyCommand})
        command->add_option("--out", out, "файл для записи (по умолчанию стандартный вывод)");
    objectSet->group("Команды");
    objectSet->set_help_flag("-h,--help", "показать эту справку");
    objectSet->allow_extras();
    for (CLI::App* command : {exportCommand, protocolCommand, objectSet, assignCommand, historyCommand, syncCommand})
        command->add_option("--journal", journalPath, "файл журнала (по умолчанию журнал программы)");
    try {
        app.parse(int(argumentPointers.size()), argumentPointers.data());
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        Say(UsageError(error, app));
        return kBadOptions;
    }
    for (const CLI::App* command : {static_cast<const CLI::App*>(&app), static_cast<const CLI::App*>(exportCommand),
                                    static_cast<const CLI::App*>(protocolCommand),
                                    static_cast<const CLI::App*>(objectCommand),
                                    static_cast<const CLI::App*>(objectSet),
                                    static_cast<const CLI::App*>(assignCommand),
                                    static_cast<const CLI::App*>(historyCommand),
                                    static_cast<const CLI::App*>(syncCommand)})
        for (const std::string& extra : command->remaining()) {
            if (extra == "--") continue;  // the end of the options, as usual
            Say("неизвестный аргумент «" + extra + "» (см. --help)");
            return kBadOptions;
        }

    if (syncCommand->parsed()) return Sync(journalPath, database);

    // Every usage error before any file is touched.
    if (exportCommand->parsed() && format != "csv" && format != "json") {
        Say("--format " + format + ": нет такого формата; допустимы csv и json");
        return kBadOptions;
    }
    if (exportCommand->parsed() && !lab && !database.empty()) {
        Say("--database: база лаборатории читается только с --lab");
        return kBadOptions;
    }
    if (exportCommand->parsed() && lab && !journalPath.empty()) {
        Say("--journal: export --lab читает базу лаборатории, а не журнал");
        return kBadOptions;
    }
    if (exportCommand->parsed() && lab)
        return ExportLab(database, format == "json" ? results::ExportFormat::Json : results::ExportFormat::Csv, out);
    const std::optional<unsigned> number = ParseTestNumber(numberText);
    const results::ParsedNorm parsedNorm = results::ParseNorm(norm);
    if (objectSet->parsed()) {
        if (journal_lab::Trimmed(objectName).empty()) {
            Say("название объекта не может быть пустым");
            return kBadOptions;
        }
        if (!ParseObjectOptions(objectOptions)) return kBadOptions;
        return ObjectSet(journalPath, objectName, objectOptions);
    }
    if (protocolCommand->parsed() || assignCommand->parsed()) {
        if (!number) {
            Say("«" + numberText + "» — не номер испытания: нужен десятичный номер от 0 до " +
                std::to_string(kHighestTestNumber) + " (ведущие нули допустимы, 00010 — испытание 10)");
            return kBadOptions;
        }
        if (!parsedNorm.valid) {
            Say("--norm " + norm + ": норма — напряжение " + results::kNormRangeText +
                ", не более двух знаков после запятой (например 30,0)");
            return kBadOptions;
        }
        if (choice.row && !AllDigits(*choice.row)) {
            Say("--row " + *choice.row + ": номер строки — целое число из списка испытаний");
            return kBadOptions;
        }
        if (choice.row && choice.row->size() > 18) {
            Say("--row " + *choice.row + ": такой строки нет");
            return kBadOptions;
        }
    }
    if (assignCommand->parsed()) {
        if (journal_lab::Trimmed(assignOptions.object).empty()) {
            Say("--object: название объекта не может быть пустым");
            return kBadOptions;
        }
        if (!ParseAssignOptions(assignOptions)) return kBadOptions;
        return AssignTest(journalPath, *number, choice, assignOptions);
    }

    if (historyCommand->parsed()) {
        if (history.format.empty()) history.format = "csv";
        if (history.format != "csv" && history.format != "json" && history.format != "html") {
            Say("--format " + history.format + ": нет такого формата; допустимы csv, json и html");
            return kBadOptions;
        }
        history.object = journal_lab::Trimmed(history.object);
        if (history.object.empty()) {
            Say("--object: укажите название объекта");
            return kBadOptions;
        }
        for (auto [option, text, date] : {std::tuple{"--from", &fromText, &history.range.from},
                                          std::tuple{"--to", &toText, &history.range.to}}) {
            if (text->empty()) continue;
            *date = results::ParseCivilDate(*text);
            if (!*date) {
                Say(std::string(option) + " " + *text + ": дата — ДД.ММ.ГГГГ, например 01.03.2024");
                return kBadOptions;
            }
        }
        if (history.range.from && history.range.to && *history.range.to < *history.range.from) {
            Say("--from " + fromText + " позже --to " + toText + ": период пуст");
            return kBadOptions;
        }
    }

    if (historyCommand->parsed()) return History(journalPath, history, out);

    std::vector<JournalEntry> entries;
    std::string journalFile;
    if (!LoadJournal(journalPath, entries, journalFile)) return kCannot;

    if (exportCommand->parsed()) {
        const results::UtcOffset offset = SystemUtcOffset;
        return Emit(out, journalFile, format == "json" ? results::Json(entries, offset) : results::Csv(entries, offset));
    }
    return TestReport(entries, *number, choice, parsedNorm, out, journalFile);
}
