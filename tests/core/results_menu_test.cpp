// Results out of both windows on the headless window system, over a real
// SQLite journal and real files: the clipboard's text, the saved exports and
// test reports, the file opened in the browser, and the messages of failures.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/journal_template.h"
#include "tests/core/dialog_fixture.h"
#include "tests/journal/journal_fixture.h"

namespace {

namespace jt = journal_template;
namespace fs = std::filesystem;
using journaltest::MakeRecord;

constexpr std::int64_t kDay = 1718445600;  // 2024-06-15 10:00:00 UTC

std::vector<std::string> Split(const std::string& text, const std::string& separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size())
        out.push_back(text.substr(start, at - start));
    out.push_back(text.substr(start));
    return out;
}

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class ResultsMenuTest : public testing_support::DialogTest {
public:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("zelt-results-" + std::to_string(::getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "out");
        file = folder / "journal.db";
        // The C library's zone five hours west: the window system's (UTC
        // here) is the one the results must use.
        setenv("TZ", "EST5", 1);
        tzset();
        setenv("ZELT_JOURNAL", file.c_str(), 1);
        windows.SetProfileFile(".//ZELT_USB.ini", "[protocol]\nnorm=50,0\n");
        WriteJournal();
        DialogTest::SetUp();
    }
    void TearDown() override {
        DialogTest::TearDown();
        unsetenv("ZELT_JOURNAL");
        fs::remove_all(folder);
    }

    // Tests 40 (sample "Масло Т-1500", mean 55,00 kV) and 41 of one apparatus.
    void WriteJournal() {
        Journal journal;
        JournalLocation location;
        location.from = JournalLocation::From::Environment;
        location.path = file.string();
        ASSERT_EQ(journal.Open(location, kDay).status, JournalStatus::Ok);
        journal.SetApparatus("ZELT-12K", "SN1");
        journal.Note(kTest40, FirstSeenFrom::Archive, kDay);
        journal.Note(MakeRecord(41, {3000, 3100}), FirstSeenFrom::Archive, kDay + 60);
        ASSERT_EQ(journal.Flush(kDay + 60).status, JournalStatus::Ok);
        ASSERT_EQ(journal.SetSampleAndNote(journaltest::IdOf(journal, "ZELT-12K", "SN1", 40), "Масло Т-1500", "партия 3"), JournalStatus::Ok);
        if (!longSample.empty()) {
            ASSERT_EQ(journal.SetSampleAndNote(journaltest::IdOf(journal, "ZELT-12K", "SN1", 41), longSample, ""), JournalStatus::Ok);
        }
    }
    // The main window's test list shows `record` as the archive download would.
    void ShowInArchiveView(const ArchiveRecord& record) {
        dialog.archive.slots[0] = record;
        char number[8];
        std::snprintf(number, sizeof number, "%05u", unsigned(record.TestNumber()));
        windows.ComboAddString(dialog.controls[ctl::TestList], number);
        ASSERT_TRUE(windows.SelectListEntry(ids::TestList, number));
    }
    bool ChooseMenuItem(ws::Window window, const std::string& text) {
        for (const auto& [id, itemText] : windows.SystemMenuItems(window))
            if (itemText == text) return windows.ChooseSystemMenuItem(window, id);
        return false;
    }
    ws::Window OpenJournal() {
        EXPECT_TRUE(ChooseMenuItem(windows.Dialog(), "Журнал испытаний…"));
        return windows.ModelessDialog(jt::kTemplateId);
    }
    // The export runs on a thread of its own and the window follows it on a
    // timer: the timer's ticks until it is over (its cancel button disabled).
    void FinishExport(ws::Window journal) {
        const ws::Window cancel = windows.ControlIn(journal, jt::ids::CancelExport);
        for (int i = 0; i < 2000 && windows.Enabled(cancel); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            windows.AdvanceTime(100);
        }
        EXPECT_FALSE(windows.Enabled(cancel));
    }
    void SelectJournalRow(ws::Window journal, const std::string& number) {
        const ws::Window list = windows.ControlIn(journal, jt::ids::List);
        const auto rows = windows.ListRows(list, 0, windows.ListItemCount(list));
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (rows[r][0] == number) {
                ASSERT_TRUE(windows.SelectListRow(journal, jt::ids::List, int(r)));
            }
        }
    }
    std::vector<std::string> FilesIn(const fs::path& dir) const {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(dir)) names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    const ArchiveRecord kTest40 = MakeRecord(40, {5000, 5200, 5400, 5600, 5800, 6000});
    std::string longSample;
    fs::path folder, file;
};

TEST_F(ResultsMenuTest, MainWindowCopiesTheShownTestWithItsJournalDataElseTheRecordAlone) {
    const auto menu = windows.SystemMenuItems(windows.Dialog());
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[2].second, "Копировать испытание");
    EXPECT_EQ(menu[3].second, "Протокол испытания…");

    // Nothing shown: a message, the clipboard untouched.
    ASSERT_TRUE(ChooseMenuItem(windows.Dialog(), "Копировать испытание"));
    EXPECT_FALSE(windows.Clipboard());
    ASSERT_EQ(windows.ErrorMessages().size(), 1u);

    ShowInArchiveView(kTest40);
    ASSERT_TRUE(ChooseMenuItem(windows.Dialog(), "Копировать испытание"));
    ASSERT_TRUE(windows.Clipboard());
    std::vector<std::string> lines = Split(*windows.Clipboard(), "\r\n");
    ASSERT_EQ(lines.size(), 3u);  // header, the test, the empty rest after the last CRLF
    std::vector<std::string> cells = Split(lines[1], "\t");
    EXPECT_EQ(cells[0], "00040");
    EXPECT_EQ(cells[1], "ZELT-12K, зав. № SN1");
    EXPECT_EQ(cells[2], "15.06.2024 10:00:00");
    EXPECT_EQ(cells[3], "Масло Т-1500");
    EXPECT_EQ(cells[4], "партия 3");
    EXPECT_EQ(cells[17], "55,00");  // the mean
    windows.SetTimeZone([](std::int64_t) { return 3 * 3600; });
    ASSERT_TRUE(ChooseMenuItem(windows.Dialog(), "Копировать испытание"));
    EXPECT_EQ(Split(Split(*windows.Clipboard(), "\r\n")[1], "\t")[2], "15.06.2024 13:00:00");
    windows.SetTimeZone(nullptr);

    // Another apparatus's test 40 (other bytes): the journal's is not taken.
    ShowInArchiveView(MakeRecord(40, {4000}));
    ASSERT_TRUE(ChooseMenuItem(windows.Dialog(), "Копировать испытание"));
    cells = Split(Split(*windows.Clipboard(), "\r\n")[1], "\t");
    EXPECT_EQ(cells[0], "00040");
    EXPECT_EQ(cells[1], "");
    EXPECT_EQ(cells[2], "");
    EXPECT_EQ(cells[3], "");
    EXPECT_EQ(cells[11], "40,00");
}

TEST_F(ResultsMenuTest, MainWindowSavesTheTestReportInTheFolderChosenLastAndOpensIt) {
    ShowInArchiveView(kTest40);
    // Cancelled: nothing written, nothing opened, no message.
    ASSERT_TRUE(ChooseMenuItem(windows.Dialog(), "Протокол испытания…"));
    ASSERT_TRUE(windows.LastSaveDialog());
    EXPECT_EQ(windows.LastSaveDialog()->fileName, "Протокол 00040.html");
    EXPECT_EQ(windows.LastSaveDialog()->folder, "");
    EXPECT_TRUE(windows.OpenedFiles().empty());
    EXPECT_TRUE(windows.ErrorMessages().empty());

    const fs::path target = folder / "out" / "Протокол 00040.html";
    windows.AnswerSaveAs({{target.string(), 0}});
    ASSERT_TRUE(ChooseMenuItem(windows.Dialog(), "Протокол испытания…"));
    EXPECT_TRUE(windows.ErrorMessages().empty());
    EXPECT_EQ(windows.OpenedFiles(), (std::vector<std::string>{target.string()}));
    const std::string html = Read(target);
    EXPECT_NE(html.find("Масло Т-1500"), std::string::npos);
    EXPECT_NE(html.find("соответствует"), std::string::npos);  // the settings file's norm 50,0 kV
    EXPECT_EQ(html.find("не соответствует"), std::string::npos);  // mean 55,00 kV

    // The next dialog opens in that folder.
    ASSERT_TRUE(ChooseMenuItem(windows.Dialog(), "Протокол испытания…"));
    EXPECT_EQ(windows.LastSaveDialog()->folder, (folder / "out").string());
}

TEST_F(ResultsMenuTest, AFileThatCannotBeWrittenIsToldAndNothingIsLeft) {
    ShowInArchiveView(kTest40);
    fs::create_symlink("journal.db", folder / "link.html");
    const std::string journalBefore = Read(file);
    struct Case {
        const char* what;
        fs::path target;
    };
    const Case cases[] = {
        {"a folder that is not there", folder / "missing" / "p.html"},
        {"a folder in the file's place", folder / "out"},
        {"the journal itself", file},
        {"the journal by another path", folder / "out" / ".." / "journal.db"},
        {"a symbolic link (to the journal)", folder / "link.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = windows.ErrorMessages().size();
        windows.AnswerSaveAs({{c.target.string(), 0}});
        ASSERT_TRUE(ChooseMenuItem(windows.Dialog(), "Протокол испытания…"));
        ASSERT_EQ(windows.ErrorMessages().size(), before + 1);
        EXPECT_EQ(windows.ErrorMessages().back().rfind("Не удалось записать файл «", 0), 0u)
            << windows.ErrorMessages().back();
        EXPECT_TRUE(windows.OpenedFiles().empty());
    }
    EXPECT_FALSE(fs::exists(folder / "missing"));
    EXPECT_TRUE(FilesIn(folder / "out").empty());
    EXPECT_EQ(Read(file), journalBefore);
    EXPECT_TRUE(fs::is_symlink(folder / "link.html"));
}

// A system with no browser for HTML: the test report is saved, and one
// information message (no error) says where.
TEST_F(ResultsMenuTest, WithNoBrowserTheTestReportIsSavedAndWhereIsSaidOnce) {
    ShowInArchiveView(kTest40);
    windows.SetNoUserProgram(true);
    const fs::path target = folder / "out" / "Протокол 00040.html";
    windows.AnswerSaveAs({{target.string(), 0}});
    ASSERT_TRUE(ChooseMenuItem(windows.Dialog(), "Протокол испытания…"));
    EXPECT_TRUE(windows.ErrorMessages().empty());
    ASSERT_EQ(windows.InformationMessages().size(), 1u);
    EXPECT_NE(windows.InformationMessages()[0].find("«" + target.string() + "»"), std::string::npos)
        << windows.InformationMessages()[0];
    EXPECT_NE(Read(target).find("Масло Т-1500"), std::string::npos);
}

TEST_F(ResultsMenuTest, JournalWindowCopiesExportsTheSearchedRowsAndChecksTheNorm) {
    const ws::Window journal = OpenJournal();
    ASSERT_NE(journal, ws::Window::None);
    EXPECT_EQ(windows.TextUtf8(windows.ControlIn(journal, jt::ids::Norm)), "50,0");  // from the settings file

    // Ctrl+C copies the selected row.
    SelectJournalRow(journal, "00041");
    ASSERT_TRUE(windows.PressCopyKey(journal, jt::ids::List));
    ASSERT_TRUE(windows.Clipboard());
    EXPECT_EQ(Split(Split(*windows.Clipboard(), "\r\n")[1], "\t")[0], "00041");

    // The export takes the rows the search shows; the type chosen decides
    // the format of a name without an extension.
    ASSERT_TRUE(windows.TypeIn(journal, jt::ids::Search, "Масло"));
    const fs::path csv = folder / "out" / "выборка.csv";
    windows.AnswerSaveAs({{csv.string(), 0}});
    ASSERT_TRUE(windows.ClickIn(journal, jt::ids::Export));
    ASSERT_TRUE(windows.LastSaveDialog());
    EXPECT_EQ(windows.LastSaveDialog()->typeNames.size(), 2u);
    FinishExport(journal);
    const std::vector<std::string> rows = Split(Read(csv), "\r\n");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].rfind("\xEF\xBB\xBF", 0), 0u);  // UTF-8 with BOM
    EXPECT_EQ(rows[1].rfind("00040;", 0), 0u);

    const fs::path json = folder / "out" / "выборка";
    windows.AnswerSaveAs({{json.string(), 1}});
    ASSERT_TRUE(windows.ClickIn(journal, jt::ids::Export));
    FinishExport(journal);
    EXPECT_EQ(Read(json).rfind("[", 0), 0u);
    EXPECT_NE(Read(json).find("\"sample\": \"Масло Т-1500\""), std::string::npos);

    // A norm that is no voltage: told, nothing written.
    SelectJournalRow(journal, "00040");
    ASSERT_TRUE(windows.TypeIn(journal, jt::ids::Norm, "тридцать"));
    windows.AnswerSaveAs({{(folder / "out" / "p.html").string(), 0}});
    ASSERT_TRUE(windows.ClickIn(journal, jt::ids::TestReport));
    ASSERT_FALSE(windows.ErrorMessages().empty());
    EXPECT_EQ(windows.ErrorMessages().back().rfind("Норма указана неверно", 0), 0u);
    EXPECT_FALSE(fs::exists(folder / "out" / "p.html"));
    EXPECT_EQ(FilesIn(folder / "out"), (std::vector<std::string>{"выборка", "выборка.csv"}));
}

// The folder chosen last and the norm the user set are kept in the journal
// across runs; the settings file's norm stays the default until the user sets
// one (it is not copied, so a change there still counts).
TEST_F(ResultsMenuTest, TheFolderAndTheNormSetAreThereAfterARestart) {
    const auto restart = [this](const char* settings) {
        ASSERT_TRUE(windows.Close());  // the program's own close, as the user's
        Reset();
        windows.SetProfileFile(".//ZELT_USB.ini", settings);
        ASSERT_TRUE(Start());
    };
    ws::Window journal = OpenJournal();
    ASSERT_NE(journal, ws::Window::None);
    windows.AnswerSaveAs({{(folder / "out" / "all.csv").string(), 0}});
    ASSERT_TRUE(windows.ClickIn(journal, jt::ids::Export));
    FinishExport(journal);

    // The folder is kept; the norm untouched follows the settings file.
    restart("[protocol]\nnorm=40,0\n");
    journal = OpenJournal();
    EXPECT_EQ(windows.TextUtf8(windows.ControlIn(journal, jt::ids::Norm)), "40,0");
    ASSERT_TRUE(windows.ClickIn(journal, jt::ids::Export));  // no answer: cancelled
    ASSERT_TRUE(windows.LastSaveDialog());
    EXPECT_EQ(windows.LastSaveDialog()->folder, (folder / "out").string());

    // A norm typed, the window closed: kept over the settings file's.
    ASSERT_TRUE(windows.TypeIn(journal, jt::ids::Norm, "31,5"));
    ASSERT_TRUE(windows.ClickIn(journal, jt::ids::Close));
    restart("[protocol]\nnorm=40,0\n");
    journal = OpenJournal();
    EXPECT_EQ(windows.TextUtf8(windows.ControlIn(journal, jt::ids::Norm)), "31,5");

    // Typed and the program closed with the window open; an invalid norm is not kept.
    ASSERT_TRUE(windows.TypeIn(journal, jt::ids::Norm, "32"));
    restart("");
    journal = OpenJournal();
    EXPECT_EQ(windows.TextUtf8(windows.ControlIn(journal, jt::ids::Norm)), "32");
    ASSERT_TRUE(windows.TypeIn(journal, jt::ids::Norm, "тридцать"));
    restart("");
    journal = OpenJournal();
    EXPECT_EQ(windows.TextUtf8(windows.ControlIn(journal, jt::ids::Norm)), "32");

    // The test report from the main window uses it too, and saves where chosen last.
    ASSERT_TRUE(windows.ClickIn(journal, jt::ids::Close));
    ShowInArchiveView(kTest40);
    const fs::path target = folder / "out" / "Протокол 00040.html";
    windows.AnswerSaveAs({{target.string(), 0}});
    ASSERT_TRUE(ChooseMenuItem(windows.Dialog(), "Протокол испытания…"));
    EXPECT_EQ(windows.LastSaveDialog()->folder, (folder / "out").string());
    EXPECT_NE(Read(target).find("32,00 кВ"), std::string::npos);
}

class LongSampleTest : public ResultsMenuTest {
public:
    void SetUp() override {
        // 10 000 characters with control characters among them.
        for (int i = 0; i < 1000; ++i) longSample += "образец\x01\t\x1b";
        ResultsMenuTest::SetUp();
    }
};

TEST_F(LongSampleTest, ATenThousandCharacterSampleWithControlCharactersGoesOutWholeAndSafe) {
    const ws::Window journal = OpenJournal();
    SelectJournalRow(journal, "00041");
    ASSERT_TRUE(windows.ClickIn(journal, jt::ids::Copy));
    ASSERT_TRUE(windows.Clipboard());
    // Whole on the clipboard, tabs as spaces so the row keeps its cells, the
    // control characters as U+FFFD.
    const std::vector<std::string> cells = Split(Split(*windows.Clipboard(), "\r\n")[1], "\t");
    ASSERT_EQ(cells.size(), 26u);
    std::string shown;
    for (int i = 0; i < 1000; ++i) shown += "образец\xEF\xBF\xBD \xEF\xBF\xBD";
    EXPECT_EQ(cells[3], shown);

    const fs::path target = folder / "out" / "Протокол 00041.html";
    windows.AnswerSaveAs({{target.string(), 0}});
    ASSERT_TRUE(windows.ClickIn(journal, jt::ids::TestReport));
    EXPECT_TRUE(windows.ErrorMessages().empty());
    const std::string html = Read(target);
    EXPECT_EQ(html.find('\x01'), std::string::npos);
    EXPECT_EQ(html.find('\x1b'), std::string::npos);
    EXPECT_LT(html.size(), longSample.size());  // cut on the one page
    EXPECT_NE(html.find("…"), std::string::npos);
}

}  // namespace
