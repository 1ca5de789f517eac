/*
 * Turns text lines into actions on the headless windows and passes the answers to an output
 * callback. Feed queues the lines; Poll takes them off in order and gives them to Run, which
 * splits off the first word and leaves journal and register commands to their own methods. A
 * command that has to wait stores its condition in the wait member instead of answering, and later
 * calls of Poll test it through CheckWait before another line runs. The caller therefore keeps
 * calling Poll while the window system's clock moves on. After a timeout the queue is emptied and
 * later lines stay unrun.
 */
#include "app/headless/command_interpreter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "app/control_map.h"
#include "app/journal_template.h"
#include "app/lab_templates.h"
#include "journal/journal.h"
#include "protocol/window_texts.h"

namespace headless {

namespace {

// The journal command compares this text byte for byte with the system menu's items, so it has to
// change together with the menu's own caption.
constexpr const char* kJournalMenuItem = "Журнал испытаний…";

// Accepts a decimal number that fills the whole text: from_chars skips no blanks, and stopping
// before the end counts as failure. "1002" gives 1002, while "12x", " 12", "-1", "65536" and an
// empty text give nothing. The upper limit is the largest id that fits the 16-bit word of a
// command message.
std::optional<int> ParseId(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 0xFFFF)
        return std::nullopt;
    return value;
}

std::optional<double> ParseSeconds(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // strtod needs a terminating NUL, which a view into the middle of a command line does not
    // have, hence the copy.
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // The whole text has to be consumed, so "3s" fails. The finite test turns away "inf", "nan"
    // and overflowing input such as "1e999".
    if (end != copy.c_str() + copy.size() || !std::isfinite(value) || value < 0) return std::nullopt;
    return value;
}

// Splits off the first blank-separated word.
std::string_view NextWord(std::string_view& rest) {
    const std::size_t blank = rest.find(' ');
    const std::string_view word = rest.substr(0, blank);
    // Exactly one blank is removed, so further blanks stay at the front of the rest: "a  b" gives
    // the word "a" and the rest " b". Commands that take free text rely on this to keep leading
    // blanks.
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    return word;
}

}  // namespace

bool ReadCommandLine(std::istream& in, std::string& line) {
    line.clear();
    // Reading from the buffer bypasses the stream's own state handling, so the end-of-file bit is
    // set by hand below for callers that test the stream.
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr) return false;
    bool any = false;
    for (;;) {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            // A last line without an LF is still delivered. Input that ends right after an LF
            // gives false, and an empty line in the middle gives true with an empty text.
            return any;
        }
        if (c == '\n') return true;
        any = true;
        // The text may grow to 4097 bytes, one more than the limit. That extra byte is how Run
        // tells an overlong line from one of exactly 4096 bytes.
        if (line.size() <= MaxLineLength) line.push_back(char(c));
    }
}

// Only a reference to the window system is kept, so it has to outlive the interpreter.
CommandInterpreter::CommandInterpreter(HeadlessWindowSystem& windows, Output output)
    : windows(windows), output(std::move(output)) {}

void CommandInterpreter::Feed(std::string line) {
    // The CR is removed only from a line within the limit. Taking it from a cut line of 4097 bytes
    // would leave 4096, and Run would then execute a truncated command instead of refusing it.
    if (!line.empty() && line.size() <= MaxLineLength && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) return;
    pending.push_back(std::move(line));
}

void CommandInterpreter::Poll() {
    while (true) {
        // CheckWait returns true on success, failure and timeout alike. After the first two the
        // loop goes on with the next queued line in the same call.
        if (wait && !CheckWait()) return;
        // timedOut is never cleared here, so lines fed after a timeout remain in the queue unrun.
        if (pending.empty() || timedOut) return;
        const std::string line = std::move(pending.front());
        pending.pop_front();
        Run(line);
    }
}

// Tests the condition before the deadline, so a text that appears just as the time runs out still
// counts. With 0 seconds the condition gets one test, at the next Poll. The wait is cleared before
// the answer goes out, so Waiting() is already false inside the output callback.
bool CommandInterpreter::CheckWait() {
    if (wait->labSince) {
        const ws::Window journal = windows.ModelessDialog(journal_template::kTemplateId);
        const ws::Window list = windows.ControlIn(journal, journal_template::ids::List);
        const auto rows = journal != ws::Window::None ? windows.ListRows(list, 0, 1)
                                                      : std::vector<std::vector<std::string>>{};
        // A closed journal, an empty list and a row without columns are all treated as still
        // loading, so these cases end through the deadline rather than with an answer of their
        // own.
        const std::string first = !rows.empty() && !rows[0].empty() ? rows[0][0] : texts::kLabWideLoading;
        if (first != texts::kLabWideLoading) {
            const std::uint64_t since = *wait->labSince;
            wait.reset();
            // The failure row is recognised by the fixed words before the format's "%s", because
            // the text filled in at that place varies.
            const std::string_view format = texts::kLabUnreachableFormat;
            if (first.rfind(format.substr(0, format.find("%s")), 0) == 0) output("error: " + first);
            else
                output("{\"painted_ms\": " + std::to_string(windows.Now() - since) +
                       ", \"rows\": " + std::to_string(windows.ListItemCount(list)) + "}");
            return true;
        }
    } else if (windows.TextUtf8(wait->controlId) == wait->text) {
        wait.reset();
        output("ok");
        return true;
    }
    // The wait stays pending here and Poll returns, leaving the queued lines untouched until a
    // later call.
    if (windows.Now() < wait->deadline) return false;
    wait.reset();
    // The flag is set and the queue emptied before Close, whose handlers run program code; nothing
    // queued can run after the timeout.
    timedOut = true;
    pending.clear();
    output("timeout");
    windows.Close();
    if (!windows.Ended()) windows.EndProcess(1);  // the program did not end on WM_CLOSE
    return true;
}

// Runs a single command. Nearly all branches answer before they return; wait and journal-lab-time
// store a Wait instead, and CheckWait answers for them later.
void CommandInterpreter::Run(const std::string& line) {
    if (line.size() > MaxLineLength)
        return output("error: line longer than " + std::to_string(MaxLineLength) + " bytes");
    std::string_view rest(line);
    const std::string_view command = NextWord(rest);

    if (command == "dump" && rest.empty()) {
        output(windows.DumpJson());
        return;
    }
    if (command == "close" && rest.empty()) {
        // The answer goes out first because closing may end the program.
        output("ok");
        windows.Close();
        return;
    }
    if (command == "click") {
        const auto id = ParseId(rest);
        if (!id) return output("error: usage: click ID");
        return output(windows.Click(*id) ? "ok" : "error: control " + std::string(rest) +
                                                      " is not a button that can be clicked");
    }
    if (command == "updown") {
        const auto id = ParseId(NextWord(rest));
        if (!id || (rest != "up" && rest != "down")) return output("error: usage: updown ID up|down");
        return output(windows.UpDownClick(*id, rest == "up")
                          ? "ok"
                          : "error: control " + std::to_string(*id) + " is not a visible up-down control");
    }
    if (command == "select-test") {
        if (rest.empty()) return output("error: usage: select-test NUMBER");
        return output(windows.SelectListEntry(ids::TestList, std::string(rest))
                          ? "ok"
                          : "error: the test list has no entry " + std::string(rest));
    }
    if (command == "wait") {
        const auto id = ParseId(NextWord(rest));
        // The seconds are whatever follows the last blank, and all before it is the text. "wait 7
        // 2", with two blanks, waits for an empty text for 2 seconds; "wait 7 2" has no blank left
        // after the id and is a usage error.
        const std::size_t lastBlank = rest.rfind(' ');
        const auto seconds =
            lastBlank == std::string_view::npos ? std::nullopt : ParseSeconds(rest.substr(lastBlank + 1));
        if (!id || !seconds) return output("error: usage: wait ID TEXT SECONDS");
        // Checked at once, so a mistyped id is reported now instead of running into the timeout.
        if (windows.Control(*id) == ws::Window::None)
            return output("error: no control " + std::to_string(*id));
        // The cap keeps the conversion to a 64-bit integer in range for huge inputs such as 1e300.
        // Normal values pass unchanged: 0.25 seconds become 250 ms.
        const double ms = std::min(*seconds * 1000.0, 1e12);
        wait = Wait{*id, std::string(rest.substr(0, lastBlank)), windows.Now() + std::uint64_t(ms), std::nullopt};
        return;  // answered by CheckWait
    }
    if (command == "system-menu") {
        const auto id = ParseId(rest);
        if (!id) return output("error: usage: system-menu ID");
        return output(windows.ChooseSystemMenuItem(windows.Dialog(), unsigned(*id))
                          ? "ok"
                          : "error: the system menu has no item " + std::string(rest));
    }
    if (command == "save-as") {
        // The answer of the next Save As dialog: a path, and optionally "as TYPE".
        std::string_view path = rest;
        int type = 0;
        // The last " as " separates the type, so "a as b as 2" means the path "a as b" and type 2.
        // What follows it has to be a number.
        if (const std::size_t at = rest.rfind(" as "); at != std::string_view::npos) {
            const auto parsed = ParseId(rest.substr(at + 4));
            if (!parsed) return output("error: usage: save-as PATH [as TYPE]");
            path = rest.substr(0, at);
            type = *parsed;
        }
        if (path.empty()) return output("error: usage: save-as PATH [as TYPE]");
        windows.AnswerSaveAs(HeadlessWindowSystem::SaveAnswer{std::string(path), type});
        return output("ok");
    }
    // rfind with position 0 is a starts-with test, so unknown names that begin with "journal" or
    // "register-" are reported by the methods called here.
    if (command.rfind("journal", 0) == 0 || command == "dump-journal") return RunJournal(command, rest);
    if (command.rfind("register-", 0) == 0 || command == "dump-register") return RunRegister(command, rest);
    output("error: unknown command: " + line);
}

// The journal window's commands (see the header).
void CommandInterpreter::RunJournal(std::string_view command, std::string_view rest) {
    namespace jt = journal_template;
    const ws::Window main = windows.Dialog();
    // Handled before the lookup of the open window below, since this is the command that opens it.
    if (command == "journal" && rest.empty()) {
        for (const auto& [id, text] : windows.SystemMenuItems(main))
            if (text == kJournalMenuItem)
                return output(windows.ChooseSystemMenuItem(main, id) &&
                                      windows.ModelessDialog(jt::kTemplateId) != ws::Window::None
                                  ? "ok"
                                  : "error: the journal window did not open");
        return output("error: the system menu has no item " + std::string(kJournalMenuItem));
    }
    const ws::Window journal = windows.ModelessDialog(jt::kTemplateId);
    if (journal == ws::Window::None) return output("error: the journal window is not open");
    const ws::Window list = windows.ControlIn(journal, jt::ids::List);
    // The row whose first column shows `number`, or -1.
    const auto rowOf = [&](std::string_view number) {
        const int count = windows.ListItemCount(list);
        // The list is read afresh for each lookup, because sorting and filtering change the rows.
        // Numbers are compared as text, so "42" does not find "00042".
        const auto rows = windows.ListRows(list, 0, count);
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (!rows[i].empty() && rows[i][0] == number) return int(i);
        return -1;
    };
    if (command == "dump-journal" && rest.empty()) return output(windows.DumpDialogJson(journal));
    if (command == "journal-lab-time") {
        const auto seconds = ParseSeconds(rest);
        if (!seconds) return output("error: usage: journal-lab-time SECONDS");
        const ws::Window box = windows.ControlIn(journal, jt::ids::LabWide);
        // The switch is a toggle: a click while it is on would turn it off, and there would be no
        // loading to time.
        if (!windows.Enabled(box) || windows.IsChecked(box))
            return output("error: the lab-wide switch is off limits (no lab database) or on already");
        // Taken before the click, so that work done inside the click handler counts towards
        // painted_ms.
        const std::uint64_t since = windows.Now();
        if (!windows.ClickIn(journal, jt::ids::LabWide)) return output("error: the lab-wide switch took no click");
        // The control id and text are placeholders; a set labSince makes CheckWait look at the
        // list instead.
        wait = Wait{0, {}, since + std::uint64_t(std::min(*seconds * 1000.0, 1e12)), since};
        return;  // answered by CheckWait
    }
    if (command == "journal-close" && rest.empty())
        return output(windows.CloseDialog(journal) ? "ok" : "error: the journal window did not close");
    if (command == "journal-search")
        return output(windows.TypeIn(journal, jt::ids::Search, std::string(rest)) ? "ok"
                                                                                 : "error: no search edit");
    if (command == "journal-norm")
        return output(windows.TypeIn(journal, jt::ids::Norm, std::string(rest)) ? "ok" : "error: no norm edit");
    if (command == "journal-click") {
        const auto id = ParseId(rest);
        if (!id) return output("error: usage: journal-click ID");
        return output(windows.ClickIn(journal, *id) ? "ok" : "error: no enabled button " + std::string(rest));
    }
    if (command == "journal-sort") {
        const auto column = ParseId(rest);
        if (!column) return output("error: usage: journal-sort COLUMN");
        return output(windows.ClickListColumn(journal, jt::ids::List, *column) ? "ok" : "error: no column " + std::string(rest));
    }
    if (command == "journal-select") {
        if (rest == "-")
            return output(windows.SelectListRow(journal, jt::ids::List, -1) ? "ok" : "error: the selection stays");
        const int row = rowOf(rest);
        if (row < 0) return output("error: the journal list shows no test " + std::string(rest));
        return output(windows.SelectListRow(journal, jt::ids::List, row) ? "ok" : "error: the row cannot be selected");
    }
    if (command == "journal-edit") {
        const std::string_view number = NextWord(rest);
        const std::string_view field = NextWord(rest);
        if (number.empty() || (field != "sample" && field != "note"))
            return output("error: usage: journal-edit NUMBER sample|note TEXT");
        const int row = rowOf(number);
        if (row < 0) return output("error: the journal list shows no test " + std::string(number));
        const int edit = field == "sample" ? jt::ids::Sample : jt::ids::Note;
        // The order matters: the row is selected first, so that the typed text belongs to that
        // test, and Save comes last. The first step that fails stops the others.
        if (!windows.SelectListRow(journal, jt::ids::List, row) ||
            !windows.TypeIn(journal, edit, std::string(rest)) || !windows.ClickIn(journal, jt::ids::Save))
            return output("error: the test cannot be edited");
        // An accepted Save click does not yet mean success, so the answer is taken from the status
        // line that it leaves.
        const std::string status = windows.TextUtf8(windows.ControlIn(journal, jt::ids::Status));
        // The journal's state line, with no failure before it.
        const std::string working = std::string(JournalStatusText(JournalStatus::Ok)) + ": ";
        return output(status.rfind(working, 0) == 0 ? "ok" : "error: " + status);
    }
    if (command == "journal-type") {
        const auto id = ParseId(NextWord(rest));
        if (!id) return output("error: usage: journal-type ID [TEXT]");
        return output(windows.TypeIn(journal, *id, std::string(rest)) ? "ok" : "error: no edit " + std::to_string(*id));
    }
    if (command == "journal-choose") {
        const auto id = ParseId(NextWord(rest));
        if (!id) return output("error: usage: journal-choose ID TEXT");
        const auto items = windows.ComboItemsUtf8(windows.ControlIn(journal, *id));
        // The entry has to match completely and in the same case. A control that is not a combo
        // box yields no items and ends in the same error.
        const auto it = std::find(items.begin(), items.end(), rest);
        if (it == items.end()) return output("error: combo box " + std::to_string(*id) + " has no entry " + std::string(rest));
        return output(windows.SelectComboIn(journal, *id, int(it - items.begin())) ? "ok" : "error: the entry cannot be chosen");
    }
    if (command == "journal-colour") {
        const auto id = ParseId(NextWord(rest));
        const std::string hex(rest);
        if (!id || hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return output("error: usage: journal-colour ID RRGGBB");
        // stoul cannot throw here, since the text was checked to be exactly six hexadecimal
        // digits.
        const unsigned long rgb = std::stoul(hex, nullptr, 16);
        // Swaps red and blue, because a Colour holds red in its lowest byte: "FF8000" becomes
        // 0x0080FF.
        const ws::Colour colour = ws::Colour(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
        const ws::Window control = windows.ControlIn(journal, *id);
        const ws::Rect client = windows.GetClientRect(control);
        long long count = 0;
        // Without drawn pixels Pixel returns an empty optional, which equals no colour, so the
        // count stays 0. A missing control has an empty client area and gives 0 too.
        for (int y = 0; y < client.bottom; ++y)
            for (int x = 0; x < client.right; ++x) count += windows.Pixel(control, x, y) == colour;
        return output("{\"count\":" + std::to_string(count) + "}");
    }
    output("error: unknown command: " + std::string(command));
}

// The registers' windows (see the header).
void CommandInterpreter::RunRegister(std::string_view command, std::string_view rest) {
    namespace lt = lab_templates;
    const std::string_view which = NextWord(rest);
    // 0 stands for an unknown name and is turned away on the next line.
    const int templateId = which == "objects" ? lt::kObjectsTemplateId : which == "methods" ? lt::kMethodsTemplateId : 0;
    if (templateId == 0) return output("error: objects or methods, not \"" + std::string(which) + "\"");
    const ws::Window dialog = windows.ModelessDialog(templateId);
    if (dialog == ws::Window::None) return output("error: the " + std::string(which) + " window is not open");
    if (command == "dump-register") return output(windows.DumpDialogJson(dialog));
    if (command == "register-select") {
        const auto row = ParseId(rest);
        if (!row) return output("error: usage: register-select objects|methods ROW");
        return output(windows.SelectListRow(dialog, lt::ids::List, *row) ? "ok" : "error: no row " + std::string(rest));
    }
    // The commands below all begin with an id, so it is parsed once here; register-select has
    // returned by now, as its argument is a row.
    const auto id = ParseId(NextWord(rest));
    if (!id) return output("error: usage: " + std::string(command) + " objects|methods ID ...");
    if (command == "register-type")
        return output(windows.TypeIn(dialog, *id, std::string(rest)) ? "ok" : "error: no edit " + std::to_string(*id));
    if (command == "register-click")
        return output(windows.ClickIn(dialog, *id) ? "ok" : "error: no enabled button " + std::to_string(*id));
    if (command == "register-check") {
        if (rest != "on" && rest != "off") return output("error: usage: register-check objects|methods ID on|off");
        const ws::Window box = windows.ControlIn(dialog, *id);
        if (box == ws::Window::None) return output("error: no check box " + std::to_string(*id));
        // This sets the state directly and sends no message to the window, unlike register-click.
        windows.SetCheck(box, rest == "on");
        return output("ok");
    }
    output("error: unknown command: " + std::string(command));
}

}  // namespace headless
