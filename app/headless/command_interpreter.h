// The line commands of zelt-headless, run against the headless window system
// on the loop's thread.  One command a line; every command gets exactly one
// answer line:
//
//   dump                    the window as one line of JSON
//   click ID                a user's click on button ID               -> ok
//   updown ID up|down       a click on an arrow of up-down ID          -> ok
//   select-test TEXT        choose the test-list (1002) entry TEXT     -> ok
//   wait ID TEXT SECONDS    until control ID shows exactly TEXT (UTF-8) -> ok,
//                           or "timeout" after SECONDS (decimals allowed)
//   close                   WM_CLOSE, as the caption's close button     -> ok
//   system-menu ID          the user's choice of system-menu item ID (decimal:
//                           16 journal, 32 copy the shown test, 48 its
//                           protocol)                                   -> ok
//   save-as PATH [as TYPE]  what the next Save As dialog answers: PATH (UTF-8,
//                           to the end of the line) and file type TYPE
//                           (0 the first); without it the dialog is
//                           cancelled                                   -> ok
//                           The clipboard, the files opened and the error
//                           messages are in `dump` ("clipboard", "opened",
//                           "messages") once there are any.
//
// The journal window (each but `journal` answers "error: ..." while it is
// not open; NUMBER is a test number as the list's first column shows it,
// e.g. 00042):
//   journal                 the main window's system-menu item
//                           "Журнал испытаний…" (opens or raises it)    -> ok
//   dump-journal            the journal window as one line of JSON; `dump`
//                           holds it too, under "journal", while it is open
//   journal-search [TEXT]   types TEXT (may be empty) into the search edit -> ok
//   journal-norm [TEXT]     types TEXT (may be empty) into the norm edit   -> ok
//   journal-click ID        a click on the journal window's button ID      -> ok
//   journal-sort COLUMN     a click on the header of column COLUMN (0..8)  -> ok
//   journal-select NUMBER   selects the row of test NUMBER ("-": none)  -> ok
//   journal-edit NUMBER sample|note TEXT
//                           selects the row, types TEXT (to the end of the
//                           line) into the sample or note edit and clicks
//                           "Сохранить"; ok when the journal took it, else
//                           "error: " and the window's status line
//   journal-close           WM_CLOSE of the journal window              -> ok
//   journal-lab-time SECONDS
//                           a click on the lab-wide switch (on), then until
//                           the list's first row shows a server's row:
//                           {"painted_ms": MS from the click, "rows": N};
//                           "error: " and the row's text when it says the
//                           server failed; "timeout" as `wait` times out
//   journal-type ID [TEXT]  types TEXT into the journal window's edit or
//                           combo box edit ID                           -> ok
//   journal-choose ID TEXT  picks the entry TEXT of combo box ID          -> ok
//   journal-colour ID RRGGBB
//                           how many pixels of that colour control ID of
//                           the journal window shows (its trend chart) -> {"count": N}
// The registers' windows, objects or methods (opened by the journal window's
// buttons 1114 and 1115; "error: ..." while not open):
//   register-type objects|methods ID [TEXT]   types TEXT into edit ID      -> ok
//   register-click objects|methods ID         a click on button ID         -> ok
//   register-check objects|methods ID on|off  checks or clears check box ID  -> ok
//   register-select objects|methods ROW       selects list row ROW (from 0) -> ok
//   dump-register objects|methods             the window as one line of JSON
//
// In `wait`, TEXT is everything between the blank after ID and the last
// blank of the line, so it may hold blanks of its own ("wait 40107  5:07 3"
// waits for " 5:07").  A failed command answers "error: <reason>" and
// changes nothing.  Commands run in order: while a wait is pending, later
// lines wait behind it.  A wait that times out answers "timeout", closes the
// program and marks the run failed (TimedOut); the commands still queued are
// dropped.  A line longer than MaxLineLength bytes answers
// "error: line longer than 4096 bytes".
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "app/headless/headless_window_system.h"

namespace headless {

inline constexpr std::size_t MaxLineLength = 4096;

// Reads one line (without its LF) as std::getline does, but keeps at most
// MaxLineLength + 1 bytes of it: the rest of a longer line is read and
// dropped, so that an endless line costs no memory and still answers.
// False at the end of the input when nothing was read.
bool ReadCommandLine(std::istream& in, std::string& line);

class CommandInterpreter {
public:
    using Output = std::function<void(const std::string& line)>;

    CommandInterpreter(HeadlessWindowSystem& windows, Output output);

    // Queues one input line (a trailing CR is dropped; blank lines are ignored).
    void Feed(std::string line);
    // Runs the queued commands until one has to wait, and checks a pending wait.
    void Poll();

    bool Waiting() const { return wait.has_value(); }
    bool TimedOut() const { return timedOut; }

private:
    struct Wait {
        int controlId;
        std::string text;
        std::uint64_t deadline;
        // Set: the journal window's list, until its first row is a server's row.
        std::optional<std::uint64_t> labSince;
    };

    void Run(const std::string& line);
    void RunJournal(std::string_view command, std::string_view rest);
    bool CheckWait();  // true when the pending wait has ended
    void RunRegister(std::string_view command, std::string_view rest);

    HeadlessWindowSystem& windows;
    Output output;
    std::deque<std::string> pending;
    std::optional<Wait> wait;
    bool timedOut = false;
};

}  // namespace headless
