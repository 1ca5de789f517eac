// The journal window on the headless window system over real SQLite journal
// files, opened from the main window's system menu with no apparatus
// connected.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/journal_lab.h"
#include "app/journal_template.h"
#include "app/lab_templates.h"
#include "app/trend_chart.h"
#include "protocol/window_texts.h"
#include "tests/core/dialog_fixture.h"
#include "tests/journal/journal_fixture.h"

namespace {

namespace jt = journal_template;
using journaltest::MakeRecord;

constexpr std::int64_t kDay = 1718445600;  // 2024-06-15 10:00:00 UTC

class JournalWindowTest : public testing_support::DialogTest {
public:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("zelt-jwin-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        file = folder / "journal.db";
        setenv("TZ", "UTC", 1);
        tzset();
        setenv("ZELT_JOURNAL", file.c_str(), 1);
        DialogTest::SetUp();
    }
    void TearDown() override {
        DialogTest::TearDown();
        unsetenv("ZELT_JOURNAL");
        std::filesystem::remove_all(folder);
    }

    // Three tests of one apparatus, first seen a minute apart (42 newest).
    void WriteJournal() {
        Journal journal;
        ASSERT_EQ(journal.Open(Location(), kDay).status, JournalStatus::Ok);
        journal.SetApparatus("ZELT-12K", "SN1");
        // The fixture's setup bytes: 6 measurements, 90 kV, 0.5 kV/s, sample deviation.
        journal.Note(MakeRecord(40, {5000, 5200, 5400, 5600, 5800, 6000}), FirstSeenFrom::Archive, kDay);
        journal.Note(MakeRecord(41, {3000}), FirstSeenFrom::Archive, kDay + 60);
        journal.Note(MakeRecord(42, {0, 0, 0}), FirstSeenFrom::Running, kDay + 120);
        ASSERT_EQ(journal.Flush(kDay + 120).status, JournalStatus::Ok);
        ASSERT_EQ(journal.SetSampleAndNote(journaltest::IdOf(journal, "ZELT-12K", "SN1", 40), "Масло Т-1500", ""), JournalStatus::Ok);
    }
    JournalLocation Location() const {
        JournalLocation l;
        l.from = JournalLocation::From::Environment;
        l.path = file.string();
        return l;
    }
    ws::Window OpenJournal() {
        for (const auto& [id, text] : windows.SystemMenuItems(windows.Dialog())) {
            if (text == "Журнал испытаний…") {
                EXPECT_TRUE(windows.ChooseSystemMenuItem(windows.Dialog(), id));
            }
        }
        return windows.ModelessDialog(jt::kTemplateId);
    }
    ws::Window In(ws::Window journal, int id) { return windows.ControlIn(journal, id); }
    std::vector<std::string> Column(ws::Window journal, int column) {
        std::vector<std::string> out;
        const ws::Window list = In(journal, jt::ids::List);
        for (const auto& row : windows.ListRows(list, 0, windows.ListItemCount(list))) out.push_back(row.at(std::size_t(column)));
        return out;
    }

    std::filesystem::path folder, file;
};

TEST_F(JournalWindowTest, OpensFromTheSystemMenuWithEveryTestNewestFirst) {
    WriteJournal();
    const auto menu = windows.SystemMenuItems(windows.Dialog());
    ASSERT_EQ(menu.size(), 4u);  // with the results items after it
    EXPECT_EQ(menu[0].first, 0u);  // a separator before the item
    EXPECT_EQ(menu[1].second, "Журнал испытаний…");

    const ws::Window journal = OpenJournal();
    ASSERT_NE(journal, ws::Window::None);
    EXPECT_FALSE(dialog.connected);  // no apparatus at all
    EXPECT_EQ(windows.TextUtf8(journal), "Журнал испытаний");
    EXPECT_EQ(windows.TextUtf8(In(journal, jt::ids::Status)), "Журнал ведётся: " + file.string());
    const ws::Window list = In(journal, jt::ids::List);
    EXPECT_EQ(windows.ListColumnTitles(list),
              (std::vector<std::string>{"Испытание №", "Дата и время", "Образец", "Измерений", "Среднее",
                                        "Ср. кв. ошибка", "Коэфф. вариации", "Макс. напряжение", "Скорость",
                                        "Объект", "Методика", "Оператор", "Температура, °C", "Заключение",
                                        "Достоверность"}));
    EXPECT_EQ(Column(journal, 0), (std::vector<std::string>{"00042", "00041", "00040"}));
    // The columns fill the list beside a vertical scroll bar: no horizontal one.
    const ws::Rect client = windows.GetClientRect(list);
    int columnsWidth = 0;
    for (const int w : windows.ListColumnWidths(list)) columnsWidth += w;
    EXPECT_EQ(columnsWidth, client.right - windows.VerticalScrollBarWidth());

    // Every cell, as the archive view writes the figures: mean 55,00 kV of
    // 50..60 kV, sample deviation 3,74 kV, coefficient 6 %; one measurement
    // has no figures; three zeros have no coefficient.
    const auto rows = windows.ListRows(list, 0, 3);
    EXPECT_EQ(rows[2], (std::vector<std::string>{"00040", "Загружено 15.06.2024 10:00:00", "Масло Т-1500", "6",
                                                 "55,00 кВ", " 3,74 кВ", "  6 %", " 90 кВ", "0,5 кВ/сек", "", "", "",
                                                 "", "", ""}));
    EXPECT_EQ(rows[1][4], "");
    EXPECT_EQ(rows[1][6], "");
    EXPECT_EQ(rows[0][4], " 0,00 кВ");
    // Seen running: its time is when it was measured, and the cell says so.
    EXPECT_EQ(rows[0][1], "Испытание 15.06.2024 10:02:00");
    EXPECT_EQ(rows[0][6], "");

    // A second choice brings the one window to the front.
    windows.BringToFront(windows.Dialog());
    EXPECT_EQ(OpenJournal(), journal);
    EXPECT_EQ(windows.Front(), journal);

    // Closed, it is gone; the main window works on.
    EXPECT_TRUE(windows.CloseDialog(journal));
    EXPECT_EQ(windows.ModelessDialog(jt::kTemplateId), ws::Window::None);
    EXPECT_FALSE(windows.Ended());
    EXPECT_NE(OpenJournal(), ws::Window::None);
}

// A zone an hour ahead of UTC in winter and two in summer (changing at 01:00
// UTC on 2025-03-30 and 2025-10-26): each row's date and time, and the date
// search, use the offset of that row's own date.
TEST_F(JournalWindowTest, DatesAreLocalWithTheDaylightSavingOfTheirOwnDay) {
    windows.SetTimeZone([](std::int64_t t) { return t >= 1743296400 && t < 1761440400 ? 7200 : 3600; });
    {
        Journal journal;
        ASSERT_EQ(journal.Open(Location(), kDay).status, JournalStatus::Ok);
        journal.SetApparatus("ZELT-12K", "");
        journal.Note(MakeRecord(1, {3000}), FirstSeenFrom::Archive, 1743291000);  // 29.03 23:30 UTC, winter
        journal.Note(MakeRecord(2, {3000}), FirstSeenFrom::Archive, 1761431400);  // 25.10 22:30 UTC, summer
        ASSERT_EQ(journal.Flush(kDay).status, JournalStatus::Ok);
    }
    const ws::Window journal = OpenJournal();
    ASSERT_NE(journal, ws::Window::None);
    EXPECT_EQ(Column(journal, 1), (std::vector<std::string>{"Загружено 26.10.2025 00:30:00", "Загружено 30.03.2025 00:30:00"}));
    const std::pair<const char*, std::vector<std::string>> searches[] = {
        {"26.10.2025", {"00002"}}, {"25.10.2025", {}}, {"2025-03-30", {"00001"}}};
    for (const auto& [query, numbers] : searches) {
        EXPECT_TRUE(windows.TypeIn(journal, jt::ids::Search, query));
        EXPECT_EQ(Column(journal, 0), numbers) << query;
    }
}

TEST_F(JournalWindowTest, SortsSearchesAndSavesASampleName) {
    WriteJournal();
    const ws::Window journal = OpenJournal();
    ASSERT_NE(journal, ws::Window::None);

    EXPECT_TRUE(windows.ClickListColumn(journal, jt::ids::List, 0));
    EXPECT_EQ(Column(journal, 0), (std::vector<std::string>{"00040", "00041", "00042"}));
    EXPECT_TRUE(windows.ClickListColumn(journal, jt::ids::List, 0));
    EXPECT_EQ(Column(journal, 0), (std::vector<std::string>{"00042", "00041", "00040"}));
    EXPECT_TRUE(windows.ClickListColumn(journal, jt::ids::List, 4));  // mean ascending, none lowest
    EXPECT_EQ(Column(journal, 0), (std::vector<std::string>{"00041", "00042", "00040"}));

    EXPECT_TRUE(windows.TypeIn(journal, jt::ids::Search, "МАСЛО"));
    EXPECT_EQ(Column(journal, 0), (std::vector<std::string>{"00040"}));
    EXPECT_TRUE(windows.TypeIn(journal, jt::ids::Search, "41"));
    EXPECT_EQ(Column(journal, 0), (std::vector<std::string>{"00041"}));
    EXPECT_TRUE(windows.TypeIn(journal, jt::ids::Search, "15.06.2024"));
    EXPECT_EQ(Column(journal, 0).size(), 3u);

    // Nothing selected: nothing to edit.
    EXPECT_FALSE(windows.Enabled(In(journal, jt::ids::Save)));
    ASSERT_TRUE(windows.SelectListRow(journal, jt::ids::List, 0));
    const std::string name = "Трансформаторное масло №7 🛢";
    EXPECT_TRUE(windows.TypeIn(journal, jt::ids::Sample, name));
    EXPECT_TRUE(windows.TypeIn(journal, jt::ids::Note, "пробой у электрода"));
    EXPECT_TRUE(windows.ClickIn(journal, jt::ids::Save));
    EXPECT_EQ(windows.TextUtf8(In(journal, jt::ids::Status)), "Журнал ведётся: " + file.string());
    const ws::Window list = In(journal, jt::ids::List);
    const int row = windows.ListSelection(list);
    ASSERT_GE(row, 0);
    EXPECT_EQ(windows.ListRows(list, row, 1).at(0).at(2), name);

    // In the file, for the next start.
    Journal reopened;
    ASSERT_EQ(reopened.Open(Location(), kDay).status, JournalStatus::Ok);
    std::vector<JournalEntry> entries;
    ASSERT_EQ(reopened.LoadAll(entries), JournalStatus::Ok);
    const std::string shownNumber = windows.ListRows(list, row, 1).at(0).at(0);
    bool found = false;
    for (const JournalEntry& e : entries)
        if (e.testNumber == std::stoi(shownNumber)) {
            found = true;
            EXPECT_EQ(e.sample, name);
            EXPECT_EQ(e.note, "пробой у электрода");
        }
    EXPECT_TRUE(found);
}

// With no object or method, the norm typed for the protocol judges each
// test; the verdict is written in its colour and follows the norm as typed.
TEST_F(JournalWindowTest, TheVerdictColumnFollowsTheTypedNormInItsColours) {
    WriteJournal();
    const ws::Window journal = OpenJournal();
    ASSERT_NE(journal, ws::Window::None);
    const ws::Window list = In(journal, jt::ids::List);
    const int verdict = ListColumnOf(LabColumn::Verdict);
    const auto verdicts = [&] { return Column(journal, verdict); };
    const auto colours = [&] {
        std::vector<std::optional<ws::Colour>> out;
        for (const auto& row : windows.ListCellColours(list, 0, 3)) out.push_back(row.at(std::size_t(verdict)));
        return out;
    };
    // Newest first: 42 (mean 0,00), 41 (one measurement), 40 (mean 55,00).
    EXPECT_EQ(verdicts(), (std::vector<std::string>{"", "", ""}));
    EXPECT_TRUE(windows.TypeIn(journal, jt::ids::Norm, "55"));
    EXPECT_EQ(verdicts(), (std::vector<std::string>{"не соответствует", "", "соответствует"}));
    EXPECT_EQ(colours(), (std::vector<std::optional<ws::Colour>>{kDoesNotConformColour, std::nullopt, kConformsColour}));
    EXPECT_TRUE(windows.TypeIn(journal, jt::ids::Norm, "55,01"));
    EXPECT_EQ(verdicts(), (std::vector<std::string>{"не соответствует", "", "не соответствует"}));
    // A norm typed wrong judges nothing; no other cell is coloured.
    EXPECT_TRUE(windows.TypeIn(journal, jt::ids::Norm, "много"));
    EXPECT_EQ(verdicts(), (std::vector<std::string>{"", "", ""}));
    for (const auto& row : windows.ListCellColours(list, 0, 3))
        for (const auto& colour : row) EXPECT_EQ(colour, std::nullopt);
}

TEST_F(JournalWindowTest, AnUnavailableJournalSaysWhyAndLeavesTheFileAlone) {
    struct Case {
        const char* what;
        std::function<void(JournalWindowTest&)> prepare;
        std::string expected;
    };
    const Case cases[] = {
        {"turned off", [](JournalWindowTest&) { setenv("ZELT_JOURNAL", "off", 1); },
         std::string(JournalStatusText(JournalStatus::Off))},
        {"newer version",
         [](JournalWindowTest& t) {
             t.WriteJournal();
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(t.file.c_str(), &db), SQLITE_OK);
             EXPECT_EQ(sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr), SQLITE_OK);
             sqlite3_close(db);
         },
         std::string(JournalStatusText(JournalStatus::NewerVersion))  + ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The program opens its journal at start: start it on the prepared file.
        Reset();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        setenv("ZELT_JOURNAL", file.c_str(), 1);
        c.prepare(*this);
        const std::vector<char> before = journaltest::Bytes(file);
        ASSERT_TRUE(Start());
        const ws::Window journal = OpenJournal();
        ASSERT_NE(journal, ws::Window::None);
        const std::string expected = c.expected.back() == ' ' ? c.expected + file.string() : c.expected;
        EXPECT_EQ(windows.TextUtf8(In(journal, jt::ids::Status)), expected);
        EXPECT_EQ(windows.ListItemCount(In(journal, jt::ids::List)), 0);
        EXPECT_FALSE(windows.Enabled(In(journal, jt::ids::Save)));
        windows.CloseDialog(journal);
        EXPECT_EQ(journaltest::Bytes(file), before);  // nothing written, nothing replaced
        EXPECT_FALSE(windows.Ended());
    }
}

TEST_F(JournalWindowTest, AJournalThatCannotBeUsedIsSaidAtStartAndOnlyADamagedOneIsSetAside) {
    struct Case {
        const char* what;
        bool damage;  // the program's journal, damaged; else a text file
        const char* said;
    };
    const Case cases[] = {
        {"damaged journal", true, "начат новый журнал"},
        {"a text file", false, "не является журналом"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        setenv("ZELT_JOURNAL", file.c_str(), 1);
        std::vector<char> bytes = {'t', 'e', 'x', 't', '\n'};
        if (c.damage) {
            WriteJournal();
            bytes = journaltest::Bytes(file);
            ASSERT_GT(bytes.size(), 4096u);
            std::fill(bytes.begin() + 4096, bytes.end(), char(0x5A));
        }
        journaltest::Write(file, bytes);
        ASSERT_TRUE(Start());
        // The window is open before anything was done, saying which file.
        const ws::Window journal = windows.ModelessDialog(jt::kTemplateId);
        ASSERT_NE(journal, ws::Window::None);
        const std::string said = windows.TextUtf8(In(journal, jt::ids::Status));
        EXPECT_NE(said.find(file.string()), std::string::npos) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        std::vector<std::filesystem::path> aside;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.path().filename().string().find(".corrupt-") != std::string::npos) aside.push_back(e.path());
        if (c.damage) {
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_NE(said.find(aside[0].string()), std::string::npos) << said;
            EXPECT_EQ(journaltest::Bytes(aside[0]), bytes);
            EXPECT_EQ(dialog.journalGlue.journal.Status(), JournalStatus::Ok);
        } else {
            EXPECT_TRUE(aside.empty());
            EXPECT_EQ(journaltest::Bytes(file), bytes);
        }
        EXPECT_EQ(windows.ListItemCount(In(journal, jt::ids::List)), 0);
    }
}


// A large export runs on its own thread: the window answers meanwhile, shows
// how far it is and offers to cancel it until its timer sees it end; a
// cancelled export leaves nothing, a finished one the whole file.  (A small
// one is written as the click returns: the other tests' exports.)
TEST_F(JournalWindowTest, AnExportRunsBesideTheWindowAndCanBeCancelled) {
    {
        Journal journal;
        ASSERT_EQ(journal.Open(Location(), kDay).status, JournalStatus::Ok);
        journal.SetApparatus("ZELT-12K", "SN1");
        for (std::uint16_t n = 1; n <= 6000; ++n) {
            journal.Note(MakeRecord(n, {std::uint16_t(3000 + n % 700), 3100}), FirstSeenFrom::Archive, kDay + n);
            if (n % 2000 == 0) {
                ASSERT_EQ(journal.Flush(kDay + n).status, JournalStatus::Ok);
            }
        }
    }
    const ws::Window journal = OpenJournal();
    ASSERT_NE(journal, ws::Window::None);
    const ws::Window cancel = In(journal, jt::ids::CancelExport);
    EXPECT_FALSE(windows.Enabled(cancel));
    const auto finish = [&] {
        for (int i = 0; i < 2000 && windows.Enabled(cancel); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            windows.AdvanceTime(100);
        }
        ASSERT_FALSE(windows.Enabled(cancel));
    };
    const auto lines = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    };

    windows.AnswerSaveAs({{(folder / "all.csv").string(), 0}});
    ASSERT_TRUE(windows.ClickIn(journal, jt::ids::Export));
    EXPECT_TRUE(windows.Enabled(cancel));
    // A second export while one runs is refused, said, and asks for no file.
    std::size_t errors = windows.ErrorMessages().size();
    ASSERT_TRUE(windows.ClickIn(journal, jt::ids::Export));
    if (windows.Enabled(cancel)) {
        EXPECT_EQ(windows.ErrorMessages().size(), ++errors);
    }
    // The window answers: a search while the export runs.
    EXPECT_TRUE(windows.TypeIn(journal, jt::ids::Search, "05999"));
    EXPECT_EQ(Column(journal, 0), (std::vector<std::string>{"05999"}));
    finish();
    EXPECT_EQ(lines(folder / "all.csv"), 6001u);  // the header and every row, as shown when asked

    EXPECT_TRUE(windows.TypeIn(journal, jt::ids::Search, ""));
    windows.AnswerSaveAs({{(folder / "cancelled.json").string(), 1}});
    ASSERT_TRUE(windows.ClickIn(journal, jt::ids::Export));
    ASSERT_TRUE(windows.ClickIn(journal, jt::ids::CancelExport));
    finish();
    // Cancelled before it wrote, or finished before the click: never a part.
    if (std::filesystem::exists(folder / "cancelled.json")) {
        EXPECT_EQ(lines(folder / "cancelled.json"), 6000u * 4 + 2);
    }
    for (const auto& e : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    EXPECT_EQ(windows.ErrorMessages().size(), errors);  // a cancel is no failure
}

// ---- The lab's part ------------------------------------------------------------------

namespace lt = lab_templates;
using testing_support::Idle;
using testing_support::Record;
using testing_support::Testing;

class LabWindowTest : public JournalWindowTest {
public:
    ws::Window OpenRegister(ws::Window journal, int button, int templateId) {
        EXPECT_TRUE(windows.ClickIn(journal, button));
        return windows.ModelessDialog(templateId);
    }
    void Fill(ws::Window dialog, std::initializer_list<std::pair<int, const char*>> fields) {
        for (const auto& [id, text] : fields) EXPECT_TRUE(windows.TypeIn(dialog, id, text)) << id;
    }
    std::string Said(ws::Window dialog) { return windows.TextUtf8(windows.ControlIn(dialog, lt::ids::Status)); }
    std::vector<std::vector<std::string>> Rows(ws::Window dialog) {
        const ws::Window list = windows.ControlIn(dialog, lt::ids::List);
        return windows.ListRows(list, 0, windows.ListItemCount(list));
    }
    // The lab's four cells of the journal window's row `row`.
    std::vector<std::string> LabCells(ws::Window journal, int row) {
        const auto cells = windows.ListRows(In(journal, jt::ids::List), row, 1).at(0);
        return {cells.begin() + kJournalListColumns.size(), cells.end()};
    }
    int RowOfTest(ws::Window journal, const std::string& number) {
        const auto numbers = Column(journal, 0);
        return int(std::find(numbers.begin(), numbers.end(), number) - numbers.begin());
    }
    lab::LabObject StoredObject(const std::string& name) {
        Journal reader;
        EXPECT_EQ(reader.Open(Location(), kDay).status, JournalStatus::Ok);
        std::vector<lab::LabObject> objects;
        EXPECT_EQ(reader.LoadObjects(objects), JournalStatus::Ok);
        for (const auto& o : objects)
            if (o.name == name) return o;
        return {};
    }
};

TEST_F(LabWindowTest, ObjectsAndMethodsAreDefinedAndAnAssignedTestIsJudgedAndCharted) {
    WriteJournal();
    const ws::Window journal = OpenJournal();
    ASSERT_NE(journal, ws::Window::None);

    const ws::Window objects = OpenRegister(journal, jt::ids::Objects, lt::kObjectsTemplateId);
    ASSERT_NE(objects, ws::Window::None);
    EXPECT_EQ(windows.TextUtf8(objects), "Объекты");
    // A field typed wrong is said, and nothing is stored.
    struct Bad {
        int field;
        const char* typed;
        std::string said;
    };
    const Bad bad[] = {
        {lt::ids::NormMean, "много", NormInvalidText()},
        {lt::ids::NormCoefficient, "8", NormInvalidText()},  // a coefficient without a mean
        {lt::ids::NormMean, "150", NormInvalidText()},       // above what the journal stores
        {lt::ids::VoltageClass, "-10", VoltageClassInvalidText()},
        {lt::ids::VoltageClass, "0", VoltageClassInvalidText()},
        {lt::ids::VoltageClass, "1500", VoltageClassInvalidText()},
        {lt::ids::Name, "   ", "Недопустимое значение"},
    };
    for (const Bad& b : bad) {
        Fill(objects, {{lt::ids::Name, "Т-1"}, {lt::ids::NormMean, ""}, {lt::ids::NormCoefficient, ""},
                       {lt::ids::VoltageClass, ""}});
        Fill(objects, {{b.field, b.typed}});
        EXPECT_TRUE(windows.ClickIn(objects, lt::ids::Save));
        EXPECT_EQ(Said(objects), b.said) << b.typed;
        EXPECT_TRUE(Rows(objects).empty()) << b.typed;
    }
    Fill(objects, {{lt::ids::Name, " Т-1 ПС Северная "}, {lt::ids::Kind, "трансформатор"}, {lt::ids::VoltageClass, "110"},
                   {lt::ids::NormMean, "50"}, {lt::ids::NormCoefficient, "8"}});
    EXPECT_TRUE(windows.ClickIn(objects, lt::ids::Save));
    EXPECT_EQ(Said(objects), "Сохранено: «Т-1 ПС Северная».");
    EXPECT_EQ(Rows(objects), (std::vector<std::vector<std::string>>{
                                 {"Т-1 ПС Северная", "трансформатор", "", "", "110,0", "50,00; ≤ 8 %", ""}}));
    EXPECT_TRUE(windows.ClickIn(objects, lt::ids::New));
    Fill(objects, {{lt::ids::Name, "Т-1 ПС Северная"}});
    EXPECT_TRUE(windows.ClickIn(objects, lt::ids::Save));
    EXPECT_EQ(Said(objects), "Это название уже занято");
    Fill(objects, {{lt::ids::Name, "Т-2"}, {lt::ids::NormMean, "60"}});
    EXPECT_TRUE(windows.ClickIn(objects, lt::ids::Save));
    EXPECT_EQ(Rows(objects).size(), 2u);

    // A method takes the parameters the main window's panel shows.
    const ws::Window methods = OpenRegister(journal, jt::ids::Methods, lt::kMethodsTemplateId);
    ASSERT_NE(methods, ws::Window::None);
    Fill(methods, {{lt::ids::Name, "Пробой, 6 измерений"}, {lt::ids::ValidityCoefficient, "20"}});
    EXPECT_TRUE(windows.ClickIn(methods, lt::ids::Save));
    EXPECT_EQ(Said(methods), texts::kNoParameters);
    EXPECT_TRUE(windows.ClickIn(methods, lt::ids::TakePanel));
    EXPECT_EQ(windows.TextUtf8(windows.ControlIn(methods, lt::ids::Parameters)),
              ParametersText(dialog.PendingParameters()));
    Fill(methods, {{lt::ids::ValidityRange, "150"}});  // a limit above what the journal stores
    EXPECT_TRUE(windows.ClickIn(methods, lt::ids::Save));
    EXPECT_EQ(Said(methods), ValidityInvalidText());
    EXPECT_TRUE(Rows(methods).empty());
    Fill(methods, {{lt::ids::ValidityRange, ""}});
    EXPECT_TRUE(windows.ClickIn(methods, lt::ids::Save));
    EXPECT_EQ(Rows(methods), (std::vector<std::vector<std::string>>{
                                 {"Пробой, 6 измерений", ParametersText(dialog.PendingParameters()), "", "коэфф. ≤ 20 %",
                                  ""}}));

    // Both in the journal window's choices, after "none".
    EXPECT_EQ(windows.ComboItemsUtf8(In(journal, jt::ids::ObjectChoice)),
              (std::vector<std::string>{"(нет)", "Т-1 ПС Северная", "Т-2"}));
    EXPECT_EQ(windows.ComboItemsUtf8(In(journal, jt::ids::MethodChoice)),
              (std::vector<std::string>{"(нет)", "Пробой, 6 измерений"}));

    // Test 00040 (mean 55,00 kV) to Т-1 (norm 50 kV), by the operator typed, at 20,5 °C.
    ASSERT_TRUE(windows.TypeIn(journal, jt::ids::Operator, "Иванова А. П."));
    ASSERT_TRUE(windows.SelectListRow(journal, jt::ids::List, RowOfTest(journal, "00040")));
    ASSERT_TRUE(windows.SelectComboIn(journal, jt::ids::ObjectChoice, 1));
    ASSERT_TRUE(windows.SelectComboIn(journal, jt::ids::MethodChoice, 1));
    ASSERT_TRUE(windows.TypeIn(journal, jt::ids::Temperature, "жарко"));
    EXPECT_TRUE(windows.ClickIn(journal, jt::ids::Assign));
    EXPECT_EQ(windows.TextUtf8(In(journal, jt::ids::Status)).rfind("Температура указана неверно: «жарко»", 0), 0u);
    EXPECT_EQ(LabCells(journal, RowOfTest(journal, "00040")), (std::vector<std::string>{"", "", "", "", "", ""}));
    ASSERT_TRUE(windows.TypeIn(journal, jt::ids::Temperature, "20,5"));
    EXPECT_TRUE(windows.ClickIn(journal, jt::ids::Assign));
    EXPECT_EQ(windows.TextUtf8(In(journal, jt::ids::Status)), "Журнал ведётся: " + file.string());
    int row = RowOfTest(journal, "00040");
    EXPECT_EQ(LabCells(journal, row),
              (std::vector<std::string>{"Т-1 ПС Северная", "Пробой, 6 измерений", "Иванова А. П.", "20,5",
                                        "соответствует", "серия достоверна"}));
    const std::size_t verdict = std::size_t(ListColumnOf(LabColumn::Verdict));
    EXPECT_EQ(windows.ListCellColours(In(journal, jt::ids::List), row, 1).at(0).at(verdict), kConformsColour);
    // The controls show what the test was given.
    EXPECT_EQ(windows.TextUtf8(In(journal, jt::ids::ObjectChoice)), "Т-1 ПС Северная");
    EXPECT_EQ(windows.TextUtf8(In(journal, jt::ids::MethodChoice)), "Пробой, 6 измерений");
    EXPECT_EQ(windows.TextUtf8(In(journal, jt::ids::Temperature)), "20,5");

    // In the file, as another program reads it.
    const lab::LabObject t1 = StoredObject("Т-1 ПС Северная");
    ASSERT_NE(t1.id, 0);
    EXPECT_EQ(t1.voltageClassTenthsKv, 1100);
    EXPECT_EQ(t1.norm, (lab::Norm{5000, 8}));
    {
        Journal reader;
        ASSERT_EQ(reader.Open(Location(), kDay).status, JournalStatus::Ok);
        std::vector<JournalEntry> tests;
        ASSERT_EQ(reader.LoadTestsOf(t1.id, tests), JournalStatus::Ok);
        ASSERT_EQ(tests.size(), 1u);
        EXPECT_EQ(tests[0].testNumber, 40);
        EXPECT_EQ(tests[0].lab.method, "Пробой, 6 измерений");
        EXPECT_EQ(tests[0].lab.operatorName, "Иванова А. П.");
        EXPECT_EQ(tests[0].lab.temperatureTenths, 205);
    }

    // Test 00042 (mean 0,00 kV) to the same object: the trend has both, the
    // second one failing the norm, which is drawn as a line.
    ASSERT_TRUE(windows.SelectListRow(journal, jt::ids::List, RowOfTest(journal, "00042")));
    EXPECT_EQ(windows.TextUtf8(In(journal, jt::ids::ObjectChoice)), "(нет)");
    ASSERT_TRUE(windows.SelectComboIn(journal, jt::ids::ObjectChoice, 1));
    ASSERT_TRUE(windows.TypeIn(journal, jt::ids::Temperature, ""));
    EXPECT_TRUE(windows.ClickIn(journal, jt::ids::Assign));
    row = RowOfTest(journal, "00042");
    EXPECT_EQ(LabCells(journal, row),
              (std::vector<std::string>{"Т-1 ПС Северная", "", "Иванова А. П.", "", "не соответствует", ""}));
    EXPECT_EQ(windows.ListCellColours(In(journal, jt::ids::List), row, 1).at(0).at(verdict), kDoesNotConformColour);

    const ws::Window chart = In(journal, jt::ids::TrendChart);
    const ws::Dc chartDc = windows.GetDc(chart);
    const lab::PlotArea area =
        trend_chart::PlotAreaOf(windows.GetClientRect(chart), trend_chart::RoomIn(windows, chartDc, 5000));
    windows.ReleaseDc(chart, chartDc);
    const std::vector<lab::TrendPoint> points = {{kDay, 5500, lab::Conformity::Conforms},
                                                 {kDay + 120, 0, lab::Conformity::DoesNotConform}};
    const lab::TrendLayout layout = lab::LayOutTrend(points, 5000, area);
    ASSERT_EQ(layout.points.size(), 2u);
    EXPECT_EQ(windows.Pixel(chart, layout.points[0].x, layout.points[0].y), kConformsColour);
    EXPECT_EQ(windows.Pixel(chart, layout.points[1].x, layout.points[1].y), kDoesNotConformColour);
    ASSERT_TRUE(layout.normY);
    EXPECT_EQ(windows.Pixel(chart, (area.left + area.right) / 2 + 11, *layout.normY), trend_chart::kNorm);
    EXPECT_EQ(windows.TextUtf8(In(journal, jt::ids::TrendScale)), "испытаний: 2, шкала 0,00–60,00 кВ");

    // A retired object leaves the choices, except for the tests it has.
    ASSERT_TRUE(windows.SelectListRow(objects, lt::ids::List, 0));
    windows.SetCheck(windows.ControlIn(objects, lt::ids::Retired), true);
    EXPECT_TRUE(windows.ClickIn(objects, lt::ids::Save));
    EXPECT_EQ(Rows(objects)[0].back(), "да");
    EXPECT_EQ(windows.ComboItemsUtf8(In(journal, jt::ids::ObjectChoice)),
              (std::vector<std::string>{"(нет)", "Т-1 ПС Северная", "Т-2"}));  // 00042's own
    ASSERT_TRUE(windows.SelectListRow(journal, jt::ids::List, RowOfTest(journal, "00041")));
    EXPECT_EQ(windows.ComboItemsUtf8(In(journal, jt::ids::ObjectChoice)), (std::vector<std::string>{"(нет)", "Т-2"}));
}

// "Применить методику" puts the method's parameters on the main window's
// panel as clicks there would: they go out to the apparatus every second
// until it reports them back; not while a test runs.
TEST_F(LabWindowTest, ApplyingAMethodSendsItsParametersAsTheUsersClicksWould) {
    const auto id = Connect();
    Feed(id, Idle().Setup({0x88, 0x00}));
    Feed(id, Idle().Setup({0x88, 0x00}));
    ASSERT_EQ(dialog.PendingParameters(), (TestParameters{0x88, 0x00}));
    {
        Journal writer;
        ASSERT_EQ(writer.Open(Location(), kDay).status, JournalStatus::Ok);
        lab::LabMethod method;
        method.name = "Пробой 2,0 кВ/с";
        method.parameters = {0x25, 0xD3};  // 6 measurements, 2.0 kV/s, 3 min, 90 kV, delay, n(n-1)
        ASSERT_EQ(writer.SaveMethod(method, kDay), JournalStatus::Ok);
    }
    const ws::Window journal = OpenJournal();
    ASSERT_NE(journal, ws::Window::None);
    EXPECT_TRUE(windows.ClickIn(journal, jt::ids::ApplyMethod));
    EXPECT_EQ(windows.TextUtf8(In(journal, jt::ids::Status)).rfind(texts::kNoMethodChosen, 0), 0u);
    ASSERT_TRUE(windows.SelectComboIn(journal, jt::ids::MethodChoice, 1));
    EXPECT_TRUE(windows.ClickIn(journal, jt::ids::ApplyMethod));
    EXPECT_EQ(windows.TextUtf8(In(journal, jt::ids::Status))
                  .rfind("Параметры методики «Пробой 2,0 кВ/с» установлены на панели главного окна.", 0),
              0u);
    // The apparatus's own bits stay; the panel shows the method's values.
    EXPECT_EQ(dialog.PendingParameters(), (TestParameters{0xAD, 0xD3}));
    EXPECT_TRUE(dialog.parametersDirty);
    EXPECT_TRUE(lab::SameParameters({0x25, 0xD3}, dialog.PendingParameters()));
    EXPECT_TRUE(windows.Checked(ids::Rate2));
    EXPECT_TRUE(windows.Checked(ids::DelayCheck));
    EXPECT_EQ(Text(ids::CountEdit), "6");
    Play(id, Idle().Setup({0x88, 0x00}), kToNextSecondTick + 20);
    EXPECT_EQ(Commands(id).back(), (std::vector<std::uint8_t>{1, 4, 0xAD, 0xD3}));
    Play(id, Idle().Setup({0xAD, 0xD3}), 1000);
    EXPECT_FALSE(dialog.parametersDirty);

    // While a test runs nothing is put on the panel, and the window says so.
    Feed(id, Testing(5, 4).Setup({0x05, 0x05}).Rec(0, Record(5)));
    const TestParameters running = dialog.PendingParameters();
    EXPECT_TRUE(windows.ClickIn(journal, jt::ids::ApplyMethod));
    EXPECT_EQ(windows.TextUtf8(In(journal, jt::ids::Status)).rfind(texts::kMethodNotApplied, 0), 0u);
    EXPECT_EQ(dialog.PendingParameters(), running);
}

// The operator chosen is the run's: the program's journal records it with
// each new test, and the next run starts with it.
TEST_F(LabWindowTest, TheOperatorChosenRecordsNewTestsAndIsKeptForTheNextRun) {
    WriteJournal();
    {
        Journal writer;
        ASSERT_EQ(writer.Open(Location(), kDay).status, JournalStatus::Ok);
        writer.SetApparatus("ZELT-12K", "SN1");
        writer.SetOperator("Петров");
        writer.Note(MakeRecord(43, {4000, 4100}), FirstSeenFrom::Archive, kDay + 180);
        ASSERT_EQ(writer.Flush(kDay + 180).status, JournalStatus::Ok);
    }
    const ws::Window journal = OpenJournal();
    ASSERT_NE(journal, ws::Window::None);
    EXPECT_EQ(windows.ComboItemsUtf8(In(journal, jt::ids::Operator)), (std::vector<std::string>{"Петров"}));
    EXPECT_EQ(windows.TextUtf8(In(journal, jt::ids::Operator)), "");
    ASSERT_TRUE(windows.SelectComboIn(journal, jt::ids::Operator, 0));
    EXPECT_EQ(dialog.journalGlue.results.operatorUtf8, "Петров");
    ASSERT_TRUE(windows.TypeIn(journal, jt::ids::Operator, "Сидорова"));
    EXPECT_EQ(dialog.journalGlue.results.operatorUtf8, "Сидорова");
    // A test the program journals now is Сидорова's (the apparatus as a connection would name it).
    dialog.journalGlue.journal.SetApparatus("ZELT-12K", "SN1");
    dialog.journalGlue.journal.Note(MakeRecord(44, {4500, 4600}), FirstSeenFrom::Archive, kDay + 240);
    ASSERT_EQ(dialog.journalGlue.journal.Flush(kDay + 240).status, JournalStatus::Ok);
    EXPECT_TRUE(windows.CloseDialog(journal));
    {
        Journal reader;
        ASSERT_EQ(reader.Open(Location(), kDay).status, JournalStatus::Ok);
        std::vector<JournalEntry> entries;
        ASSERT_EQ(reader.LoadAll(entries), JournalStatus::Ok);
        for (const JournalEntry& e : entries) {
            const char* want = e.testNumber == 44 ? "Сидорова" : e.testNumber == 43 ? "Петров" : "";
            EXPECT_EQ(e.lab.operatorName, want) << e.testNumber;
        }
        std::string kept;
        ASSERT_EQ(reader.ReadSetting("lab.operator", kept), JournalStatus::Ok);
        EXPECT_EQ(kept, "Сидорова");
    }
    // The next run: the journal window offers it, and new tests get it at once.
    ResultsSession next;
    RestoreKeptResults(dialog.journalGlue.journal, next);
    EXPECT_EQ(next.operatorUtf8, "Сидорова");
    const ws::Window again = OpenJournal();
    EXPECT_EQ(windows.TextUtf8(In(again, jt::ids::Operator)), "Сидорова");
    EXPECT_EQ(windows.ComboItemsUtf8(In(again, jt::ids::Operator)).front(), "Сидорова");  // most recent first
}

}  // namespace
