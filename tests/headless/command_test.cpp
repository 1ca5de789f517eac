// The line commands of zelt-headless against the dialog on the virtual clock.
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "app/control_map.h"
#include "protocol/cp1251.h"
#include "app/headless/command_interpreter.h"
#include "dialog_fixture.h"

namespace {

using headless_test::DialogTest;
using headless_test::Low;

// A command line addressing control `id`.
std::string Line(const char* verb, int id, const char* rest = "") {
    // The number comes from the control map, and `rest` is appended as it stands, so the caller
    // brings its own leading blank: " up" gives a third word, while an empty `rest` ends the line
    // after the number.
    return std::string(verb) + " " + std::to_string(id) + rest;
}

// The interpreter hands each answer to a callback that appends it to `answers`. A test takes them
// out between steps, so an index into the replies counts from the last take, not from the start of
// the test.
class Commands : public DialogTest {
protected:
    // All lines are fed before the single Poll, so a batch behaves like input that arrived
    // together. An empty result means that nothing has been answered so far, as happens behind a
    // pending wait.
    std::vector<std::string> Run(std::initializer_list<std::string> lines) {
        for (const std::string& line : lines) interpreter.Feed(line);
        interpreter.Poll();
        return TakeAnswers();
    }
    std::vector<std::string> TakeAnswers() {
        std::vector<std::string> taken;
        // Swapping with an empty vector hands over the answers and clears the member in one step,
        // so that the next take holds newer answers only.
        taken.swap(answers);
        return taken;
    }
    std::vector<std::string> answers;
    // Declared after `answers`, which its callback writes to, and after `windows` of the base
    // class, so it is destroyed before both.
    headless::CommandInterpreter interpreter{
        windows, [this](const std::string& line) { answers.push_back(line); }};
};

TEST_F(Commands, AnswerEveryCommandWithOneLine) {
    // The range 0 to 5 leaves room for one step up, which is read back as position 1 at the end.
    windows.UpDownSetRange(Item(ids::CountUpDown), 0, 5);
    windows.ComboAddString(Item(ids::TestList), "00042");
    // Ten lines go in. The first three succeed, the blank one gets no answer, the next five fail
    // each in its own way, and the dump comes last, which makes nine replies with the errors at 3
    // to 7.
    const auto replies = Run({Line("click", ids::FormulaCheck), Line("updown", ids::CountUpDown, " up"), "select-test 00042", "",
                              "click 40131", "click x", Line("updown", ids::CountUpDown, " sideways"),
                              "select-test 00043", "frobnicate", "dump"});
    ASSERT_EQ(replies.size(), 9u);  // the blank line is no command
    EXPECT_EQ(replies[0], "ok");
    EXPECT_EQ(replies[1], "ok");
    EXPECT_EQ(replies[2], "ok");
    // rfind with position 0 can match only at the very start, so a result of 0 means that the
    // reply begins with the prefix.
    for (int i = 3; i < 8; ++i) EXPECT_EQ(replies[std::size_t(i)].rfind("error: ", 0), 0u) << replies[std::size_t(i)];
    const auto dump = nlohmann::json::parse(replies[8]);
    EXPECT_EQ(dump["title"], "ZELT-12K");

    // An "ok" alone does not show that anything happened, so the state of the controls is read as
    // well.
    EXPECT_TRUE(windows.Checked(ids::FormulaCheck));
    EXPECT_EQ(windows.UpDownPos(ids::CountUpDown), 1);
    EXPECT_EQ(windows.ComboSelection(ids::TestList), 0);
}

TEST_F(Commands, WaitHoldsLaterCommandsUntilTheTextShows) {
    // The first blank after the number separates, the second belongs to the awaited text " 5:07",
    // and the last word is the limit in seconds. The dump fed behind the wait stays unanswered
    // too.
    EXPECT_TRUE(Run({Line("wait", ids::Countdown, "  5:07 2"), "dump"}).empty());  // the text keeps its blank
    // Half a second of the two allowed has passed, so the next polls test the text and not the
    // time limit.
    windows.AdvanceTime(500);
    windows.SetWindowText(Item(ids::Countdown), "5:07");  // not yet: the blank is missing
    interpreter.Poll();
    EXPECT_TRUE(TakeAnswers().empty());
    windows.SetWindowText(Item(ids::Countdown), " 5:07");
    interpreter.Poll();
    const auto replies = TakeAnswers();
    // One Poll both ends the wait and runs the dump held behind it, and the answers keep the order
    // of the commands.
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0], "ok");
    EXPECT_EQ(replies[1].front(), '{');
    EXPECT_FALSE(interpreter.TimedOut());

    // A text already shown ends the wait at once; Cyrillic texts compare as UTF-8.
    windows.SetWindowText(Item(ids::Countdown), CP1251("Открыта").c_str());
    // With a limit of 0 there is no time to wait, so this passes only if the text is compared
    // before the limit is applied.
    EXPECT_EQ(Run({Line("wait", ids::Countdown, " Открыта 0")}), (std::vector<std::string>{"ok"}));
    // A control that does not exist is reported at once instead of being waited for until the
    // second is over.
    EXPECT_EQ(Run({"wait 4242 x 1"}), (std::vector<std::string>{"error: no control 4242"}));
    EXPECT_EQ(Run({Line("wait", ids::Countdown, " 1.5s")}).at(0).rfind("error: usage", 0), 0u);
}

TEST_F(Commands, AWaitThatTimesOutClosesTheProgramAndDropsTheRest) {
    // 1.5 seconds are 1500 ms on the virtual clock: at 1499 the wait still holds, and the one
    // millisecond added later reaches the limit.
    EXPECT_TRUE(Run({Line("wait", ids::CountEdit, " 6 1.5"), Line("click", ids::Start)}).empty());
    windows.AdvanceTime(1499);
    interpreter.Poll();
    EXPECT_TRUE(TakeAnswers().empty());
    windows.AdvanceTime(1);
    // Emptied just before the deciding Poll, so that the first message recorded is the one the
    // timeout itself sends.
    recorder.messages.clear();
    interpreter.Poll();
    EXPECT_EQ(TakeAnswers(), (std::vector<std::string>{"timeout"}));
    EXPECT_TRUE(interpreter.TimedOut());
    ASSERT_FALSE(recorder.messages.empty());
    EXPECT_EQ(recorder.messages[0].message, ws::msg::Close);
    // The recording dialog does not end the process on WM_CLOSE; the interpreter does.
    EXPECT_TRUE(windows.Ended());
    EXPECT_EQ(windows.ExitCode(), 1u);
    // A click was queued behind the wait. It must be dropped, so no command message with this
    // control number in its low word may have arrived.
    for (const auto& m : recorder.Of(ws::msg::Command)) EXPECT_NE(Low(m.wParam), 40097u);
}

TEST_F(Commands, CloseSendsWmClose) {
    EXPECT_EQ(Run({"close"}), (std::vector<std::string>{"ok"}));
    ASSERT_FALSE(recorder.messages.empty());
    EXPECT_EQ(recorder.messages[0].message, ws::msg::Close);
}

// A line of many megabytes is read in bounded memory and answered with a
// short error, in its place among the commands; the lines around it stand.
TEST_F(Commands, AnOverlongLineIsDroppedWithAShortError) {
    const std::string longest(headless::MaxLineLength, 'x');
    // The three line ends differ on purpose: a plain newline, a carriage return with newline, and
    // the end of input without any. Each of them must still deliver its line.
    std::istringstream input("dump\n" + std::string(10'000'000, 'x') + "\r\n" + longest +
                             "\nclose");
    std::vector<std::string> lines;
    std::string line;
    while (headless::ReadCommandLine(input, line)) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "dump");
    // One byte more than the limit is kept of the ten million. That extra byte is what tells an
    // overlong line from one of exactly the limit, which comes through whole.
    EXPECT_EQ(lines[1].size(), headless::MaxLineLength + 1);
    EXPECT_EQ(lines[2], longest);
    EXPECT_EQ(lines[3], "close");

    for (const std::string& l : lines) interpreter.Feed(l);
    interpreter.Poll();
    const auto replies = TakeAnswers();
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[1], "error: line longer than 4096 bytes");
    // A line of exactly the permitted length gets past the length check and fails only because no
    // command has that name.
    EXPECT_EQ(replies[2].rfind("error: unknown command: xxx", 0), 0u);
    EXPECT_EQ(replies[3], "ok");
}

}  // namespace

namespace {

// save-as answers the next Save As dialog once; the clipboard shows in dump.
TEST_F(Commands, SaveAsAnswersTheNextDialogOnceAndTheClipboardIsInTheDump) {
    // The path contains a blank and still comes back whole below, with the number after "as" as
    // the file type. The other two lines lack a path or a numeric type, and failing they leave the
    // stored answer in place.
    const auto replies = Run({"save-as /tmp/выборка 1.csv as 1", "save-as", "save-as x as one"});
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0], "ok");
    EXPECT_EQ(replies[1].rfind("error: ", 0), 0u);
    EXPECT_EQ(replies[2].rfind("error: ", 0), 0u);

    const ws::SaveFileType types[] = {{"CSV", "*.csv", "csv"}, {"JSON", "*.json", "json"}};
    // The request itself ends in 2, so the type 1 read back can only come from the command.
    const ws::SaveFileRequest request{"t", "", "x.csv", types, 2};
    char path[64];
    int type = -1;
    ASSERT_TRUE(windows.ChooseSaveFile(ws::Window::None, request, path, sizeof path, type));
    EXPECT_STREQ(path, "/tmp/выборка 1.csv");
    EXPECT_EQ(type, 1);
    EXPECT_FALSE(windows.ChooseSaveFile(ws::Window::None, request, path, sizeof path, type));  // used once

    EXPECT_TRUE(windows.SetClipboardTextUtf8(ws::Window::None, "00042\tмасло\r\n"));
    const auto dump = nlohmann::json::parse(Run({"dump"}).at(0));
    EXPECT_EQ(dump["clipboard"], "00042\tмасло\r\n");
}

}  // namespace

// The registers' commands drive the window of the objects (here with a
// procedure that only counts the clicks) and say plainly what is wrong.
TEST(RegisterCommands, DriveTheWindowAndSayWhatIsWrong) {
    headless::HeadlessWindowSystem windows;
    std::vector<std::string> answers;
    headless::CommandInterpreter interpreter{windows, [&](const std::string& line) { answers.push_back(line); }};
    const auto run = [&](const std::string& line) {
        interpreter.Feed(line);
        interpreter.Poll();
        const std::string answer = answers.empty() ? std::string("<none>") : answers.back();
        answers.clear();
        return answer;
    };
    EXPECT_EQ(run("register-click objects 1211"), "error: the objects window is not open");
    EXPECT_EQ(run("journal-colour 1121 007F00"), "error: the journal window is not open");

    int saves = 0;
    // The lambda captures nothing. The counter reaches it through the context pointer, which is
    // the last argument given to CreateModelessDialog.
    const auto procedure = [](void* context, ws::Window, unsigned message, ws::WParam wParam, ws::LParam) {
        // The low word of wParam holds the control number in a command message. Filtering on 1211
        // keeps commands from other controls out of the count.
        if (message == ws::msg::Command && (wParam & 0xFFFF) == 1211) ++*static_cast<int*>(context);
        return ws::False;
    };
    const ws::Window objects =
        windows.CreateModelessDialog(headless::HeadlessWindowSystem::Instance(), 102, ws::Window::None, procedure, &saves);
    ASSERT_NE(objects, ws::Window::None);
    struct Case {
        const char* line;
        const char* answer;  // exactly, or the start of an error
    };
    // The rows run in order on one window. The first three change it, and the refused ones after
    // them must leave the text, the check mark and the count as they are, which is verified after
    // the loop.
    const Case cases[] = {
        {"register-type objects 1202 Т-1 ПС Северная", "ok"},
        {"register-check objects 1209 on", "ok"},
        {"register-click objects 1211", "ok"},
        {"register-select objects 0", "error: no row 0"},  // an empty list
        {"register-check objects 1209 maybe", "error: usage"},
        {"register-type things 1202 x", "error: objects or methods"},
        {"register-type methods 1202 x", "error: the methods window is not open"},
        {"register-click objects 1202", "error: no enabled button 1202"},  // an edit
        {"register-type objects x", "error: usage"},
    };
    for (const Case& c : cases) {
        const std::string answer = run(c.line);
        EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << c.line << " -> " << answer;
    }
    EXPECT_EQ(windows.TextUtf8(windows.ControlIn(objects, 1202)), "Т-1 ПС Северная");
    EXPECT_TRUE(windows.IsChecked(windows.ControlIn(objects, 1209)));
    // The table clicks 1211 once, so a count of one shows that the click was delivered exactly
    // once.
    EXPECT_EQ(saves, 1);
    const auto dump = nlohmann::json::parse(run("dump-register objects"));
    EXPECT_EQ(dump["title"], "Объекты");
}
