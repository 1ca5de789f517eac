#include "app/win32/win32_window_system.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>

#include "protocol/cp1251.h"
#include "app/win32/common_controls.h"

// windows.h maps these names to its A/W functions; the seam's operations of
// the same names must keep theirs.
#undef SetWindowText
#undef GetWindowText
#undef CreateStatusWindow
#undef GetProfileString

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 wide characters are UTF-16 units");
static_assert(sizeof(PAINTSTRUCT) <= sizeof(ws::PaintSession::storage) &&
                  alignof(PAINTSTRUCT) <= alignof(ws::PaintSession),
              "the paint record must fit the seam's storage");

namespace {

// ---- Handles: the seam's numbers are the platform's pointers by value ----

template <typename Handle, typename Number>
Handle ToPlatform(Number number) {
    return reinterpret_cast<Handle>(static_cast<std::uintptr_t>(number));
}

template <typename Number, typename Handle>
Number ToSeam(Handle handle) {
    return static_cast<Number>(reinterpret_cast<std::uintptr_t>(handle));
}

HWND Hwnd(ws::Window w) { return ToPlatform<HWND>(w); }
HDC Hdc(ws::Dc dc) { return ToPlatform<HDC>(dc); }
HGDIOBJ Gdi(ws::GdiObject o) { return ToPlatform<HGDIOBJ>(o); }
HINSTANCE Hinstance(ws::Instance i) { return ToPlatform<HINSTANCE>(i); }

// ---- Texts ----------------------------------------------------------------

// A Windows-1251 text as zero-terminated UTF-16, without touching the heap
// for the short texts the program writes on every poll tick.
class WideText {
public:
    static constexpr std::size_t kInline = 256;

    explicit WideText(const char* cp1251Text)
        : WideText(cp1251Text, cp1251Text ? std::strlen(cp1251Text) : 0) {}

    WideText(const char* cp1251Text, std::size_t length) {
        if (cp1251Text == nullptr) length = 0;
        if (length < kInline) {
            for (std::size_t i = 0; i < length; ++i)
                inlineText[i] = wchar_t(cp1251::ToUnicode(static_cast<unsigned char>(cp1251Text[i])));
            inlineText[length] = L'\0';
            text = inlineText;
        } else {
            const std::u16string utf16 = cp1251::ToUtf16(std::string_view(cp1251Text, length));
            heapText.assign(utf16.begin(), utf16.end());
            text = heapText.c_str();
        }
        size = length;
    }
    WideText(const WideText&) = delete;
    WideText& operator=(const WideText&) = delete;

    const wchar_t* c_str() const { return text; }
    std::size_t Size() const { return size; }
    LPARAM Param() const { return reinterpret_cast<LPARAM>(text); }

private:
    wchar_t inlineText[kInline];
    std::wstring heapText;
    const wchar_t* text = nullptr;
    std::size_t size = 0;
};

// Converts `count` UTF-16 units to Windows-1251, one byte each ('?' for a unit
// the code page lacks), and copies at most size - 1 of them into `buffer`,
// zero-terminated.  Returns the bytes copied.
int CopyOut(const wchar_t* units, std::size_t count, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    const std::size_t n = std::min(count, static_cast<std::size_t>(size - 1));
    for (std::size_t i = 0; i < n; ++i) {
        const int byte = cp1251::FromUnicode(static_cast<char16_t>(units[i]));
        buffer[i] = byte < 0 ? '?' : static_cast<char>(byte);
    }
    buffer[n] = '\0';
    return static_cast<int>(n);
}

LRESULT Send(ws::Window w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (w == ws::Window::None) return 0;
    return SendMessageW(Hwnd(w), message, wParam, lParam);
}

// ---- The dialog procedure -------------------------------------------------

// The program's procedure for the modal dialog being run on this thread.  The
// platform's dialog procedure has no context argument, and the messages before
// WM_INITDIALOG carry none either, so the trampoline finds it here; it is set
// only for the length of RunModalDialog.
thread_local ws::DialogProcedure runningProcedure = nullptr;

INT_PTR CALLBACK Trampoline(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (runningProcedure == nullptr) return FALSE;
    return static_cast<INT_PTR>(runningProcedure(ToSeam<ws::Window>(window), message,
                                                 static_cast<ws::WParam>(wParam),
                                                 static_cast<ws::LParam>(lParam)));
}

class ProcedureScope {
public:
    explicit ProcedureScope(ws::DialogProcedure procedure) : previous_(runningProcedure) {
        runningProcedure = procedure;
    }
    ~ProcedureScope() { runningProcedure = previous_; }
    ProcedureScope(const ProcedureScope&) = delete;
    ProcedureScope& operator=(const ProcedureScope&) = delete;

private:
    ws::DialogProcedure previous_;
};

}  // namespace

// ---- Dialog and process ------------------------------------------------------

std::intptr_t Win32WindowSystem::RunModalDialog(ws::Instance instance, int templateId,
                                                ws::Window owner,
                                                ws::DialogProcedure procedure) {
    if (instance == ws::Instance::None || procedure == nullptr) return -1;
    // The template holds up-down, progress and trackbar controls: their
    // classes must be registered before the dialog manager creates them, which
    // is before the program's own InitCommonControls in WM_INITDIALOG.
    common_controls::InitEx(ICC_WIN95_CLASSES);
    const ProcedureScope scope(procedure);
    return DialogBoxParamW(Hinstance(instance), MAKEINTRESOURCEW(templateId & 0xFFFF),
                           Hwnd(owner), Trampoline, 0);
}

void Win32WindowSystem::EndProcess(unsigned exitCode) { ExitProcess(exitCode); }

ws::Window Win32WindowSystem::GetDialogItem(ws::Window dialog, int id) {
    if (dialog == ws::Window::None) return ws::Window::None;
    return ToSeam<ws::Window>(GetDlgItem(Hwnd(dialog), id));
}

void Win32WindowSystem::SetBigIcon(ws::Window window, ws::Icon icon) {
    Send(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(ToPlatform<HICON>(icon)));
}

ws::Icon Win32WindowSystem::LoadIconResource(ws::Instance instance, int id) {
    // A null instance would load the system's stock icons instead.
    if (instance == ws::Instance::None) return ws::Icon::None;
    return ToSeam<ws::Icon>(LoadIconW(Hinstance(instance), MAKEINTRESOURCEW(id & 0xFFFF)));
}

void Win32WindowSystem::InitCommonControls() { common_controls::Init(); }

// ---- Texts -----------------------------------------------------------------------

void Win32WindowSystem::SetWindowText(ws::Window window, const char* text) {
    if (window == ws::Window::None) return;
    const WideText wide(text);
    // A control that already shows the text is left alone, so it is not
    // repainted for nothing (the dialog itself skips the texts it knows are
    // unchanged; this also covers any other caller).
    wchar_t shown[WideText::kInline + 1];
    const int length = GetWindowTextW(Hwnd(window), shown, int(WideText::kInline + 1));
    if (length >= 0 && std::size_t(length) == wide.Size() &&
        std::wmemcmp(shown, wide.c_str(), wide.Size()) == 0 && wide.Size() < WideText::kInline)
        return;
    SetWindowTextW(Hwnd(window), wide.c_str());
}

int Win32WindowSystem::GetWindowText(ws::Window window, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    if (window == ws::Window::None) return 0;
    // The program reads texts on every poll tick: no more units are fetched
    // than the caller's buffer holds (one byte each), into this stack buffer
    // unless the caller takes more than it holds.
    constexpr int kUnits = int(WideText::kInline) + 1;
    wchar_t units[kUnits];
    const int capacity = std::min(size, kUnits);
    const int got = std::clamp(GetWindowTextW(Hwnd(window), units, capacity), 0, capacity - 1);
    if (got < capacity - 1 || capacity == size)
        return CopyOut(units, static_cast<std::size_t>(got), buffer, size);
    // A longer text than the stack buffer, and the caller takes more of it.
    const int length = GetWindowTextLengthW(Hwnd(window));
    if (length <= 0) return 0;
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int all = GetWindowTextW(Hwnd(window), text.data(), length + 1);
    return CopyOut(text.data(), static_cast<std::size_t>(std::clamp(all, 0, length)), buffer, size);
}

int Win32WindowSystem::LoadStringResource(ws::Instance instance, unsigned id, char* buffer,
                                          int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    if (instance == ws::Instance::None) return 0;
    // With a zero buffer size LoadStringW hands back a pointer to the row in
    // the resource itself (not terminated) and its length.
    const wchar_t* row = nullptr;
    const int length = LoadStringW(Hinstance(instance), id, reinterpret_cast<LPWSTR>(&row), 0);
    if (length <= 0 || row == nullptr) return 0;
    return CopyOut(row, static_cast<std::size_t>(length), buffer, size);
}

// ---- Check boxes and radio buttons -----------------------------------------------

void Win32WindowSystem::SetCheck(ws::Window button, bool checked) {
    const WPARAM state = checked ? BST_CHECKED : BST_UNCHECKED;
    if (button == ws::Window::None || WPARAM(Send(button, BM_GETCHECK, 0, 0)) == state) return;
    Send(button, BM_SETCHECK, state, 0);
}

bool Win32WindowSystem::IsChecked(ws::Window button) {
    return Send(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// ---- Up-down controls ------------------------------------------------------------

void Win32WindowSystem::UpDownSetRange(ws::Window upDown, int minimum, int maximum) {
    Send(upDown, UDM_SETRANGE, 0,
         MAKELPARAM(static_cast<short>(maximum), static_cast<short>(minimum)));
}

void Win32WindowSystem::UpDownSetPos(ws::Window upDown, int position) {
    if (upDown == ws::Window::None) return;
    // Clamp here as well: older control versions store a position outside
    // the range as given.
    int low = 0, high = 0;
    Send(upDown, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
    if (low > high) std::swap(low, high);
    position = std::clamp(position, low, high);
    Send(upDown, UDM_SETPOS, 0, MAKELPARAM(static_cast<short>(position), 0));
}

int Win32WindowSystem::UpDownGetPos(ws::Window upDown) {
    return LOWORD(Send(upDown, UDM_GETPOS, 0, 0));
}

// ---- Drop-down list ----------------------------------------------------------------

int Win32WindowSystem::ComboAddString(ws::Window combo, const char* text) {
    if (combo == ws::Window::None) return CB_ERR;
    const WideText wide(text);
    return static_cast<int>(Send(combo, CB_ADDSTRING, 0, wide.Param()));
}

int Win32WindowSystem::ComboFindString(ws::Window combo, const char* text) {
    if (combo == ws::Window::None) return CB_ERR;
    const WideText wide(text);
    // wParam -1: search the whole list from its first entry.
    return static_cast<int>(Send(combo, CB_FINDSTRING, static_cast<WPARAM>(-1), wide.Param()));
}

void Win32WindowSystem::ComboSetCurSel(ws::Window combo, int index) {
    Send(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// ---- Progress bar --------------------------------------------------------------------

void Win32WindowSystem::ProgressSetRange(ws::Window progress, int minimum, int maximum) {
    Send(progress, PBM_SETRANGE, 0, MAKELPARAM(minimum, maximum));
}

void Win32WindowSystem::ProgressSetPos(ws::Window progress, int position) {
    // Set on every archive report; unchanged, it needs no repaint.
    if (progress == ws::Window::None || int(Send(progress, PBM_GETPOS, 0, 0)) == position) return;
    Send(progress, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

// ---- Status window -----------------------------------------------------------------

ws::Window Win32WindowSystem::CreateStatusWindow(unsigned style, const char* text,
                                                 ws::Window parent, int id) {
    if (parent == ws::Window::None) return ws::Window::None;
    const WideText wide(text);
    return ToSeam<ws::Window>(common_controls::CreateStatus(static_cast<LONG>(style), wide.c_str(),
                                                            Hwnd(parent), static_cast<UINT>(id)));
}

bool Win32WindowSystem::StatusSetParts(ws::Window status, int count, const int* rightEdges) {
    if (count <= 0 || rightEdges == nullptr) return false;
    return Send(status, SB_SETPARTS, static_cast<WPARAM>(count),
                reinterpret_cast<LPARAM>(rightEdges)) != 0;
}

std::intptr_t Win32WindowSystem::StatusSetText(ws::Window status, unsigned partAndStyle,
                                               const char* text) {
    if (status == ws::Window::None) return 0;
    const WideText wide(text);
    return Send(status, SB_SETTEXTW, partAndStyle & 0xFFFF, wide.Param());
}

// ---- Timers ------------------------------------------------------------------------

bool Win32WindowSystem::SetTimer(ws::Window window, ws::TimerId id, unsigned periodMs) {
    // With no window SetTimer would make a thread timer under a new ID.
    if (window == ws::Window::None) return false;
    return ::SetTimer(Hwnd(window), id, periodMs, nullptr) != 0;
}

bool Win32WindowSystem::KillTimer(ws::Window window, ws::TimerId id) {
    if (window == ws::Window::None) return false;
    return ::KillTimer(Hwnd(window), id) != FALSE;
}

// ---- Settings file and clock -------------------------------------------------------

int Win32WindowSystem::GetProfileString(const char* section, const char* key,
                                        const char* defaultValue, char* buffer, int size,
                                        const char* file) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    if (section == nullptr || key == nullptr || file == nullptr) return 0;
    // One UTF-16 unit per Windows-1251 byte, so the same capacity suffices.
    std::wstring value(static_cast<std::size_t>(size), L'\0');
    const WideText wideSection(section), wideKey(key), wideDefault(defaultValue), wideFile(file);
    const DWORD got = GetPrivateProfileStringW(wideSection.c_str(), wideKey.c_str(),
                                               wideDefault.c_str(), value.data(),
                                               static_cast<DWORD>(size), wideFile.c_str());
    return CopyOut(value.data(), std::min<std::size_t>(got, static_cast<std::size_t>(size - 1)),
                   buffer, size);
}

ws::LocalTime Win32WindowSystem::GetLocalTime() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
            now.wMilliseconds};
}

std::int64_t Win32WindowSystem::GetUnixTime() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    // 100-ns intervals since 1601-01-01; 11644473600 s lie between 1601 and 1970.
    const std::uint64_t ticks = (std::uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return std::int64_t(ticks / 10000000u) - 11644473600;
}

std::uint64_t Win32WindowSystem::GetTickCountMs() {
    return ::GetTickCount64();
}

// ---- Drawing -----------------------------------------------------------------------

// The system's time zone with the daylight saving rule of that date's year.
std::int32_t Win32WindowSystem::UtcOffsetAt(std::int64_t unixSeconds) {
    const std::uint64_t ticks = std::uint64_t(unixSeconds + 11644473600) * 10000000u;
    const FILETIME utcFile{DWORD(ticks & 0xFFFFFFFFu), DWORD(ticks >> 32)};
    SYSTEMTIME utc{}, local{};
    FILETIME localFile{};
    if (unixSeconds < -11644473600 || !::FileTimeToSystemTime(&utcFile, &utc) ||
        !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
        !::SystemTimeToFileTime(&local, &localFile))
        return 0;
    const std::uint64_t localTicks =
        (std::uint64_t(localFile.dwHighDateTime) << 32) | localFile.dwLowDateTime;
    return std::int32_t((std::int64_t(localTicks) - std::int64_t(ticks)) / 10000000);
}

int Win32WindowSystem::VerticalScrollBarWidth() { return ::GetSystemMetrics(SM_CXVSCROLL); }

ws::Rect Win32WindowSystem::GetClientRect(ws::Window window) {
    RECT r{};
    if (window == ws::Window::None || !::GetClientRect(Hwnd(window), &r)) return {};
    return {r.left, r.top, r.right, r.bottom};
}

ws::Dc Win32WindowSystem::GetDc(ws::Window window) {
    // GetDC(NULL) is the whole screen's context.
    if (window == ws::Window::None) return ws::Dc::None;
    return ToSeam<ws::Dc>(GetDC(Hwnd(window)));
}

void Win32WindowSystem::ReleaseDc(ws::Window window, ws::Dc dc) {
    if (window == ws::Window::None || dc == ws::Dc::None) return;
    ReleaseDC(Hwnd(window), Hdc(dc));
}

ws::Dc Win32WindowSystem::CreateCompatibleDc(ws::Dc dc) {
    // CreateCompatibleDC(NULL) would make a context of the screen.
    if (dc == ws::Dc::None) return ws::Dc::None;
    return ToSeam<ws::Dc>(CreateCompatibleDC(Hdc(dc)));
}

void Win32WindowSystem::DeleteDc(ws::Dc dc) {
    if (dc != ws::Dc::None) DeleteDC(Hdc(dc));
}

ws::GdiObject Win32WindowSystem::CreateCompatibleBitmap(ws::Dc dc, int width, int height) {
    if (dc == ws::Dc::None) return ws::GdiObject::None;
    return ToSeam<ws::GdiObject>(::CreateCompatibleBitmap(Hdc(dc), width, height));
}

ws::GdiObject Win32WindowSystem::LoadBitmapResource(ws::Instance instance, int id) {
    // A null instance would load the system's predefined bitmaps.
    if (instance == ws::Instance::None) return ws::GdiObject::None;
    return ToSeam<ws::GdiObject>(LoadBitmapW(Hinstance(instance), MAKEINTRESOURCEW(id & 0xFFFF)));
}

bool Win32WindowSystem::GetBitmapInfo(ws::GdiObject bitmap, ws::BitmapInfo& info) {
    // GetObject would fill a brush's or pen's record into the BITMAP.
    if (bitmap == ws::GdiObject::None || GetObjectType(Gdi(bitmap)) != OBJ_BITMAP) return false;
    BITMAP record{};
    if (GetObjectW(Gdi(bitmap), sizeof record, &record) == 0) return false;
    info = {static_cast<int>(record.bmWidth), static_cast<int>(record.bmHeight),
            static_cast<int>(record.bmWidthBytes), record.bmPlanes, record.bmBitsPixel};
    return true;
}

ws::GdiObject Win32WindowSystem::CreateSolidBrush(ws::Colour colour) {
    return ToSeam<ws::GdiObject>(::CreateSolidBrush(static_cast<COLORREF>(colour)));
}

ws::GdiObject Win32WindowSystem::GetNullPen() {
    return ToSeam<ws::GdiObject>(GetStockObject(NULL_PEN));
}

ws::GdiObject Win32WindowSystem::SelectObject(ws::Dc dc, ws::GdiObject object) {
    if (dc == ws::Dc::None || object == ws::GdiObject::None) return ws::GdiObject::None;
    const HGDIOBJ previous = ::SelectObject(Hdc(dc), Gdi(object));
    if (previous == HGDI_ERROR) return ws::GdiObject::None;
    return ToSeam<ws::GdiObject>(previous);
}

bool Win32WindowSystem::DeleteObject(ws::GdiObject object) {
    if (object == ws::GdiObject::None) return false;
    return ::DeleteObject(Gdi(object)) != FALSE;
}

void Win32WindowSystem::SetRop2(ws::Dc dc, int mode) {
    if (dc != ws::Dc::None) SetROP2(Hdc(dc), mode);
}

bool Win32WindowSystem::DrawRectangle(ws::Dc dc, int left, int top, int right, int bottom) {
    if (dc == ws::Dc::None) return false;
    return Rectangle(Hdc(dc), left, top, right, bottom) != FALSE;
}

bool Win32WindowSystem::BitBlt(ws::Dc destination, int x, int y, int width, int height,
                               ws::Dc source, int sourceX, int sourceY, ws::RasterOp op) {
    if (destination == ws::Dc::None || source == ws::Dc::None) return false;
    return ::BitBlt(Hdc(destination), x, y, width, height, Hdc(source), sourceX, sourceY,
                    static_cast<DWORD>(op)) != FALSE;
}

bool Win32WindowSystem::GetTextExtent(ws::Dc dc, const char* text, int length, ws::Size& size) {
    if (dc == ws::Dc::None || text == nullptr || length < 0) return false;
    const WideText wide(text, static_cast<std::size_t>(length));
    SIZE extent{};
    if (!GetTextExtentPoint32W(Hdc(dc), wide.c_str(), static_cast<int>(wide.Size()), &extent))
        return false;
    size = {static_cast<int>(extent.cx), static_cast<int>(extent.cy)};
    return true;
}

ws::Dc Win32WindowSystem::BeginPaint(ws::Window window, ws::PaintSession& session) {
    session.dc = ws::Dc::None;
    if (window == ws::Window::None) return ws::Dc::None;
    PAINTSTRUCT paint{};
    const HDC dc = ::BeginPaint(Hwnd(window), &paint);
    if (dc == nullptr) return ws::Dc::None;
    std::memcpy(session.storage.data(), &paint, sizeof paint);
    session.dc = ToSeam<ws::Dc>(dc);
    return session.dc;
}

void Win32WindowSystem::EndPaint(ws::Window window, ws::PaintSession& session) {
    if (window == ws::Window::None || session.dc == ws::Dc::None) return;
    PAINTSTRUCT paint{};
    std::memcpy(&paint, session.storage.data(), sizeof paint);
    ::EndPaint(Hwnd(window), &paint);
    session.dc = ws::Dc::None;
}

bool Win32WindowSystem::DrawIcon(ws::Dc dc, int x, int y, ws::Icon icon) {
    if (dc == ws::Dc::None || icon == ws::Icon::None) return false;
    return ::DrawIcon(Hdc(dc), x, y, ToPlatform<HICON>(icon)) != FALSE;
}

ws::GdiObject Win32WindowSystem::CreatePen(ws::Colour colour) {
    return ToSeam<ws::GdiObject>(::CreatePen(PS_SOLID, 1, static_cast<COLORREF>(colour)));
}

bool Win32WindowSystem::DrawLine(ws::Dc dc, int x0, int y0, int x1, int y1) {
    if (dc == ws::Dc::None) return false;
    return MoveToEx(Hdc(dc), x0, y0, nullptr) != FALSE && LineTo(Hdc(dc), x1, y1) != FALSE;
}

namespace {

// UTF-8 as UTF-16; false for a text that is not UTF-8.
bool StrictWide(const char* text, std::wstring& wide) {
    wide.clear();
    if (text == nullptr) return false;
    const int length = int(std::strlen(text));
    if (length == 0) return true;
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, length, nullptr, 0);
    if (units <= 0) return false;
    wide.assign(std::size_t(units), L'\0');
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, length, wide.data(), units) == units;
}

// The dialogs' font (DEFAULT_GUI_FONT: 8-point MS Shell Dlg) selected into
// a DC while it lives, the DC's own again after.
class DialogFontIn {
public:
    explicit DialogFontIn(HDC dc) : dc_(dc), previous_(::SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT))) {}
    ~DialogFontIn() {
        if (previous_ != nullptr && previous_ != HGDI_ERROR) ::SelectObject(dc_, previous_);
    }
    DialogFontIn(const DialogFontIn&) = delete;
    DialogFontIn& operator=(const DialogFontIn&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

}  // namespace

bool Win32WindowSystem::DrawTextUtf8(ws::Dc dc, int x, int y, ws::TextAlign align, const char* textUtf8,
                                     ws::Colour colour) {
    std::wstring wide;
    if (dc == ws::Dc::None || !StrictWide(textUtf8, wide)) return false;
    const HDC hdc = Hdc(dc);
    const DialogFontIn font(hdc);
    const COLORREF oldColour = SetTextColor(hdc, static_cast<COLORREF>(colour));
    const int oldMode = SetBkMode(hdc, TRANSPARENT);
    const UINT flags = align == ws::TextAlign::Right ? TA_RIGHT : align == ws::TextAlign::Centre ? TA_CENTER : TA_LEFT;
    const UINT oldAlign = SetTextAlign(hdc, flags | TA_TOP | TA_NOUPDATECP);
    const bool drawn = TextOutW(hdc, x, y, wide.c_str(), static_cast<int>(wide.size())) != FALSE;
    if (oldAlign != GDI_ERROR) SetTextAlign(hdc, oldAlign);
    if (oldMode != 0) SetBkMode(hdc, oldMode);
    if (oldColour != CLR_INVALID) SetTextColor(hdc, oldColour);
    return drawn;
}

ws::Size Win32WindowSystem::TextExtentUtf8(ws::Dc dc, const char* textUtf8) {
    std::wstring wide;
    if (dc == ws::Dc::None || !StrictWide(textUtf8, wide)) return {};
    const HDC hdc = Hdc(dc);
    const DialogFontIn font(hdc);
    SIZE extent{};
    if (!GetTextExtentPoint32W(hdc, wide.c_str(), static_cast<int>(wide.size()), &extent)) return {};
    return {static_cast<int>(extent.cx), static_cast<int>(extent.cy)};
}

void Win32WindowSystem::InvalidateWindow(ws::Window window) {
    if (window != ws::Window::None) InvalidateRect(Hwnd(window), nullptr, TRUE);
}
