// zelt-probe: looks at the running program's window from another process, as
// a tester at the screen would, and drives it.  Windows console tool; prints
// UTF-8.
//
//   zelt-probe [--timeout S] dump                     the window as one JSON line
//   zelt-probe [--timeout S] check                    controls against template 100
//   zelt-probe [--timeout S] close                    the caption's close (SC_CLOSE); waits for
//                                                     the exit, fails unless its code is 0
//   zelt-probe [--timeout S] wait ID TEXT SECONDS     until control ID shows TEXT
//   zelt-probe [--timeout S] wait-status PART TEXT SECONDS
//   zelt-probe [--timeout S] click ID                 a real mouse click (SendInput) at the
//                                                     control's centre
//   zelt-probe [--timeout S] updown ID up|down        a click on the upper or lower half
//   zelt-probe [--timeout S] select-test TEXT         choose a test number: the list's selection
//                                                     and the CBN_SELCHANGE it sends its parent
//   zelt-probe [--timeout S] pixel ID X Y             screen colour at a client point, "R,G,B"
//   zelt-probe [--timeout S] digits GLYPHS.bmp SECONDS
//                                                     until the voltage panel's pixels show the
//                                                     voltage text (glyphs from the BMP strip)
//   zelt-probe [--timeout S] wait-tick SECONDS        until the status clock moves on
//   zelt-probe [--timeout S] gui-resources            the program process's USER and GDI object
//                                                     counts (GetGuiResources) as one JSON line
//   zelt-probe [--timeout S] progress ID TARGET SECONDS
//                                                     a stopwatch on progress bar ID: its position
//                                                     read every 10 ms, one line "UNIX-TIME POS"
//                                                     at the start and at each change, until it
//                                                     reaches TARGET
//   zelt-probe [--timeout S] system-menu ID           the user's choice of the system-menu item
//                                                     ID (WM_SYSCOMMAND, decimal), then "ok"
//   zelt-probe [--timeout S] clipboard                the clipboard's Unicode text
//                                                     (CF_UNICODETEXT) as one JSON string, or
//                                                     null when it holds none
//   zelt-probe [--timeout S] journal                  opens the journal window from the main
//                                                     window's system menu with the keyboard
//                                                     (Alt+Space, Up round to its item, Enter)
//   zelt-probe [--timeout S] dump-journal             the journal window as one JSON line
//   zelt-probe [--timeout S] journal-search [TEXT]    types TEXT over the search edit's text
//   zelt-probe [--timeout S] journal-sort COLUMN      a click on the list's header item COLUMN
//   zelt-probe [--timeout S] journal-select NUMBER    a click on the row of test NUMBER ("-": below
//                                                     the rows, which clears the selection)
//   zelt-probe [--timeout S] journal-edit NUMBER sample|note TEXT
//                                                     selects the row, types TEXT over the edit's
//                                                     text, clicks "Сохранить"; ok when the
//                                                     journal took it
//   zelt-probe [--timeout S] journal-close            a click on "Закрыть"; waits until it closed
//   zelt-probe [--timeout S] journal-norm [TEXT]      types TEXT over the norm edit's text
//   zelt-probe [--timeout S] journal-click ID         a click on the journal window's button ID
//   zelt-probe [--timeout S] journal-lab-time SECONDS a click on the lab-wide switch, then until the
//                                                     list's first row holds a server's row and is
//                                                     painted: {"painted_ms", "rows"}
//   zelt-probe [--timeout S] journal-type ID [TEXT]   types TEXT over the text of the journal
//                                                     window's edit or combo box edit ID
//   zelt-probe [--timeout S] journal-choose ID TEXT   a click on combo box ID, Home, Down until it
//                                                     shows TEXT, Enter
//   zelt-probe [--timeout S] journal-colour ID RRGGBB how many screen pixels of that colour the
//                                                     client area of control ID shows, {"count": N}
//   zelt-probe [--timeout S] register-type objects|methods ID [TEXT]
//   zelt-probe [--timeout S] register-click objects|methods ID
//   zelt-probe [--timeout S] register-check objects|methods ID on|off
//   zelt-probe [--timeout S] register-select objects|methods ROW
//   zelt-probe [--timeout S] dump-register objects|methods
//                                                     the same in the window of the objects or of
//                                                     the methods (opened by the journal window's
//                                                     buttons 1114 and 1115): typing, a click, a
//                                                     check box clicked to the state, a row
//                                                     clicked, the window as one JSON line
//   zelt-probe [--timeout S] save-dialog              waits for the Save As dialog over the journal
//                                                     window; one JSON line: its title, file name,
//                                                     file type and the folder it shows
//   zelt-probe [--timeout S] save-cancel              Escape in that dialog; ok when it has closed
//   zelt-probe [--timeout S] message-ok               waits for a message box over the journal
//                                                     window, prints its text as one JSON line
//                                                     (with "more": another box came after it)
//                                                     and presses its OK
//   zelt-probe [--timeout S] save-as [PATH] [as TYPE] in that dialog: chooses file type TYPE (0 the
//                                                     first) in its list, types PATH over the file
//                                                     name (none: keeps the one offered), presses
//                                                     Enter; ok when the dialog has closed
//   zelt-probe [--timeout S] journal-open-time SECONDS
//                                                     a stopwatch: opens the journal window as
//                                                     `journal` does and prints the milliseconds
//                                                     from the Enter to the window shown and to
//                                                     its list's first row painted
//   zelt-probe [--timeout S] journal-hold SECONDS     for SECONDS, sends the journal window
//                                                     WM_NULL every 5 ms and prints how long
//                                                     the longest answer took (the window
//                                                     thread held), as one JSON line
//
// Commands shared with zelt-headless (dump, click, updown, select-test, wait,
// close and the journal window's) answer as it does: the JSON line, or "ok".
// Texts typed are keyboard input of Unicode characters (VK_PACKET), so
// Cyrillic arrives on any locale and keyboard layout.
// --timeout is how long to wait for the window to appear (default 10 s).
// Exit codes: 0 done, 1 the awaited state did not come or a check failed,
// 2 usage error or no window.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <cwctype>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/control_map.h"
#include "app/dialog_template.h"
#include "app/journal_template.h"
#include "app/lab_templates.h"
#include "journal/journal.h"
#include "protocol/window_texts.h"

namespace {

constexpr DWORD kMessageTimeoutMs = 2000;
constexpr int kClockPart = 4;

// ---- Text -------------------------------------------------------------------

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

void PrintLine(const std::string& utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void PrintError(const std::string& utf8) {
    std::fputs("zelt-probe: ", stderr);
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Under Wine a process sees only the windows of its own prefix and display,
// so the message names the ones this probe ran in (unset on Windows).
std::string NoWindowMessage(double waitedSeconds) {
    char text[160];
    std::snprintf(text, sizeof text, "no visible window \"ZELT-12K\" within %g s", waitedSeconds);
    std::string message = text;
    char prefix[512], display[64];
    const DWORD p = GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix);
    if (p > 0 && p < sizeof prefix) {
        const DWORD d = GetEnvironmentVariableA("DISPLAY", display, sizeof display);
        message += std::string(" in the Wine prefix ") + prefix + " on display " +
                   (d > 0 && d < sizeof display ? display : "(none)") +
                   "; the probe sees only the program it shares WINEPREFIX and DISPLAY with"
                   " (the demo's: WINEPREFIX=build/windows/wineprefix)";
    }
    return message;
}

// ---- Messages to the other process ---------------------------------------------

// SendMessage with a bound, so a stuck program cannot hang the probe.
std::optional<LRESULT> Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG,
                             kMessageTimeoutMs, &result))
        return std::nullopt;
    return static_cast<LRESULT>(result);
}

LRESULT SendOr(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT fallback) {
    return Send(window, message, wParam, lParam).value_or(fallback);
}

// WM_GETTEXT is copied across processes by the system; GetWindowText of a
// foreign control would give only its caption.
std::wstring WindowText(HWND window) {
    const LRESULT length = SendOr(window, WM_GETTEXTLENGTH, 0, 0, 0);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT got = SendOr(window, WM_GETTEXT, static_cast<WPARAM>(length + 1),
                               reinterpret_cast<LPARAM>(text.data()), 0);
    text.resize(static_cast<std::size_t>(std::clamp<LRESULT>(got, 0, length)));
    // An icon static's text is its resource ordinal (0xFFFF, then the ID), no
    // text a user sees.
    if (!text.empty() && text[0] == L'\xFFFF') return {};
    return text;
}

std::wstring ClassName(HWND window) {
    wchar_t name[256] = {};
    const int n = GetClassNameW(window, name, 256);
    std::wstring out(name, static_cast<std::size_t>(std::max(n, 0)));
    // A class redirected to a side-by-side assembly reads "version!Name".
    const auto bang = out.rfind(L'!');
    if (bang != std::wstring::npos) out.erase(0, bang + 1);
    return out;
}

bool SameClass(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

// Memory in the program's process for the common-control messages that carry
// a pointer: the system copies only the standard messages (WM_GETTEXT,
// CB_GETLBTEXT, ...) across processes.
class RemoteBuffer {
public:
    RemoteBuffer(HWND window, std::size_t bytes) : bytes_(bytes) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE,
                               pid);
        if (process_ != nullptr)
            address_ = VirtualAllocEx(process_, nullptr, bytes_, MEM_COMMIT | MEM_RESERVE,
                                      PAGE_READWRITE);
    }
    ~RemoteBuffer() {
        if (address_ != nullptr) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
        if (process_ != nullptr) CloseHandle(process_);
    }
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;

    bool Ok() const { return address_ != nullptr; }
    LPARAM Param() const { return reinterpret_cast<LPARAM>(address_); }
    bool Read(void* out, std::size_t bytes) const {
        SIZE_T got = 0;
        return bytes <= bytes_ && ReadProcessMemory(process_, address_, out, bytes, &got) &&
               got == bytes;
    }
    bool Write(const void* data, std::size_t bytes) const {
        SIZE_T put = 0;
        return bytes <= bytes_ && WriteProcessMemory(process_, address_, data, bytes, &put) &&
               put == bytes;
    }

private:
    std::size_t bytes_;
    HANDLE process_ = nullptr;
    void* address_ = nullptr;
};

// Reads a text of `length` units that `message` writes at lParam.  The room
// is generous, since the text may grow between the length query and this.
std::wstring RemoteText(HWND window, UINT message, WPARAM wParam, std::size_t length) {
    const std::size_t bytes = (std::max<std::size_t>(length, 1024) + 1) * sizeof(wchar_t);
    RemoteBuffer remote(window, bytes);
    if (!remote.Ok() || !Send(window, message, wParam, remote.Param())) return {};
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    if (!remote.Read(text.data(), bytes)) return {};
    text.resize(std::min(text.size() - 1, text.find(L'\0')));
    return text;
}

// ---- The program's window ------------------------------------------------------------

// The visible dialog captioned "ZELT-12K"; it is shown only after its
// WM_INITDIALOG has run, so a found window is fully initialised.
HWND FindProgramWindow(double timeoutSeconds) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutSeconds * 1000);
    for (;;) {
        HWND candidate = nullptr;
        // The main window has no owner; a message box of the same caption has.
        while ((candidate = FindWindowExW(nullptr, candidate, L"#32770", L"ZELT-12K")) != nullptr)
            if (IsWindowVisible(candidate) && GetWindow(candidate, GW_OWNER) == nullptr) return candidate;
        if (GetTickCount64() >= deadline) return nullptr;
        Sleep(10);
    }
}

// The dialog's own controls in creation order (the order of the template); the
// status window, created later by the program, is left out.
std::vector<HWND> TemplateControls(HWND dialog) {
    std::vector<HWND> controls;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (SameClass(ClassName(child), STATUSCLASSNAMEW)) continue;
        controls.push_back(child);
    }
    return controls;
}

HWND StatusWindow(HWND dialog) { return FindWindowExW(dialog, nullptr, STATUSCLASSNAMEW, nullptr); }

int ControlId(HWND control) { return GetDlgCtrlID(control) & 0xFFFF; }

bool StyleVisible(HWND control) { return (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0; }

std::vector<std::wstring> StatusTexts(HWND dialog) {
    std::vector<std::wstring> texts;
    HWND status = StatusWindow(dialog);
    if (status == nullptr) return texts;
    const LRESULT parts = SendOr(status, SB_GETPARTS, 0, 0, 0);
    for (LRESULT part = 0; part < parts; ++part) {
        const LRESULT info = SendOr(status, SB_GETTEXTLENGTHW, static_cast<WPARAM>(part), 0, 0);
        texts.push_back(RemoteText(status, SB_GETTEXTW, static_cast<WPARAM>(part), LOWORD(info)));
    }
    return texts;
}

std::vector<std::wstring> ComboItems(HWND combo) {
    std::vector<std::wstring> items;
    const LRESULT count = SendOr(combo, CB_GETCOUNT, 0, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = SendOr(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0, CB_ERR);
        // CB_GETLBTEXT is one of the messages the system copies across
        // processes, so a local buffer serves.
        std::wstring item(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
        const LRESULT got = length < 0 ? CB_ERR
                                       : SendOr(combo, CB_GETLBTEXT, static_cast<WPARAM>(i),
                                                reinterpret_cast<LPARAM>(item.data()), CB_ERR);
        item.resize(static_cast<std::size_t>(std::clamp<LRESULT>(got, 0, std::max<LRESULT>(length, 0))));
        items.push_back(item);
    }
    return items;
}

// The lamp as the screen shows it: samples across the middle of the indicator.
std::string LampColour(HWND indicator) {
    RECT r{};
    if (indicator == nullptr || !GetWindowRect(indicator, &r) || r.right <= r.left) return "unknown";
    HDC screen = GetDC(nullptr);
    int red = 0, grey = 0;
    for (int i = 1; i <= 5; ++i) {
        for (int j = 1; j <= 5; ++j) {
            const int x = r.left + (r.right - r.left) * (2 + i) / 10;  // the middle half
            const int y = r.top + (r.bottom - r.top) * (2 + j) / 10;
            const COLORREF c = GetPixel(screen, x, y);
            if (c == CLR_INVALID) continue;
            const int R = GetRValue(c), G = GetGValue(c), B = GetBValue(c);
            if (R >= 120 && R > G + 50 && R > B + 50) ++red;
            else if (std::max({R, G, B}) - std::min({R, G, B}) < 32) ++grey;
        }
    }
    ReleaseDC(nullptr, screen);
    if (red >= 3) return "red";
    if (grey >= 3) return "grey";
    return "unknown";
}

nlohmann::json Dump(HWND dialog) {
    nlohmann::json controls = nlohmann::json::array();
    for (HWND control : TemplateControls(dialog)) {
        const std::wstring cls = ClassName(control);
        RECT r{};
        GetWindowRect(control, &r);
        nlohmann::json entry = {
            {"id", ControlId(control)},
            {"class", Utf8(cls)},
            {"text", Utf8(WindowText(control))},
            {"visible", StyleVisible(control)},
            {"rect", {r.left, r.top, r.right, r.bottom}},
        };
        if (SameClass(cls, L"Button")) {
            entry["checked"] = SendOr(control, BM_GETCHECK, 0, 0, 0) == BST_CHECKED;
        } else if (SameClass(cls, UPDOWN_CLASSW)) {
            entry["position"] = LOWORD(SendOr(control, UDM_GETPOS, 0, 0, 0));
        } else if (SameClass(cls, PROGRESS_CLASSW)) {
            entry["position"] = SendOr(control, PBM_GETPOS, 0, 0, 0);
        } else if (ControlId(control) == ids::TestList) {
            nlohmann::json items = nlohmann::json::array();
            for (const auto& item : ComboItems(control)) items.push_back(Utf8(item));
            entry["items"] = items;
            entry["selected"] = SendOr(control, CB_GETCURSEL, 0, 0, CB_ERR);
        }
        controls.push_back(entry);
    }
    nlohmann::json status = nlohmann::json::array();
    for (const auto& text : StatusTexts(dialog)) status.push_back(Utf8(text));
    return {
        {"title", Utf8(WindowText(dialog))},
        {"controls", controls},
        {"status", status},
        {"lamp", LampColour(GetDlgItem(dialog, ids::Indicator))},
    };
}

// ---- Commands ----------------------------------------------------------------------------

int CommandDump(HWND dialog) {
    PrintLine(Dump(dialog).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return 0;
}

// Every control of template 100 exists in order, with its ID, class and
// visibility, and every fixed label shows the template's text.
int CommandCheck(HWND dialog) {
    const std::vector<HWND> found = TemplateControls(dialog);
    int faults = 0;
    auto fault = [&faults](const std::string& what) {
        PrintError(what);
        ++faults;
    };
    if (found.size() != dialog_template::kControls.size())
        fault("the window has " + std::to_string(found.size()) + " controls, the template " +
              std::to_string(dialog_template::kControls.size()));
    const std::size_t n = std::min(found.size(), dialog_template::kControls.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto& want = dialog_template::kControls[i];
        HWND control = found[i];
        const std::string where = "control " + std::to_string(i + 1) + " (ID " +
                                  std::to_string(want.id) + "): ";
        if (ControlId(control) != want.id)
            fault(where + "has ID " + std::to_string(ControlId(control)));
        const std::wstring cls = ClassName(control);
        if (!SameClass(cls, Wide(want.className)))
            fault(where + "has class " + Utf8(cls) + ", not " + want.className);
        if (StyleVisible(control) != ((want.style & WS_VISIBLE) != 0))
            fault(where + (StyleVisible(control) ? "is visible" : "is hidden"));
        const bool fixedText = want.iconOrdinal == 0 && want.textUtf8[0] != '\0' &&
                               (SameClass(cls, L"Static") || SameClass(cls, L"Button"));
        if (fixedText && Utf8(WindowText(control)) != want.textUtf8)
            fault(where + "shows \"" + Utf8(WindowText(control)) + "\", not \"" + want.textUtf8 +
                  "\"");
    }
    if (faults != 0) return 1;
    PrintLine("layout ok: " + std::to_string(n) + " controls as template " +
              std::to_string(dialog_template::kTemplateId));
    return 0;
}

int CommandClose(HWND dialog, double timeoutSeconds) {
    DWORD pid = 0;
    GetWindowThreadProcessId(dialog, &pid);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    const DWORD waitMs = static_cast<DWORD>(timeoutSeconds * 1000);
    if (process == nullptr) {
        // Without the process, watch the window go.
        const ULONGLONG deadline = GetTickCount64() + waitMs;
        while (IsWindow(dialog) && GetTickCount64() < deadline) Sleep(20);
        if (IsWindow(dialog)) {
            PrintError("the window is still open");
            return 1;
        }
        PrintLine("ok");
        return 0;
    }
    const DWORD waited = WaitForSingleObject(process, waitMs);
    DWORD exitCode = 0;
    const bool ended = waited == WAIT_OBJECT_0 && GetExitCodeProcess(process, &exitCode);
    CloseHandle(process);
    if (!ended) {
        PrintError("the program did not end");
        return 1;
    }
    if (exitCode != 0) {
        PrintError("the program ended with exit code " + std::to_string(exitCode));
        return 1;
    }
    PrintLine("ok");
    return 0;
}

// Polls `read` until it gives `want`; prints what it last saw on a time-out.
template <typename Read>
int WaitFor(Read read, const std::wstring& want, double seconds) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    std::wstring seen;
    for (;;) {
        seen = read();
        if (seen == want) {
            PrintLine("ok");
            return 0;
        }
        if (GetTickCount64() >= deadline) break;
        Sleep(50);
    }
    PrintError("timeout: shows \"" + Utf8(seen) + "\", not \"" + Utf8(want) + "\"");
    return 1;
}

// A real left click at screen point (x, y), through the input queue.
void ClickAt(HWND dialog, int x, int y) {
    SetForegroundWindow(dialog);
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    INPUT inputs[3] = {};
    for (auto& input : inputs) {
        input.type = INPUT_MOUSE;
        input.mi.dx = MulDiv(x, 65535, std::max(width - 1, 1));
        input.mi.dy = MulDiv(y, 65535, std::max(height - 1, 1));
    }
    inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
    inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
    SendInput(3, inputs, sizeof(INPUT));
    Sleep(100);  // let the program take the click before the probe moves on
}

int CommandClick(HWND dialog, int id, int verticalEighths) {
    HWND control = GetDlgItem(dialog, id);
    RECT r{};
    if (control == nullptr || !GetWindowRect(control, &r)) {
        PrintError("no control " + std::to_string(id));
        return 1;
    }
    ClickAt(dialog, (r.left + r.right) / 2, r.top + (r.bottom - r.top) * verticalEighths / 8);
    PrintLine("ok");
    return 0;
}

// The colour the screen shows at client point (x, y) of control `id`, as
// "R,G,B".
int CommandPixel(HWND dialog, int id, int x, int y) {
    HWND control = GetDlgItem(dialog, id);
    POINT at{x, y};
    if (control == nullptr || !ClientToScreen(control, &at)) {
        PrintError("no control " + std::to_string(id));
        return 1;
    }
    HDC screen = GetDC(nullptr);
    const COLORREF c = GetPixel(screen, at.x, at.y);
    ReleaseDC(nullptr, screen);
    if (c == CLR_INVALID) {
        PrintError("the point is off the screen");
        return 1;
    }
    PrintLine(std::to_string(GetRValue(c)) + "," + std::to_string(GetGValue(c)) + "," +
              std::to_string(GetBValue(c)));
    return 0;
}

// The notification a user's choice in the list produces: the selection, then
// CBN_SELCHANGE to the parent.
int CommandSelectTest(HWND dialog, const std::wstring& text) {
    HWND combo = GetDlgItem(dialog, ids::TestList);
    if (combo == nullptr) {
        PrintError("no test list");
        return 1;
    }
    const std::vector<std::wstring> items = ComboItems(combo);
    const auto it = std::find(items.begin(), items.end(), text);
    if (it == items.end()) {
        PrintError("no test \"" + Utf8(text) + "\" in the list");
        return 1;
    }
    const auto index = static_cast<WPARAM>(it - items.begin());
    if (SendOr(combo, CB_SETCURSEL, index, 0, CB_ERR) != static_cast<LRESULT>(index)) {
        PrintError("the test list did not take the selection");
        return 1;
    }
    if (!Send(dialog, WM_COMMAND, MAKEWPARAM(ids::TestList, CBN_SELCHANGE),
              reinterpret_cast<LPARAM>(combo))) {
        PrintError("the program did not take the notification");
        return 1;
    }
    PrintLine("ok");
    return 0;
}

// ---- The voltage panel -------------------------------------------------------------

// 32-bit pixels 0x00RRGGBB, top row first.
struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> bits;
    std::uint32_t At(int x, int y) const {
        return bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x)];
    }
};

constexpr std::uint32_t kWhite = 0xFFFFFF;

// The bitmap (selected into no DC) as 32-bit top-down rows.
std::optional<Pixels> PixelsOf(HDC dc, HBITMAP bitmap, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    Pixels p{width, height,
             std::vector<std::uint32_t>(static_cast<std::size_t>(width) *
                                        static_cast<std::size_t>(height))};
    if (GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), p.bits.data(), &info,
                  DIB_RGB_COLORS) != height)
        return std::nullopt;
    for (auto& pixel : p.bits) pixel &= 0xFFFFFF;
    return p;
}

// The glyph strip from its BMP file: uncompressed, 1, 4, 8, 24 or 32 bits
// per pixel.  Read here with every size checked against the file, since a
// damaged file must give a message, not a crash.
std::optional<Pixels> LoadGlyphStrip(const std::wstring& path) {
    constexpr std::size_t kMaxFile = 16u << 20;
    std::vector<unsigned char> file;
    if (FILE* f = _wfopen(path.c_str(), L"rb")) {
        unsigned char chunk[65536];
        std::size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0 && file.size() <= kMaxFile)
            file.insert(file.end(), chunk, chunk + got);
        std::fclose(f);
    }
    auto u16 = [&file](std::size_t at) -> std::uint32_t { return file[at] | file[at + 1] << 8; };
    auto u32 = [&](std::size_t at) -> std::uint32_t { return u16(at) | u16(at + 2) << 16; };
    constexpr std::size_t kFileHeader = 14, kInfoHeader = 40;
    if (file.size() > kMaxFile || file.size() < kFileHeader + kInfoHeader || file[0] != 'B' ||
        file[1] != 'M')
        return std::nullopt;
    const std::uint32_t bitsOffset = u32(10), headerSize = u32(14);
    const auto width = static_cast<std::int32_t>(u32(18));
    const auto rawHeight = static_cast<std::int32_t>(u32(22));
    const std::uint32_t bitCount = u16(28), compression = u32(30), coloursUsed = u32(46);
    const bool validBits =
        bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24 || bitCount == 32;
    if (headerSize < kInfoHeader || headerSize > file.size() || u16(26) != 1 || !validBits ||
        compression != BI_RGB || width <= 0 || width > 4096 || rawHeight == 0 ||
        rawHeight < -4096 || rawHeight > 4096)
        return std::nullopt;
    const int height = rawHeight < 0 ? -rawHeight : rawHeight;
    const std::size_t paletteAt = kFileHeader + headerSize;
    const std::size_t paletteSize =
        bitCount > 8 ? 0 : (coloursUsed != 0 ? coloursUsed : 1u << bitCount);
    const std::size_t stride = (static_cast<std::size_t>(width) * bitCount + 31) / 32 * 4;
    if (paletteSize > 256 || paletteAt + 4 * paletteSize > file.size() ||
        bitsOffset > file.size() || stride * static_cast<std::size_t>(height) > file.size() - bitsOffset)
        return std::nullopt;
    Pixels p{width, height,
             std::vector<std::uint32_t>(static_cast<std::size_t>(width) *
                                        static_cast<std::size_t>(height))};
    for (int y = 0; y < height; ++y) {
        // Bottom-up unless the height is negative.
        const std::size_t row =
            bitsOffset + stride * static_cast<std::size_t>(rawHeight < 0 ? y : height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const auto ux = static_cast<std::size_t>(x);
            std::uint32_t colour = 0;
            if (bitCount <= 8) {
                const std::size_t bit = ux * bitCount;
                const unsigned index =
                    (file[row + bit / 8] >> (8 - bitCount - bit % 8)) & ((1u << bitCount) - 1);
                if (index >= paletteSize) return std::nullopt;
                const std::size_t at = paletteAt + 4 * index;
                colour = file[at + 2] << 16 | file[at + 1] << 8 | file[at];
            } else {
                const std::size_t at = row + ux * (bitCount / 8);
                colour = file[at + 2] << 16 | file[at + 1] << 8 | file[at];
            }
            p.bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + ux] = colour;
        }
    }
    return p;
}

// What the screen shows of the control's client area, from its top left.
std::optional<Pixels> CaptureClient(HWND control, int width, int height) {
    POINT origin{0, 0};
    if (!ClientToScreen(control, &origin)) return std::nullopt;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    const bool copied =
        BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY) != FALSE;
    SelectObject(memory, old);
    std::optional<Pixels> pixels;
    if (copied) pixels = PixelsOf(memory, bitmap, width, height);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// The glyph places on the panel and the cells of the strip that the digits,
// the blank and the comma come from.
constexpr int kGlyphLeft = 14, kGlyphStep = 27, kGlyphTop = 5, kGlyphWidth = 24;
constexpr int kGlyphPlaces = 5;
constexpr int kStripCell = 25, kStripBlank = 250, kStripComma = 300;
constexpr int kStripMinWidth = kStripComma + kGlyphWidth;
// A point of the digit area that no glyph covers: the background.
constexpr int kBackgroundX = 7, kBackgroundY = 10;

// The character whose glyph, ORed onto the background, gives exactly the
// pixels of the place at (left, top); '?' when none does.
char ReadGlyphPlace(const Pixels& panel, int left, int top, const Pixels& strip,
                    int glyphHeight, std::uint32_t background) {
    struct Candidate {
        char c;
        int x;
    };
    Candidate candidates[12] = {{' ', kStripBlank}, {',', kStripComma}};
    for (int d = 0; d < 10; ++d) candidates[2 + d] = {static_cast<char>('0' + d), kStripCell * d};
    for (const Candidate& candidate : candidates) {
        bool same = true;
        for (int y = 0; y < glyphHeight && same; ++y)
            for (int x = 0; x < kGlyphWidth && same; ++x) {
                const bool white = strip.At(candidate.x + x, y) == kWhite;
                same = panel.At(left + x, top + y) == (white ? kWhite : background);
            }
        if (same) return candidate.c;
    }
    return '?';
}

// The five characters the panel shows for a voltage text: the text from its
// second character while its integer part has two digits or fewer (the first
// is then a blank), else from its first.
std::wstring PanelTextFor(const std::wstring& voltageText) {
    const std::size_t from = !voltageText.empty() && voltageText[0] == L' ' ? 1 : 0;
    return voltageText.substr(std::min(from, voltageText.size()), kGlyphPlaces);
}

// A voltage text of the hidden edit and when it was read.
struct VoltageReading {
    ULONGLONG at = 0;
    std::wstring text;
};

// Waits until the panel's pixels show a voltage text that the hidden edit
// held shortly before or at the capture, and prints that text, with the
// current and countdown texts read right after it, as JSON.
//
// The program answers a message only between its poll ticks, and a tick
// mostly waits for the next report, so two texts read one after the other
// seldom come from one report while the voltage rises; and the screen may
// trail the program's drawing by a flush of the window system.  So each
// capture is matched against the voltage texts of the last moments, not only
// the one read next to it: a panel that stops following the text still
// fails.  The current and countdown then trail the matched voltage by a few
// reports at most.  The pause between tries varies so that the tries do not
// fall into step with the program's ticks.
int CommandDigits(HWND dialog, const std::wstring& glyphPath, double seconds) {
    const std::optional<Pixels> strip = LoadGlyphStrip(glyphPath);
    if (!strip || strip->width < kStripMinWidth) {
        PrintError("cannot read a glyph strip from " + Utf8(glyphPath));
        return 2;
    }
    HWND panel = GetDlgItem(dialog, ids::VoltagePanel);
    HWND voltage = GetDlgItem(dialog, ids::LiveVoltage);
    RECT client{};
    const int glyphHeight = strip->height;
    const int width = kGlyphLeft + kGlyphStep * (kGlyphPlaces - 1) + kGlyphWidth;
    const int height = kGlyphTop + glyphHeight;
    if (panel == nullptr || voltage == nullptr || !GetClientRect(panel, &client) ||
        client.right < width || client.bottom < height) {
        PrintError("the voltage panel cannot hold five glyphs");
        return 1;
    }
    constexpr ULONGLONG kScreenLagMs = 400;
    constexpr std::size_t kKeptReadings = 64;
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    std::vector<VoltageReading> recent;  // newest last
    std::wstring shown;
    auto print = [&](const std::wstring& text) {
        PrintLine(nlohmann::json{{"panel", Utf8(shown)},
                                 {"voltage", Utf8(text)},
                                 {"current", Utf8(WindowText(GetDlgItem(dialog, ids::LiveCurrent)))},
                                 {"countdown", Utf8(WindowText(GetDlgItem(dialog, ids::Countdown)))}}
                      .dump());
    };
    auto read = [&] {
        if (recent.size() == kKeptReadings) recent.erase(recent.begin());
        recent.push_back({0, WindowText(voltage)});
        recent.back().at = GetTickCount64();
    };
    for (unsigned attempt = 0;; ++attempt) {
        read();
        const ULONGLONG capturedAt = GetTickCount64();
        const std::optional<Pixels> pixels = CaptureClient(panel, width, height);
        read();
        if (pixels) {
            const std::uint32_t background = pixels->At(kBackgroundX, kBackgroundY);
            shown.clear();
            for (int k = 0; k < kGlyphPlaces; ++k)
                shown += static_cast<wchar_t>(ReadGlyphPlace(*pixels, kGlyphLeft + kGlyphStep * k,
                                                             kGlyphTop, *strip, glyphHeight,
                                                             background));
            // The newest reading first: the one the capture most likely shows.
            for (auto r = recent.rbegin(); r != recent.rend(); ++r) {
                if (r->at + kScreenLagMs < capturedAt) break;
                if (shown == PanelTextFor(r->text)) {
                    print(r->text);
                    return 0;
                }
            }
        }
        if (GetTickCount64() >= deadline) {
            print(recent.back().text);
            PrintError("the panel shows \"" + Utf8(shown) + "\", the voltage text is \"" +
                       Utf8(recent.back().text) + "\"");
            return 1;
        }
        Sleep(3 + (attempt * 7) % 19);
    }
}

// Until the clock in the status bar shows another time: just after a
// one-second tick of the program.
int CommandWaitTick(HWND dialog, double seconds) {
    auto clock = [dialog] {
        const auto texts = StatusTexts(dialog);
        return texts.size() > kClockPart ? texts[kClockPart] : std::wstring();
    };
    const std::wstring first = clock();
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    while (GetTickCount64() < deadline) {
        if (clock() != first) {
            PrintLine("ok");
            return 0;
        }
        Sleep(5);
    }
    PrintError("timeout: the clock stands at \"" + Utf8(first) + "\"");
    return 1;
}

// ---- GUI objects of the program's process ----------------------------------------

// GetGuiResources answers 0 both for "none" and for a failure; a process with
// a window always holds USER objects, so 0 with an error set is a failure.
// Wine does not implement it (ERROR_CALL_NOT_IMPLEMENTED); there the counts
// come from what the process itself holds: its windows, and the used entries
// of its GDI handle table.
std::optional<DWORD> GuiResources(HANDLE process, DWORD which) {
    SetLastError(ERROR_SUCCESS);
    const DWORD count = GetGuiResources(process, which);
    if (count == 0 && GetLastError() != ERROR_SUCCESS) return std::nullopt;
    return count;
}

struct ProcessWindowCount {
    DWORD pid;
    DWORD n = 0;
};

BOOL CALLBACK CountChildWindow(HWND, LPARAM param) {
    ++reinterpret_cast<ProcessWindowCount*>(param)->n;
    return TRUE;
}

// A window of the process, with all its descendants.
BOOL CALLBACK CountProcessWindow(HWND window, LPARAM param) {
    auto* count = reinterpret_cast<ProcessWindowCount*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != count->pid) return TRUE;
    ++count->n;
    EnumChildWindows(window, CountChildWindow, param);
    return TRUE;
}

// Every window of the process: top-level ones (hidden too), message-only
// ones, and all their descendants.
DWORD WindowsOfProcess(DWORD pid) {
    ProcessWindowCount count{pid};
    EnumWindows(CountProcessWindow, reinterpret_cast<LPARAM>(&count));
    HWND message = nullptr;
    while ((message = FindWindowExW(HWND_MESSAGE, message, nullptr, nullptr)) != nullptr)
        CountProcessWindow(message, reinterpret_cast<LPARAM>(&count));
    return count.n;
}

// The GDI handle table a process keeps in its own memory (the PEB's
// GdiSharedHandleTable): 24-byte entries, the object type in the byte at 14,
// 0 in a free entry.
constexpr std::size_t kGdiEntrySize = 24;
constexpr std::size_t kGdiTypeOffset = 14;
constexpr std::size_t kGdiMaxEntries = 0x10000;
constexpr std::size_t kPebGdiTableOffset = sizeof(void*) == 8 ? 0xF8 : 0x94;

std::optional<DWORD> GdiTableEntriesInUse(HANDLE process) {
    struct BasicInformation {
        LONG_PTR exitStatus;
        void* peb;
        ULONG_PTR affinity, basePriority, pid, parentPid;
    } info{};
    using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    ULONG got = 0;
    if (query == nullptr || query(process, 0, &info, sizeof info, &got) != 0 || info.peb == nullptr)
        return std::nullopt;
    void* table = nullptr;
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, static_cast<char*>(info.peb) + kPebGdiTableOffset, &table,
                           sizeof table, &read) ||
        read != sizeof table || table == nullptr)
        return std::nullopt;
    // Read a chunk at a time: a table smaller than the largest one ends at
    // the first chunk that cannot be read.
    constexpr std::size_t kChunkEntries = 4096;
    std::vector<unsigned char> chunk(kChunkEntries * kGdiEntrySize);
    DWORD used = 0;
    for (std::size_t first = 0; first < kGdiMaxEntries; first += kChunkEntries) {
        if (!ReadProcessMemory(process, static_cast<char*>(table) + first * kGdiEntrySize,
                               chunk.data(), chunk.size(), &read) ||
            read != chunk.size()) {
            if (first == 0) return std::nullopt;
            break;
        }
        for (std::size_t i = 0; i < kChunkEntries; ++i)
            if (chunk[i * kGdiEntrySize + kGdiTypeOffset] != 0) ++used;
    }
    return used;
}

// The table's layout is the system's own; before trusting it for another
// process, check on this one that it counts exactly the brushes made and
// deleted here.
bool GdiTableCountsTrue() {
    constexpr int kBrushes = 16;
    HANDLE self = GetCurrentProcess();
    const std::optional<DWORD> before = GdiTableEntriesInUse(self);
    std::vector<HBRUSH> brushes;
    for (int i = 0; i < kBrushes; ++i) brushes.push_back(CreateSolidBrush(RGB(i, 2 * i, 3 * i)));
    const std::optional<DWORD> with = GdiTableEntriesInUse(self);
    for (HBRUSH b : brushes) DeleteObject(b);
    const std::optional<DWORD> after = GdiTableEntriesInUse(self);
    return before && with && after && *with == *before + kBrushes && *after == *before;
}

// Prints {"user": N, "gdi": M, "source": ...}: "GetGuiResources" when the
// system counts, else "windows+gdi-table" (user then counts windows only).
int CommandGuiResources(HWND dialog) {
    DWORD pid = 0;
    GetWindowThreadProcessId(dialog, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (process == nullptr) {
        PrintError("cannot open the program's process " + std::to_string(pid) + " (error " +
                   std::to_string(GetLastError()) + ")");
        return 1;
    }
    const std::optional<DWORD> user = GuiResources(process, GR_USEROBJECTS);
    const std::optional<DWORD> gdi = GuiResources(process, GR_GDIOBJECTS);
    if (user && gdi) {
        CloseHandle(process);
        PrintLine(nlohmann::json{{"user", *user}, {"gdi", *gdi}, {"source", "GetGuiResources"}}.dump());
        return 0;
    }
    BOOL selfWow = FALSE, otherWow = FALSE;
    IsWow64Process(GetCurrentProcess(), &selfWow);
    IsWow64Process(process, &otherWow);
    std::optional<DWORD> table;
    if (selfWow == otherWow && GdiTableCountsTrue()) table = GdiTableEntriesInUse(process);
    CloseHandle(process);
    if (!table) {
        PrintError("GetGuiResources failed (error " + std::to_string(GetLastError()) +
                   ") and the GDI handle table cannot be read");
        return 1;
    }
    PrintLine(nlohmann::json{{"user", WindowsOfProcess(pid)}, {"gdi", *table},
                             {"source", "windows+gdi-table"}}
                  .dump());
    return 0;
}

// ---- Stopwatch on a progress bar ------------------------------------------------

// The system clock in seconds since 1970, as the shell's `date +%s.%N` reads
// it (under Wine both are the host's real-time clock).
double UnixSeconds() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const ULONGLONG ticks = (ULONGLONG(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    constexpr ULONGLONG kEpoch = 116444736000000000ULL;  // 1970-01-01 in 100 ns units
    return double(ticks - kEpoch) / 1e7;
}

// One PBM_GETPOS a read: a message the program answers at once, so that
// watching disturbs the download as little as possible (a dump reads every
// list entry across processes).  Exit 0 when TARGET is reached, 1 when the
// time is up or the bar cannot be read.
int CommandProgress(HWND dialog, int id, int target, double seconds) {
    HWND bar = GetDlgItem(dialog, id);
    if (bar == nullptr) {
        PrintError("no control " + std::to_string(id));
        return 1;
    }
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    long long shown = -1;
    for (;;) {
        const std::optional<LRESULT> position = Send(bar, PBM_GETPOS, 0, 0);
        if (!position) {
            PrintError("the progress bar does not answer");
            return 1;
        }
        if (*position != shown) {
            shown = *position;
            char line[64];
            std::snprintf(line, sizeof line, "%.3f %lld", UnixSeconds(), shown);
            PrintLine(line);
        }
        if (shown >= target) return 0;
        if (GetTickCount64() >= deadline) return 1;
        Sleep(10);
    }
}

// As the menu sends it: posted, so a dialog the item opens does not hold the probe.
int CommandSystemMenu(HWND dialog, int id) {
    if (PostMessageW(dialog, WM_SYSCOMMAND, WPARAM(id), 0) == FALSE) return 1;
    PrintLine("ok");
    return 0;
}

// ---- The journal window ------------------------------------------------------------

constexpr int kJournalRowsDumped = 200;  // as zelt-headless's dump-journal
constexpr int kCellUnits = 512;

double Milliseconds() {
    static const double perMs = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return double(f.QuadPart) / 1000.0;
    }();
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / perMs;
}

// The visible journal window the program's main window owns.
HWND FindJournalWindow(HWND main, double timeoutSeconds) {
    const std::wstring caption = Wide(journal_template::kCaption);
    const double deadline = Milliseconds() + timeoutSeconds * 1000;
    for (;;) {
        HWND candidate = nullptr;
        while ((candidate = FindWindowExW(nullptr, candidate, L"#32770", caption.c_str())) != nullptr)
            if (IsWindowVisible(candidate) && GetWindow(candidate, GW_OWNER) == main) return candidate;
        if (Milliseconds() >= deadline) return nullptr;
        Sleep(1);
    }
}

// Sends the keys, then gives the program `settleMs` to take them.
// Until the program has taken the input sent so far and waits for more: a
// dump sent right after a click could otherwise be answered before the
// click is handled (sent messages come before input).
void Settle(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return;
    WaitForInputIdle(process, 2000);
    CloseHandle(process);
}

void Keys(std::initializer_list<std::pair<WORD, bool>> keys, DWORD settleMs = 50) {
    std::vector<INPUT> inputs;
    for (const auto& [key, down] : keys) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
    Sleep(settleMs);
}

// Types `text` as keyboard input of its UTF-16 units (VK_PACKET, turned into
// WM_CHAR by the program's message loop), so any script arrives whatever the
// keyboard layout and code page.
void TypeText(const std::wstring& text) {
    std::vector<INPUT> inputs;
    for (wchar_t unit : text) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wScan = unit;
        input.ki.dwFlags = KEYEVENTF_UNICODE;
        inputs.push_back(input);
        input.ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    if (!inputs.empty()) SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
    Sleep(100);
}

// Alt+Space opens the main window's system menu as a user would; Up moves from
// its first item round to the last, the journal's; Enter chooses it.  The
// clock of `chosen` is read just before the Enter.
void ChooseJournalMenuItem(HWND main, double* chosen) {
    SetForegroundWindow(main);
    Sleep(100);
    Keys({{VK_MENU, true}, {VK_SPACE, true}, {VK_SPACE, false}, {VK_MENU, false}});
    Sleep(300);  // the menu opens
    // Up from the top wraps to the last item; the journal's item comes
    // before the two the program appends after it (copy, protocol).
    constexpr int kItemsFromTheEnd = 3;
    for (int k = 0; k < kItemsFromTheEnd; ++k) Keys({{VK_UP, true}, {VK_UP, false}});
    if (chosen != nullptr) *chosen = Milliseconds();
    // No pause after the Enter: the stopwatch looks for the window at once.
    Keys({{VK_RETURN, true}, {VK_RETURN, false}}, 0);
}

// The journal list's cells, columns and header through one buffer in the
// program's process: LVITEMW or LVCOLUMNW first, its text behind it.
class JournalList {
public:
    explicit JournalList(HWND list)
        : list_(list), remote_(list, kTextOffset + kCellUnits * sizeof(wchar_t)) {}
    bool Ok() const { return list_ != nullptr && remote_.Ok(); }
    int Count() const { return int(SendOr(list_, LVM_GETITEMCOUNT, 0, 0, 0)); }
    int Selected() const { return int(SendOr(list_, LVM_GETNEXTITEM, WPARAM(-1), MAKELPARAM(LVNI_SELECTED, 0), -1)); }
    HWND Header() const { return reinterpret_cast<HWND>(SendOr(list_, LVM_GETHEADER, 0, 0, 0)); }
    int Columns() const { return int(SendOr(Header(), HDM_GETITEMCOUNT, 0, 0, 0)); }

    std::wstring Cell(int row, int column) {
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = TextAddress();
        item.cchTextMax = kCellUnits;
        return Ask(LVM_GETITEMTEXTW, WPARAM(row), &item, sizeof item);
    }
    std::wstring ColumnTitle(int column) {
        LVCOLUMNW c{};
        c.mask = LVCF_TEXT;
        c.pszText = TextAddress();
        c.cchTextMax = kCellUnits;
        return Ask(LVM_GETCOLUMNW, WPARAM(column), &c, sizeof c);
    }
    // A row's bounds in the list's client area.
    std::optional<RECT> RowRect(int row) {
        RECT r{LVIR_BOUNDS, 0, 0, 0};
        if (!RectOf(list_, LVM_GETITEMRECT, WPARAM(row), r)) return std::nullopt;
        return r;
    }
    // A header item's rectangle on the screen.
    std::optional<RECT> HeaderRect(int column) {
        HWND header = Header();
        RECT r{};
        if (header == nullptr || !RectOf(header, HDM_GETITEMRECT, WPARAM(column), r)) return std::nullopt;
        MapWindowPoints(header, nullptr, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    // The row whose first column shows `number`, or -1.
    int RowOf(const std::wstring& number) {
        const int count = Count();
        for (int row = 0; row < count; ++row)
            if (Cell(row, 0) == number) return row;
        return -1;
    }
    HWND Window() const { return list_; }

private:
    // The request (LVITEMW or LVCOLUMNW) first, the text behind it.
    static constexpr std::size_t kTextOffset = std::max(sizeof(LVITEMW), sizeof(LVCOLUMNW));
    wchar_t* TextAddress() const { return reinterpret_cast<wchar_t*>(remote_.Param() + LPARAM(kTextOffset)); }
    std::wstring Ask(UINT message, WPARAM wParam, const void* request, std::size_t bytes) {
        std::vector<unsigned char> out(kTextOffset + sizeof(wchar_t), 0);  // the text starts empty
        std::memcpy(out.data(), request, bytes);
        if (!remote_.Write(out.data(), out.size()) || !Send(list_, message, wParam, remote_.Param())) return {};
        std::vector<unsigned char> in(kTextOffset + kCellUnits * sizeof(wchar_t));
        if (!remote_.Read(in.data(), in.size())) return {};
        std::vector<wchar_t> text(kCellUnits);
        std::memcpy(text.data(), in.data() + kTextOffset, kCellUnits * sizeof(wchar_t));
        text.back() = L'\0';
        return text.data();
    }
    bool RectOf(HWND window, UINT message, WPARAM wParam, RECT& r) {
        return remote_.Write(&r, sizeof r) && SendOr(window, message, wParam, remote_.Param(), 0) != 0 &&
               remote_.Read(&r, sizeof r);
    }

    HWND list_;
    RemoteBuffer remote_;
};

// The journal window as zelt-headless's dump-journal writes it: title, and per
// control its ID, class, text, visibility, enabled state and rectangle; the
// list with its column titles, row count, selected row and the cells of its
// first rows.
nlohmann::ordered_json DumpJournal(HWND journal) {
    nlohmann::ordered_json controls = nlohmann::ordered_json::array();
    for (HWND control = GetWindow(journal, GW_CHILD); control != nullptr;
         control = GetWindow(control, GW_HWNDNEXT)) {
        const std::wstring cls = ClassName(control);
        RECT r{};
        GetWindowRect(control, &r);
        nlohmann::ordered_json entry = {
            {"id", ControlId(control)},
            {"class", Utf8(cls)},
            {"text", Utf8(WindowText(control))},
            {"visible", StyleVisible(control)},
            {"enabled", IsWindowEnabled(control) != FALSE},
            {"rect", {r.left, r.top, r.right, r.bottom}},
        };
        if (SameClass(cls, WC_LISTVIEWW)) {
            JournalList list(control);
            nlohmann::ordered_json columns = nlohmann::ordered_json::array();
            nlohmann::ordered_json rows = nlohmann::ordered_json::array();
            const int columnCount = list.Columns();
            for (int c = 0; c < columnCount; ++c) columns.push_back(Utf8(list.ColumnTitle(c)));
            const int count = list.Count();
            for (int row = 0; row < std::min(count, kJournalRowsDumped); ++row) {
                nlohmann::ordered_json cells = nlohmann::ordered_json::array();
                for (int c = 0; c < columnCount; ++c) cells.push_back(Utf8(list.Cell(row, c)));
                rows.push_back(std::move(cells));
            }
            entry["columns"] = std::move(columns);
            entry["count"] = count;
            entry["selected"] = list.Selected();
            entry["rows"] = std::move(rows);
        }
        controls.push_back(std::move(entry));
    }
    return nlohmann::ordered_json{{"title", Utf8(WindowText(journal))}, {"controls", std::move(controls)}};
}

int CommandJournal(HWND main, double timeoutSeconds) {
    ChooseJournalMenuItem(main, nullptr);
    if (FindJournalWindow(main, timeoutSeconds) == nullptr) {
        PrintError("the journal window did not open from the system menu");
        return 1;
    }
    PrintLine("ok");
    return 0;
}

int CommandClipboard(HWND dialog) {
    // The program may hold the clipboard for a moment.
    bool open = false;
    for (int attempt = 0; attempt < 50 && !open; ++attempt) {
        open = OpenClipboard(dialog) != FALSE;
        if (!open) Sleep(20);
    }
    if (!open) {
        PrintError("the clipboard cannot be opened");
        return 1;
    }
    nlohmann::json text = nullptr;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT); data != nullptr) {
        if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data)); wide != nullptr) {
            const std::size_t limit = GlobalSize(data) / sizeof(wchar_t);
            text = Utf8(std::wstring(wide, wcsnlen(wide, limit)));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    PrintLine(text.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return 0;
}

// A click at the middle of a screen rectangle.
void ClickRect(HWND window, const RECT& r) { ClickAt(window, (r.left + r.right) / 2, (r.top + r.bottom) / 2); }

// How long the window thread is held while something else drives the window:
// the answer time of WM_NULL, sent every 5 ms.
int CommandJournalHold(HWND journal, double seconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    double longestMs = 0;
    int pings = 0, over100 = 0;
    while (Clock::now() < end) {
        const Clock::time_point sent = Clock::now();
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(journal, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &result)) {
            PrintError("the journal window did not answer WM_NULL within 30 s");
            return 1;
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        longestMs = std::max(longestMs, ms);
        over100 += ms > 100;
        ++pings;
        Sleep(5);
    }
    nlohmann::ordered_json answer;
    answer["longest_ms"] = std::round(longestMs * 10) / 10;
    answer["pings"] = pings;
    answer["over_100_ms"] = over100;
    PrintLine(answer.dump());
    return 0;
}

int CommandJournalSort(HWND journal, int column) {
    JournalList list(GetDlgItem(journal, journal_template::ids::List));
    const std::optional<RECT> r = list.Ok() ? list.HeaderRect(column) : std::nullopt;
    if (!r) {
        PrintError("no column " + std::to_string(column));
        return 1;
    }
    // A click within the double-click time of the previous one on the same
    // item would be a double click, which the header takes as no click.
    Sleep(GetDoubleClickTime());
    ClickRect(journal, *r);
    Settle(journal);
    PrintLine("ok");
    return 0;
}

// Clicks into edit `id`, selects its text with Home and Shift+End and types
// `text` over it (Delete for an empty text).
bool TypeInto(HWND journal, int id, const std::wstring& text) {
    HWND edit = GetDlgItem(journal, id);
    RECT r{};
    if (edit == nullptr || !IsWindowEnabled(edit) || !GetWindowRect(edit, &r)) return false;
    ClickRect(journal, r);
    // A window opened just now may take the focus a moment after the click
    // (the X server's focus comes back later): the keys wait for it, and a
    // click lost meanwhile is made once more.
    const DWORD thread = GetWindowThreadProcessId(edit, nullptr);
    const auto focused = [&] {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(thread, &info) && info.hwndFocus != nullptr &&
               (info.hwndFocus == edit || IsChild(edit, info.hwndFocus));
    };
    for (int attempt = 0; attempt < 2 && !focused(); ++attempt) {
        const double focusDeadline = Milliseconds() + 1500;
        while (!focused() && Milliseconds() < focusDeadline) Sleep(20);
        if (!focused()) ClickRect(journal, r);
    }
    Keys({{VK_HOME, true}, {VK_HOME, false}, {VK_SHIFT, true}, {VK_END, true}, {VK_END, false}, {VK_SHIFT, false}});
    if (text.empty()) Keys({{VK_DELETE, true}, {VK_DELETE, false}});
    else TypeText(text);
    // A busy program takes the characters in its own time.
    const double deadline = Milliseconds() + 3000;
    while (WindowText(edit) != text && Milliseconds() < deadline) Sleep(20);
    Settle(journal);
    return WindowText(edit) == text;
}

// Types `text` into the journal window's edit `id` (the search or the norm).
int CommandJournalType(HWND journal, int id, const std::wstring& text) {
    if (!TypeInto(journal, id, text)) {
        PrintError("the edit " + std::to_string(id) + " shows \"" + Utf8(WindowText(GetDlgItem(journal, id))) +
                   "\", not \"" + Utf8(text) + "\"");
        return 1;
    }
    PrintLine("ok");
    return 0;
}

// Clicks the row of test `number`, scrolled into view first; true when the
// list then has it selected.
bool SelectRow(HWND journal, const std::wstring& number, std::string& error) {
    HWND control = GetDlgItem(journal, journal_template::ids::List);
    JournalList list(control);
    if (number == L"-") {
        // A click below the last row clears the selection.
        RECT client{};
        GetClientRect(control, &client);
        std::optional<RECT> last = list.Count() > 0 ? list.RowRect(list.Count() - 1) : std::nullopt;
        const int y = client.bottom - 8;
        if (last && last->bottom >= y) {
            error = "the list has no room below its rows";
            return false;
        }
        POINT p{20, y};
        ClientToScreen(control, &p);
        ClickAt(journal, p.x, p.y);
        Settle(journal);
        if (list.Selected() != -1) {
            error = "a row is still selected after the click below the rows";
            return false;
        }
        return true;
    }
    const int row = list.Ok() ? list.RowOf(number) : -1;
    if (row < 0) {
        error = "the journal list shows no test " + Utf8(number);
        return false;
    }
    SendOr(control, LVM_ENSUREVISIBLE, WPARAM(row), FALSE, 0);
    std::optional<RECT> r = list.RowRect(row);
    if (r) MapWindowPoints(control, nullptr, reinterpret_cast<POINT*>(&*r), 2);
    if (!r) {
        error = "no rectangle of row " + std::to_string(row);
        return false;
    }
    // Near the row's left end: the first column, inside the list's view.
    ClickAt(journal, r->left + 20, (r->top + r->bottom) / 2);
    Settle(journal);
    if (list.Selected() != row) {
        error = "row " + std::to_string(row) + " is not selected after the click";
        return false;
    }
    return true;
}

int CommandJournalSelect(HWND journal, const std::wstring& number) {
    std::string error;
    if (!SelectRow(journal, number, error)) {
        PrintError(error);
        return 1;
    }
    PrintLine("ok");
    return 0;
}

// Selects the row, types the text into the sample or note edit, clicks
// "Сохранить"; ok when the status line then says the journal is kept.
int CommandJournalEdit(HWND journal, const std::wstring& number, bool sample, const std::wstring& text) {
    namespace ids = journal_template::ids;
    std::string error;
    if (!SelectRow(journal, number, error)) {
        PrintError(error);
        return 1;
    }
    if (!TypeInto(journal, sample ? ids::Sample : ids::Note, text)) {
        PrintError("the edit shows \"" + Utf8(WindowText(GetDlgItem(journal, sample ? ids::Sample : ids::Note))) +
                   "\", not \"" + Utf8(text) + "\"");
        return 1;
    }
    RECT r{};
    HWND save = GetDlgItem(journal, ids::Save);
    if (save == nullptr || !GetWindowRect(save, &r)) {
        PrintError("no save button");
        return 1;
    }
    ClickRect(journal, r);
    Settle(journal);
    const std::wstring status = WindowText(GetDlgItem(journal, ids::Status));
    // The journal's state line, with no failure of the save before it.
    if (status.rfind(Wide(std::string(JournalStatusText(JournalStatus::Ok)) + ": "), 0) != 0) {
        PrintError(Utf8(status));
        return 1;
    }
    PrintLine("ok");
    return 0;
}

int CommandJournalClose(HWND journal, double seconds) {
    RECT r{};
    HWND close = GetDlgItem(journal, journal_template::ids::Close);
    if (close == nullptr || !GetWindowRect(close, &r)) {
        PrintError("no close button");
        return 1;
    }
    ClickRect(journal, r);
    const double deadline = Milliseconds() + seconds * 1000;
    while (IsWindow(journal) && Milliseconds() < deadline) Sleep(10);
    if (IsWindow(journal)) {
        PrintError("the journal window is still open");
        return 1;
    }
    PrintLine("ok");
    return 0;
}

// ---- The Save As dialog over the journal window ------------------------------------

// Control IDs of the common file dialog (dlgs.h): the file type list, the
// file name as a combo box (an extended one in newer layouts) or an edit.
constexpr int kFileTypeCombo = 0x470;   // cmb1
constexpr int kFileNameCombo = 0x47C;   // cmb13
constexpr int kFileNameEdit = 0x480;    // edt1

struct OwnedSearch {
    HWND owner;
    HWND found = nullptr;
    HWND messageBox = nullptr;
};

BOOL CALLBACK FindOwnedDialog(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<OwnedSearch*>(param);
    if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER) != search->owner ||
        !SameClass(ClassName(window), L"#32770"))
        return TRUE;
    if (GetDlgItem(window, kFileTypeCombo) != nullptr) {
        search->found = window;
        return FALSE;
    }
    search->messageBox = window;  // an error box instead, say what it says
    return TRUE;
}

// The file name control: the edit inside the combo box, or the edit.
HWND FileNameEdit(HWND dialog) {
    // Some layouts give cmb13 to an edit of their own.
    if (HWND name = GetDlgItem(dialog, kFileNameCombo); name != nullptr) {
        if (SameClass(ClassName(name), L"Edit")) return name;
        if (SameClass(ClassName(name), WC_COMBOBOXEXW))
            return reinterpret_cast<HWND>(SendOr(name, CBEM_GETEDITCONTROL, 0, 0, 0));
        if (HWND edit = FindWindowExW(name, nullptr, L"Edit", nullptr); edit != nullptr) return edit;
    }
    return GetDlgItem(dialog, kFileNameEdit);
}

// The texts of a message box's static controls, for an error.
std::string MessageBoxText(HWND box) {
    std::wstring text;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        if (SameClass(ClassName(child), L"Static")) text += WindowText(child);
    return Utf8(text);
}

// The Save As dialog the journal window owns, waited for up to `seconds`;
// null, with the reason printed, when none came.
HWND FindSaveDialog(HWND journal, double seconds) {
    const double deadline = Milliseconds() + seconds * 1000;
    for (;;) {
        OwnedSearch search{journal};
        EnumWindows(FindOwnedDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) return search.found;
        if (Milliseconds() >= deadline) {
            PrintError(search.messageBox != nullptr
                           ? "a message instead of Save As: " + MessageBoxText(search.messageBox)
                           : "no Save As dialog over the journal window");
            return nullptr;
        }
        Sleep(20);
    }
}

// Picks entry `text` of combo box `id` with the keyboard, as a user does: a
// click opens it, Home goes to the first entry, Down to the next until the
// combo box shows the text, Enter takes it.
int CommandJournalChoose(HWND journal, int id, const std::wstring& text) {
    HWND combo = GetDlgItem(journal, id);
    RECT r{};
    if (combo == nullptr || !IsWindowEnabled(combo) || !GetWindowRect(combo, &r)) {
        PrintError("no enabled combo box " + std::to_string(id));
        return 1;
    }
    ClickRect(journal, r);
    Keys({{VK_HOME, true}, {VK_HOME, false}});
    const int count = int(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int k = 0; k <= count && WindowText(combo) != text; ++k) Keys({{VK_DOWN, true}, {VK_DOWN, false}});
    Keys({{VK_RETURN, true}, {VK_RETURN, false}});
    Settle(journal);
    if (WindowText(combo) != text) {
        PrintError("combo box " + std::to_string(id) + " shows \"" + Utf8(WindowText(combo)) + "\", not \"" +
                   Utf8(text) + "\"");
        return 1;
    }
    PrintLine("ok");
    return 0;
}

// How many pixels of control `id`'s client area show `rgb` on the screen.
int CommandColour(HWND dialog, int id, std::uint32_t rgb) {
    HWND control = GetDlgItem(dialog, id);
    RECT client{};
    if (control == nullptr || !GetClientRect(control, &client)) {
        PrintError("no control " + std::to_string(id));
        return 1;
    }
    Settle(dialog);
    const std::optional<Pixels> pixels = CaptureClient(control, client.right, client.bottom);
    if (!pixels) {
        PrintError("the screen could not be read");
        return 1;
    }
    long long count = 0;
    for (const std::uint32_t pixel : pixels->bits) count += pixel == rgb;
    PrintLine("{\"count\":" + std::to_string(count) + "}");
    return 0;
}

// The window of the objects or of the methods, owned by the journal window,
// once it is shown and takes input (it may still be opening: up to 5 s).
HWND FindRegisterWindow(HWND journal, const std::wstring& which) {
    const char* caption = which == L"objects"   ? lab_templates::kObjectsCaption
                          : which == L"methods" ? lab_templates::kMethodsCaption
                                                : nullptr;
    if (caption == nullptr) return nullptr;
    const double deadline = Milliseconds() + 5000;
    for (;;) {
        HWND candidate = nullptr;
        while ((candidate = FindWindowExW(nullptr, candidate, L"#32770", Wide(caption).c_str())) != nullptr)
            if (IsWindowVisible(candidate) && GetWindow(candidate, GW_OWNER) == journal) {
                Settle(candidate);
                return candidate;
            }
        if (Milliseconds() >= deadline) return nullptr;
        Sleep(20);
    }
}

int CommandJournalClick(HWND journal, int id);
bool ParseNumber(const std::wstring& text, double& value);

int CommandRegister(HWND journal, const std::wstring& command, const std::vector<std::wstring>& args) {
    HWND dialog = FindRegisterWindow(journal, args[1]);
    if (dialog == nullptr) {
        PrintError("the " + Utf8(args[1]) + " window is not open");
        return 1;
    }
    if (command == L"dump-register") {
        PrintLine(DumpJournal(dialog).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        return 0;
    }
    double number = 0;
    if (args.size() < 3 || !ParseNumber(args[2], number)) {
        PrintError("usage: " + Utf8(command) + " objects|methods ID|ROW ...");
        return 2;
    }
    const int id = int(number);
    if (command == L"register-select") {
        HWND control = GetDlgItem(dialog, lab_templates::ids::List);
        JournalList list(control);
        std::optional<RECT> r = list.Ok() ? list.RowRect(id) : std::nullopt;
        if (r) MapWindowPoints(control, nullptr, reinterpret_cast<POINT*>(&*r), 2);
        if (!r) {
            PrintError("no row " + std::to_string(id));
            return 1;
        }
        ClickAt(dialog, r->left + 20, (r->top + r->bottom) / 2);
        Settle(dialog);
        if (list.Selected() != id) {
            PrintError("row " + std::to_string(id) + " is not selected after the click");
            return 1;
        }
        PrintLine("ok");
        return 0;
    }
    if (command == L"register-type") return CommandJournalType(dialog, id, args.size() > 3 ? args[3] : L"");
    if (command == L"register-check") {
        HWND box = GetDlgItem(dialog, id);
        const bool want = args.size() > 3 && args[3] == L"on";
        if (box != nullptr && (SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED) == want) {
            PrintLine("ok");
            return 0;
        }
    }
    return CommandJournalClick(dialog, id);
}

int CommandJournalClick(HWND journal, int id) {
    HWND button = GetDlgItem(journal, id);
    RECT r{};
    if (button == nullptr || !IsWindowEnabled(button) || !GetWindowRect(button, &r)) {
        PrintError("no enabled button " + std::to_string(id) + " in the journal window");
        return 1;
    }
    ClickRect(journal, r);
    Settle(journal);
    PrintLine("ok");
    return 0;
}

// The folder a file dialog shows.
std::wstring FolderShown(HWND dialog) {
    constexpr std::size_t kFolderUnits = 1024;
    return RemoteText(dialog, CDM_GETFOLDERPATH, kFolderUnits, kFolderUnits);
}

int CommandSaveDialog(HWND journal, double seconds) {
    HWND dialog = FindSaveDialog(journal, seconds);
    if (dialog == nullptr) return 1;
    Settle(dialog);
    HWND type = GetDlgItem(dialog, kFileTypeCombo);
    const LRESULT chosen = SendOr(type, CB_GETCURSEL, 0, 0, CB_ERR);
    const std::vector<std::wstring> types = ComboItems(type);
    nlohmann::ordered_json dump{{"title", Utf8(WindowText(dialog))},
                                {"file", Utf8(WindowText(FileNameEdit(dialog)))},
                                {"type", chosen >= 0 && std::size_t(chosen) < types.size() ? Utf8(types[chosen]) : ""},
                                {"folder", Utf8(FolderShown(dialog))}};
    nlohmann::ordered_json controls = nlohmann::ordered_json::array();
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        controls.push_back({ControlId(child), Utf8(ClassName(child)), Utf8(WindowText(child))});
    dump["controls"] = std::move(controls);  // [id, class, text] of each, for a failure's message
    PrintLine(dump.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    return 0;
}

// A message box over the journal window: its text, then OK pressed; and
// whether another box followed it within a second.
int CommandMessageOk(HWND journal, double seconds) {
    const auto waitForBox = [journal](double limit) -> HWND {
        const double deadline = Milliseconds() + limit * 1000;
        for (;;) {
            OwnedSearch search{journal};
            EnumWindows(FindOwnedDialog, reinterpret_cast<LPARAM>(&search));
            if (search.messageBox != nullptr) return search.messageBox;
            if (Milliseconds() >= deadline) return nullptr;
            Sleep(20);
        }
    };
    HWND box = waitForBox(seconds);
    if (box == nullptr) {
        PrintError("no message box over the journal window");
        return 1;
    }
    Settle(box);
    const std::string text = MessageBoxText(box);
    SendMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    const double deadline = Milliseconds() + seconds * 1000;
    while (IsWindow(box) && Milliseconds() < deadline) Sleep(20);
    if (IsWindow(box)) {
        PrintError("the message box did not close on OK");
        return 1;
    }
    HWND next = waitForBox(1.0);
    nlohmann::ordered_json dump{{"text", text}, {"more", next != nullptr}};
    if (next != nullptr) dump["next"] = MessageBoxText(next);
    PrintLine(dump.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    return 0;
}

// Waits until the dialog has gone, then until the journal window takes input again.
bool SaveDialogClosed(HWND journal, HWND dialog, double seconds) {
    const double deadline = Milliseconds() + seconds * 1000;
    while (IsWindow(dialog) && Milliseconds() < deadline) Sleep(20);
    if (IsWindow(dialog)) return false;
    Settle(journal);
    return true;
}

// Selects the edit's text and types `text` over it; true once it shows it.
bool TypeOver(HWND edit, const std::wstring& text) {
    Keys({{VK_HOME, true}, {VK_HOME, false}, {VK_SHIFT, true}, {VK_END, true}, {VK_END, false}, {VK_SHIFT, false}});
    TypeText(text);
    const double typed = Milliseconds() + 3000;
    while (WindowText(edit) != text && Milliseconds() < typed) Sleep(20);
    return WindowText(edit) == text;
}

int CommandSaveCancel(HWND journal, double seconds) {
    HWND dialog = FindSaveDialog(journal, seconds);
    if (dialog == nullptr) return 1;
    SetForegroundWindow(dialog);
    Keys({{VK_ESCAPE, true}, {VK_ESCAPE, false}});
    if (!SaveDialogClosed(journal, dialog, seconds)) {
        PrintError("the Save As dialog is still open");
        return 1;
    }
    PrintLine("ok");
    return 0;
}

// As a user does it: the type chosen in its drop-down list with the keyboard,
// the name typed into the file name box, Enter.
int CommandSaveAs(HWND journal, const std::optional<std::wstring>& path, std::optional<int> type, double seconds) {
    HWND dialog = FindSaveDialog(journal, seconds);
    if (dialog == nullptr) return 1;
    Settle(dialog);
    RECT r{};
    if (type) {
        HWND combo = GetDlgItem(dialog, kFileTypeCombo);
        if (!GetWindowRect(combo, &r)) {
            PrintError("no file type list");
            return 1;
        }
        ClickRect(dialog, r);  // opens the list
        Sleep(200);
        Keys({{VK_HOME, true}, {VK_HOME, false}});
        for (int k = 0; k < *type; ++k) Keys({{VK_DOWN, true}, {VK_DOWN, false}});
        Keys({{VK_RETURN, true}, {VK_RETURN, false}}, 200);
        Settle(dialog);
        if (SendOr(combo, CB_GETCURSEL, 0, 0, CB_ERR) != *type) {
            PrintError("the file type list did not take type " + std::to_string(*type));
            return 1;
        }
    }
    HWND edit = FileNameEdit(dialog);
    if (edit == nullptr || !GetWindowRect(edit, &r)) {
        PrintError("no file name box");
        return 1;
    }
    ClickRect(dialog, r);
    if (path) {
        // A user types the folder and Enter, which goes there, then the name.
        const std::size_t cut = path->find_last_of(L"\\/");
        const std::wstring folder = cut == std::wstring::npos ? std::wstring() : path->substr(0, cut);
        const std::wstring name = cut == std::wstring::npos ? *path : path->substr(cut + 1);
        if (!folder.empty()) {
            if (!TypeOver(edit, folder)) {
                PrintError("the file name box shows \"" + Utf8(WindowText(edit)) + "\"");
                return 1;
            }
            Keys({{VK_RETURN, true}, {VK_RETURN, false}});
            const double moved = Milliseconds() + seconds * 1000;
            while (!SameClass(FolderShown(dialog), folder) && Milliseconds() < moved) Sleep(20);
            if (!SameClass(FolderShown(dialog), folder)) {
                PrintError("the dialog shows the folder \"" + Utf8(FolderShown(dialog)) + "\", not \"" +
                           Utf8(folder) + "\"");
                return 1;
            }
            Settle(dialog);
        }
        if (!TypeOver(edit, name)) {
            PrintError("the file name box shows \"" + Utf8(WindowText(edit)) + "\"");
            return 1;
        }
    }
    Keys({{VK_RETURN, true}, {VK_RETURN, false}});
    if (!SaveDialogClosed(journal, dialog, seconds)) {
        std::string error;
        OwnedSearch search{dialog};  // an overwrite question or an error over the dialog
        EnumWindows(FindOwnedDialog, reinterpret_cast<LPARAM>(&search));
        PrintError("the Save As dialog is still open" +
                   (search.messageBox != nullptr ? ": " + MessageBoxText(search.messageBox) : std::string()));
        return 1;
    }
    PrintLine("ok");
    return 0;
}

// True when the screen shows text in the list's first row: a dark pixel
// (black text on the list's white) in the first column's cell.  One capture
// of the row, since a GetPixel each would cost more than the painting.
bool FirstRowPainted(JournalList& list) {
    const std::optional<RECT> r = list.RowRect(0);
    if (!r || r->bottom <= r->top || r->right <= r->left) return false;
    const int width = std::min<int>(r->right, r->left + 80), height = r->bottom;
    const std::optional<Pixels> pixels = CaptureClient(list.Window(), width, height);
    if (!pixels) return false;
    for (int y = std::max<int>(r->top, 0); y < height; ++y)
        for (int x = std::max<int>(r->left, 0); x < width; ++x) {
            const std::uint32_t c = pixels->At(x, y);
            if (std::max({c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF}) < 96) return true;
        }
    return false;
}

// A stopwatch on the lab-wide switch: from the click to the list's first row
// holding a row of the server (not the page's "on its way" text) and painted.
int CommandJournalLabTime(HWND journal, double seconds) {
    HWND box = GetDlgItem(journal, journal_template::ids::LabWide);
    RECT r{};
    if (box == nullptr || !IsWindowEnabled(box) || !GetWindowRect(box, &r) ||
        SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED) {
        PrintError("the lab-wide switch is not enabled (no lab database), or on already");
        return 1;
    }
    JournalList list(GetDlgItem(journal, journal_template::ids::List));
    const std::string_view failed = texts::kLabUnreachableFormat;
    const double clicked = Milliseconds();
    ClickRect(journal, r);
    const double deadline = clicked + seconds * 1000;
    for (;;) {
        const std::string first = list.Count() > 0 ? Utf8(list.Cell(0, 0)) : std::string();
        if (first.rfind(failed.substr(0, failed.find("%s")), 0) == 0) {
            PrintError("the lab-wide list says: " + first);
            return 1;
        }
        if (!first.empty() && first != texts::kLabWideLoading && FirstRowPainted(list)) break;
        if (Milliseconds() >= deadline) {
            PrintError("no server row painted within " + std::to_string(seconds) + " s");
            return 1;
        }
        Sleep(1);
    }
    char line[160];
    std::snprintf(line, sizeof line, "{\"painted_ms\": %.1f, \"rows\": %d}", Milliseconds() - clicked, list.Count());
    PrintLine(line);
    return 0;
}

// A stopwatch on opening the journal window: from the Enter on the system
// menu's item to the window shown and to its list's first row painted on the
// screen.  One JSON line: {"shown_ms", "painted_ms", "rows"}.
int CommandJournalOpenTime(HWND main, double seconds) {
    double chosen = 0;
    ChooseJournalMenuItem(main, &chosen);
    HWND journal = FindJournalWindow(main, seconds);
    if (journal == nullptr) {
        PrintError("the journal window did not open from the system menu");
        return 1;
    }
    const double shown = Milliseconds();
    JournalList list(GetDlgItem(journal, journal_template::ids::List));
    const double deadline = shown + seconds * 1000;
    while (!FirstRowPainted(list)) {
        if (Milliseconds() >= deadline) {
            PrintError("the list's first row was not painted within " + std::to_string(seconds) + " s");
            return 1;
        }
        Sleep(1);
    }
    const double painted = Milliseconds();
    char line[160];
    std::snprintf(line, sizeof line, "{\"shown_ms\": %.1f, \"painted_ms\": %.1f, \"rows\": %d}", shown - chosen,
                  painted - chosen, list.Count());
    PrintLine(line);
    return 0;
}

int Usage() {
    PrintError(
        "usage: zelt-probe [--timeout S] dump | check | close | wait ID TEXT SECONDS | "
        "wait-status PART TEXT SECONDS | click ID | updown ID up|down | select-test TEXT | "
        "pixel ID X Y | digits GLYPHS.bmp SECONDS | wait-tick SECONDS | gui-resources | "
        "progress ID TARGET SECONDS | system-menu ID | clipboard | journal | dump-journal | "
        "journal-search [TEXT] | journal-sort COLUMN | journal-select NUMBER | "
        "journal-edit NUMBER sample|note TEXT | journal-close | journal-open-time SECONDS | "
        "journal-norm [TEXT] | journal-click ID | journal-lab-time SECONDS | journal-type ID [TEXT] | journal-choose ID TEXT | "
        "journal-colour ID RRGGBB | register-type|register-click|register-check|register-select|dump-register "
        "objects|methods ... | journal-hold SECONDS | save-dialog | save-as [PATH] [as TYPE] | save-cancel | message-ok");
    return 2;
}

bool ParseNumber(const std::wstring& text, double& value) {
    try {
        std::size_t used = 0;
        value = std::stod(text, &used);
        return used == text.size() && value >= 0;
    } catch (const std::exception&) {
        return false;
    }
}

// save-as [PATH] [as TYPE]
bool SaveAsArguments(const std::vector<std::wstring>& args, std::optional<std::wstring>& path,
                     std::optional<int>& type) {
    std::size_t end = args.size();
    if (end >= 3 && args[end - 2] == L"as") {
        double value = 0;
        if (!ParseNumber(args[end - 1], value)) return false;
        type = int(value);
        end -= 2;
    }
    if (end > 2) return false;
    if (end == 2) path = args[1];
    return true;
}

int Run(std::vector<std::wstring> args) {
    double windowTimeout = 10;
    if (args.size() >= 2 && args[0] == L"--timeout") {
        if (!ParseNumber(args[1], windowTimeout)) return Usage();
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return Usage();
    const std::wstring command = args[0];
    const std::size_t count = args.size() - 1;
    double number = 0, seconds = 0, x = 0, y = 0;
    std::optional<std::wstring> savePath;
    std::optional<int> saveType;

    // Validate before looking for the window.
    const bool valid =
        ((command == L"dump" || command == L"check" || command == L"close" ||
          command == L"gui-resources" || command == L"clipboard") &&
         count == 0) ||
        ((command == L"wait" || command == L"wait-status") && count == 3 &&
         ParseNumber(args[1], number) && ParseNumber(args[3], seconds)) ||
        ((command == L"click" || command == L"system-menu") && count == 1 && ParseNumber(args[1], number)) ||
        (command == L"updown" && count == 2 && ParseNumber(args[1], number) &&
         (args[2] == L"up" || args[2] == L"down")) ||
        (command == L"pixel" && count == 3 && ParseNumber(args[1], number) &&
         ParseNumber(args[2], x) && ParseNumber(args[3], y)) ||
        (command == L"select-test" && count == 1) ||
        (command == L"digits" && count == 2 && ParseNumber(args[2], seconds)) ||
        (command == L"wait-tick" && count == 1 && ParseNumber(args[1], seconds)) ||
        (command == L"progress" && count == 3 && ParseNumber(args[1], number) &&
         ParseNumber(args[2], x) && ParseNumber(args[3], seconds)) ||
        ((command == L"journal" || command == L"dump-journal" || command == L"journal-close") &&
         count == 0) ||
        (command == L"journal-search" && count <= 1) ||
        (command == L"journal-sort" && count == 1 && ParseNumber(args[1], number)) ||
        (command == L"journal-select" && count == 1) ||
        (command == L"journal-edit" && count == 3 && (args[2] == L"sample" || args[2] == L"note")) ||
        (command == L"journal-open-time" && count == 1 && ParseNumber(args[1], seconds)) ||
        (command == L"journal-hold" && count == 1 && ParseNumber(args[1], seconds)) ||
        (command == L"journal-click" && count == 1 && ParseNumber(args[1], number)) ||
        (command == L"journal-lab-time" && count == 1 && ParseNumber(args[1], seconds)) ||
        (command == L"journal-norm" && count <= 1) ||
        (command == L"journal-type" && (count == 1 || count == 2) && ParseNumber(args[1], number)) ||
        (command == L"journal-choose" && count == 2 && ParseNumber(args[1], number)) ||
        (command == L"journal-colour" && count == 2 && ParseNumber(args[1], number) && args[2].size() == 6 &&
         args[2].find_first_not_of(L"0123456789abcdefABCDEF") == std::wstring::npos) ||
        (command == L"dump-register" && count == 1) ||
        ((command == L"register-click" || command == L"register-select") && count == 2) ||
        (command == L"register-type" && (count == 2 || count == 3)) ||
        (command == L"register-check" && count == 3 && (args[3] == L"on" || args[3] == L"off")) ||
        ((command == L"save-dialog" || command == L"save-cancel" || command == L"message-ok") && count == 0) || (command == L"save-as" && SaveAsArguments(args, savePath, saveType));
    if (!valid) return Usage();

    HWND dialog = FindProgramWindow(windowTimeout);
    if (dialog == nullptr) {
        PrintError(NoWindowMessage(windowTimeout));
        return 2;
    }
    const int id = static_cast<int>(number);
    if (command == L"journal") return CommandJournal(dialog, std::max(windowTimeout, 5.0));
    if (command == L"journal-open-time") return CommandJournalOpenTime(dialog, seconds);
    if (command.rfind(L"journal", 0) == 0 || command == L"dump-journal" || command.rfind(L"save-", 0) == 0 ||
        command == L"message-ok" || command.rfind(L"register-", 0) == 0 || command == L"dump-register") {
        HWND journal = FindJournalWindow(dialog, 0);
        if (journal == nullptr) {
            PrintError("the journal window is not open");
            return 1;
        }
        if (command == L"dump-journal") {
            PrintLine(DumpJournal(journal).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
            return 0;
        }
        if (command == L"journal-search")
            return CommandJournalType(journal, journal_template::ids::Search, count == 1 ? args[1] : L"");
        if (command == L"journal-sort") return CommandJournalSort(journal, id);
        if (command == L"journal-hold") return CommandJournalHold(journal, seconds);
        if (command == L"journal-select") return CommandJournalSelect(journal, args[1]);
        if (command == L"journal-edit") return CommandJournalEdit(journal, args[1], args[2] == L"sample", args[3]);
        if (command == L"journal-norm")
            return CommandJournalType(journal, journal_template::ids::Norm, count == 1 ? args[1] : L"");
        if (command == L"journal-click") return CommandJournalClick(journal, id);
        if (command == L"journal-lab-time") return CommandJournalLabTime(journal, seconds);
        if (command == L"journal-type") return CommandJournalType(journal, id, count == 2 ? args[2] : L"");
        if (command == L"journal-choose") return CommandJournalChoose(journal, id, args[2]);
        if (command == L"journal-colour")
            return CommandColour(journal, id, std::uint32_t(std::wcstoul(args[2].c_str(), nullptr, 16)));
        if (command.rfind(L"register-", 0) == 0 || command == L"dump-register")
            return CommandRegister(journal, command, args);
        if (command == L"save-cancel") return CommandSaveCancel(journal, std::max(windowTimeout, 5.0));
        if (command == L"save-dialog") return CommandSaveDialog(journal, std::max(windowTimeout, 5.0));
        if (command == L"message-ok") return CommandMessageOk(journal, std::max(windowTimeout, 5.0));
        if (command == L"save-as") return CommandSaveAs(journal, savePath, saveType, std::max(windowTimeout, 5.0));
        return CommandJournalClose(journal, std::max(windowTimeout, 5.0));
    }
    if (command == L"dump") return CommandDump(dialog);
    if (command == L"check") return CommandCheck(dialog);
    if (command == L"close") return CommandClose(dialog, std::max(windowTimeout, 5.0));
    if (command == L"wait") {
        return WaitFor([&] { return WindowText(GetDlgItem(dialog, id)); }, args[2], seconds);
    }
    if (command == L"wait-status") {
        const auto part = static_cast<std::size_t>(id);
        return WaitFor(
            [&] {
                const auto texts = StatusTexts(dialog);
                return part < texts.size() ? texts[part] : std::wstring();
            },
            args[2], seconds);
    }
    if (command == L"click") return CommandClick(dialog, id, 4);
    if (command == L"system-menu") return CommandSystemMenu(dialog, id);
    if (command == L"clipboard") return CommandClipboard(dialog);
    if (command == L"pixel")
        return CommandPixel(dialog, id, static_cast<int>(x), static_cast<int>(y));
    if (command == L"updown") return CommandClick(dialog, id, args[2] == L"up" ? 2 : 6);
    if (command == L"digits") return CommandDigits(dialog, args[1], seconds);
    if (command == L"wait-tick") return CommandWaitTick(dialog, seconds);
    if (command == L"gui-resources") return CommandGuiResources(dialog);
    if (command == L"progress") return CommandProgress(dialog, id, static_cast<int>(x), seconds);
    return CommandSelectTest(dialog, args[1]);
}

}  // namespace

int main() {
    // UTF-8 bytes exactly as written: no CR before each LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The arguments in UTF-16: the ANSI argv would lose Cyrillic texts.
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) return Usage();
    std::vector<std::wstring> args(argv + std::min(argc, 1), argv + argc);
    LocalFree(argv);
    try {
        return Run(std::move(args));
    } catch (const std::exception& e) {
        PrintError(e.what());
        return 2;
    }
}
