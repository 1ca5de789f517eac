/*
 * Carries tests out of the program, as clipboard text or as an HTML report, and asks where an
 * export should go without writing it. A ResultsSession runs through the calls: LoadResultsSession
 * starts it from the settings file, RestoreKeptResults then lays the journal's kept values over
 * it, and KeepResults writes back what has changed. SaveTestReport takes the longest path: check
 * the norm, ask for a file, build the bytes, write them, open the result. A choice in the Save As
 * dialog changes the folder in memory only, so it lasts to the next run only if KeepResults is
 * called afterwards.
 */
#include "app/results_out.h"

#include <filesystem>

#include "app/cp1251.h"
#include "journal/journal.h"
#include "results/choices.h"
#include "results/export.h"
#include "results/test_report.h"
#include "results/safe_write.h"

namespace {

// The exports' local time: the window system's time zone, so that headless
// runs can set it.
results::UtcOffset ZoneOf(ws::WindowSystem& windows) {
    // The lambda holds a reference, so it must not outlive the window system. The offset is asked
    // for each time passed in, since a summer and a winter test can differ.
    return [&windows](std::int64_t unixSeconds) { return windows.UtcOffsetAt(unixSeconds); };
}

// Keys of what the journal keeps.
constexpr std::string_view kFolderKey = "results.folder";
constexpr std::string_view kNormKey = "protocol.norm";
constexpr std::string_view kOperatorKey = "lab.operator";

// Long enough for the longest path Windows has, in UTF-8.
constexpr int kPathBytes = 3 * 32768 + 1;

void Tell(ws::WindowSystem& windows, ws::Window owner, const std::string& text) {
    windows.ShowErrorMessage(owner, text.c_str(), kResultsCaption);
}

// The Save As dialog; the chosen path, or nullopt when cancelled.
std::optional<std::string> AskForFile(ws::WindowSystem& windows, ws::Window owner, const char* title,
                                      const std::string& fileName, const ws::SaveFileType* types, int typeCount,
                                      ResultsSession& session, int& typeIndex) {
    // The request borrows the session's folder text, so lastFolderUtf8 must not change until
    // ChooseSaveFile has returned.
    const ws::SaveFileRequest request{title, session.lastFolderUtf8.c_str(), fileName.c_str(), types, typeCount};
    std::string path(std::size_t(kPathBytes), '\0');
    typeIndex = 0;
    if (!windows.ChooseSaveFile(owner, request, path.data(), kPathBytes, typeIndex)) return std::nullopt;
    // The string is still 98305 bytes long here; it is cut at the first NUL so that the path
    // carries no zero bytes behind it.
    path.resize(std::char_traits<char>::length(path.c_str()));
    if (path.empty()) return std::nullopt;
    // The folder is remembered as soon as a file is chosen, even if writing it fails later. When
    // FolderOf gives nothing, the old one stays.
    if (std::string folder = results::FolderOf(path); !folder.empty()) session.lastFolderUtf8 = std::move(folder);
    return path;
}

// Never over the journal itself, whatever name the user picked for it.
bool Write(ws::WindowSystem& windows, ws::Window owner, const std::string& path, const std::string& bytes,
           const ResultsSession& session) {
    const results::WriteResult written =
        results::WriteFileReplacing(results::PathFromUtf8(path), bytes, ProtectedFiles(session));
    // The failure is told here, so a caller only has to stop on false and needs no message of its
    // own.
    if (!written.ok) Tell(windows, owner, written.message);
    return written.ok;
}

}  // namespace

ResultsSession LoadResultsSession(ws::WindowSystem& windows, const char* settingsFile) {
    char value[64];
    windows.GetProfileString("protocol", "norm", "", value, sizeof value, settingsFile);
    ResultsSession session;
    // Both norms start equal. KeepResults compares them to tell a norm the user set from the
    // settings file's, so the default has to stay as loaded.
    session.normTextUtf8 = session.defaultNormUtf8 = cp1251::ToUtf8(value);
    return session;
}

void RestoreKeptResults(Journal& journal, ResultsSession& session) {
    std::string value;
    if (journal.ReadSetting(kFolderKey, value) == JournalStatus::Ok && !value.empty())
        session.lastFolderUtf8 = value;
    // A kept norm that does not parse is passed over, and the session's own stays in force.
    if (journal.ReadSetting(kNormKey, value) == JournalStatus::Ok && results::ParseNorm(value).valid)
        session.normTextUtf8 = value;
    // An empty operator is accepted, unlike an empty folder, because KeepResults stores one when a
    // kept name has been cleared.
    if (journal.ReadSetting(kOperatorKey, value) == JournalStatus::Ok) session.operatorUtf8 = value;
}

void KeepResults(Journal& journal, const ResultsSession& session) {
    if (journal.Status() != JournalStatus::Ok) return;
    std::string kept;
    // The kept value is read first, so an unchanged folder costs no write. An empty folder is not
    // stored and so cannot wipe one kept earlier.
    if (!session.lastFolderUtf8.empty() &&
        (journal.ReadSetting(kFolderKey, kept) != JournalStatus::Ok || kept != session.lastFolderUtf8))
        journal.WriteSetting(kFolderKey, session.lastFolderUtf8);
    const bool hasOperator = journal.ReadSetting(kOperatorKey, kept) == JournalStatus::Ok;
    // Over a kept name any difference is written, even an empty text; with nothing kept, only a
    // non-empty name is.
    if (hasOperator ? kept != session.operatorUtf8 : !session.operatorUtf8.empty())
        journal.WriteSetting(kOperatorKey, session.operatorUtf8);
    // This return has to come after the folder and the operator, which are kept even while the
    // norm is invalid.
    if (!results::ParseNorm(session.normTextUtf8).valid) return;
    const bool hasKept = journal.ReadSetting(kNormKey, kept) == JournalStatus::Ok;
    // Say the default is 30,0. With nothing kept, 30,0 is not written. With 35,0 kept and the user
    // back at 30,0 it is, or the next RestoreKeptResults would bring 35,0 back.
    if (hasKept ? kept != session.normTextUtf8 : session.normTextUtf8 != session.defaultNormUtf8)
        journal.WriteSetting(kNormKey, session.normTextUtf8);
}

bool CopyTests(ws::WindowSystem& windows, ws::Window owner, const std::vector<JournalEntry>& entries) {
    if (entries.empty()) {
        Tell(windows, owner, "Не выбрано испытание.");
        return false;
    }
    const std::string text = results::ClipboardText(entries, ZoneOf(windows));
    if (!windows.SetClipboardTextUtf8(owner, text.c_str())) {
        Tell(windows, owner, "Не удалось поместить испытание в буфер обмена: его занимает другая программа.");
        return false;
    }
    return true;
}

std::optional<ExportTarget> AskExportTarget(ws::WindowSystem& windows, ws::Window owner, ResultsSession& session) {
    static constexpr ws::SaveFileType kTypes[] = {
        {"CSV для электронной таблицы (*.csv)", "*.csv", "csv"},
        {"JSON для лабораторной системы (*.json)", "*.json", "json"},
    };
    int typeIndex = 0;
    const std::optional<std::string> path =
        AskForFile(windows, owner, "Экспорт в CSV", "Журнал испытаний.csv", kTypes, 2, session, typeIndex);
    if (!path) return std::nullopt;
    return ExportTarget{*path, results::ExportFormatFor(*path, typeIndex)};
}

// The list is empty when the journal is off or has no path; Write then has no file to keep clear
// of.
std::vector<std::filesystem::path> ProtectedFiles(const ResultsSession& session) {
    std::vector<std::filesystem::path> journal;
    if (!session.journal.off && !session.journal.path.empty())
        journal.push_back(results::PathFromUtf8(session.journal.path));
    return journal;
}

void TellResultsFailure(ws::WindowSystem& windows, ws::Window owner, const std::string& text) {
    Tell(windows, owner, text);
}

// normText may refer into the same session, as it does when the main window calls; this works
// because only the session's folder changes on the way.
bool SaveTestReport(ws::WindowSystem& windows, ws::Window owner, const JournalEntry& entry,
                  const std::string& normText, ResultsSession& session) {
    // Checked before the dialog opens, so that nobody chooses a file for a report that cannot be
    // made.
    const auto norm = results::ParseNorm(normText);
    if (!norm.valid) {
        Tell(windows, owner, "Норма указана неверно: «" + results::ValidUtf8(normText) +
                                 "». Укажите наименьшее среднее пробивное напряжение в кВ, например 30,0.");
        return false;
    }
    static constexpr ws::SaveFileType kTypes[] = {{"Протокол HTML (*.html)", "*.html", "html"}};
    int typeIndex = 0;
    const std::optional<std::string> path =
        AskForFile(windows, owner, "Протокол испытания", results::TestReportFileName(entry.testNumber), kTypes, 1,
                   session, typeIndex);
    if (!path) return false;
    if (!Write(windows, owner, *path, results::TestReportHtml(entry, {ZoneOf(windows), norm.hundredths}),
               session))
        return false;
    // Saved is what the user asked for; a system with no browser for HTML
    // only means the user opens the file where it is.
    if (!windows.OpenWithUserProgram(owner, path->c_str()))
        windows.ShowInformationMessage(owner, ("Протокол сохранён в файле «" + *path +
                                               "». Браузер для него в системе не найден: откройте файл в "
                                               "браузере сами.").c_str(),
                                       kResultsCaption);
    return true;
}
