// The Win32 side of the seam's second windows: the system menu, modeless
// dialogs, UTF-8 texts (converted to and from UTF-16 here, so any script
// shows and types correctly on every locale) and the virtual list view.
#include "app/win32/win32_window_system.h"

#include "app/win32/common_controls.h"
#include "app/win32/wide_text.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

#undef SetWindowText
#undef GetWindowText

namespace {

// The pointer's own value crosses the seam, by way of uintptr_t, so nothing is looked up or owned
// here and ToSeam exactly undoes Hwnd.
HWND Hwnd(ws::Window w) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(w)); }
ws::Window ToSeam(HWND h) { return static_cast<ws::Window>(reinterpret_cast<std::uintptr_t>(h)); }

constexpr int kCellBytes = 512;  // the most of a cell's text the program is asked for


// The window's procedure and its context, kept in the dialog's DWLP_USER
// from WM_INITDIALOG to WM_NCDESTROY.
struct Binding {
    ws::ContextDialogProcedure procedure;
    // Held as a bare pointer and handed back as the first argument of each call, so what it points
    // to must outlive the dialog, WM_NCDESTROY included.
    void* context;
};

ws::MessageResult Call(const Binding& b, HWND window, unsigned message, ws::WParam wParam, ws::LParam lParam) {
    return b.procedure(b.context, ToSeam(window), message, wParam, lParam);
}

// The list view's custom draw: each cell of a row asks its text colour
// (msg::ListCellColour); one the program does not colour is drawn in the
// system's colour, since the colour set for one cell stays for the next.
LONG_PTR ListCustomDraw(const Binding& b, HWND window, ws::WParam id, NMLVCUSTOMDRAW& draw) {
    switch (draw.nmcd.dwDrawStage) {
    // The answer to each stage asks for the next finer one: the whole list asks for its rows, a
    // row for its cells. Without these two answers the cell stage, where the colour is set, would
    // not come.
    case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
        // The request lives on this stack frame, so the program has to fill it in before its
        // procedure returns.
        ws::ListCellColourRequest request{int(draw.nmcd.dwItemSpec), draw.iSubItem};
        Call(b, window, ws::msg::ListCellColour, id, reinterpret_cast<ws::LParam>(&request));
        draw.clrText = request.coloured ? COLORREF(request.colour) : GetSysColor(COLOR_WINDOWTEXT);
        return CDRF_NEWFONT;
    }
    default: return CDRF_DODEFAULT;
    }
}

// The list view's notifications as the seam's messages; true when handled,
// with the dialog's message result in `messageResult`.
bool TranslateNotify(const Binding& b, HWND window, const NMHDR& header, INT_PTR& result, LONG_PTR& messageResult) {
    const auto id = ws::WParam(header.idFrom & 0xFFFF);
    switch (header.code) {
    case NM_CUSTOMDRAW: {
        wchar_t className[32] = L"";
        GetClassNameW(header.hwndFrom, className, 32);
        // Other common controls send NM_CUSTOMDRAW too, with records of their own layout. The
        // class is checked before the cast, because only a list view's record is an
        // NMLVCUSTOMDRAW.
        if (std::wcscmp(className, WC_LISTVIEWW) != 0) return false;
        auto& draw = const_cast<NMLVCUSTOMDRAW&>(reinterpret_cast<const NMLVCUSTOMDRAW&>(header));
        messageResult = ListCustomDraw(b, window, id, draw);
        result = TRUE;
        return true;
    }
    case LVN_GETDISPINFOW: {
        auto& info = const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(header));
        // A request without the text bit, such as one for an image alone, is not answered here;
        // returning false lets the trampoline pass the WM_NOTIFY on to the program.
        if ((info.item.mask & LVIF_TEXT) == 0 || info.item.pszText == nullptr || info.item.cchTextMax <= 0)
            return false;
        char cell[kCellBytes];
        // A program that leaves the request unanswered thereby gives an empty cell instead of
        // stack garbage.
        cell[0] = '\0';
        ws::ListCellRequest request{info.item.iItem, info.item.iSubItem, cell, kCellBytes};
        Call(b, window, ws::msg::ListCellText, id, reinterpret_cast<ws::LParam>(&request));
        // The conversion below reads up to a zero, so one is forced in even when the program
        // filled the whole buffer.
        cell[kCellBytes - 1] = '\0';
        wchar_t wide[kCellBytes];
        // UTF-8 never turns into more UTF-16 units than it has bytes, so the same count fits both
        // arrays. The length -1 makes the terminator part of `units`.
        int units = MultiByteToWideChar(CP_UTF8, 0, cell, -1, wide, kCellBytes);
        if (units <= 0) wide[0] = L'\0', units = 1;
        // The control's buffer may be shorter than the text. For "abcdef" and a cchTextMax of 4,
        // units is 7 and n is 4: "abcd" is copied, then the last unit becomes the zero and "abc"
        // is shown.
        const int n = std::min(units, info.item.cchTextMax);
        std::memcpy(info.item.pszText, wide, std::size_t(n) * sizeof(wchar_t));
        info.item.pszText[n - 1] = L'\0';
        result = TRUE;
        return true;
    }
    case LVN_KEYDOWN: {
        const auto& key = reinterpret_cast<const NMLVKEYDOWN&>(header);
        // GetKeyState is negative while the key is down. Keys other than Ctrl+C return false and
        // so reach the program as a plain WM_NOTIFY.
        if (key.wVKey != 'C' || GetKeyState(VK_CONTROL) >= 0) return false;
        Call(b, window, ws::msg::ListCopyKey, id, 0);
        result = TRUE;
        return true;
    }
    case LVN_COLUMNCLICK: {
        const auto& list = reinterpret_cast<const NMLISTVIEW&>(header);
        Call(b, window, ws::msg::ListColumnClick, id, ws::LParam(list.iSubItem));
        result = TRUE;
        return true;
    }
    case LVN_ITEMCHANGED: {
        const auto& list = reinterpret_cast<const NMLISTVIEW&>(header);
        // The exclusive or keeps only changes of the selected bit; a row that merely gains or
        // loses the focus is not reported.
        if ((list.uChanged & LVIF_STATE) == 0 || ((list.uNewState ^ list.uOldState) & LVIS_SELECTED) == 0)
            return false;
        // A row that became selected reports itself; otherwise the list is asked what is still
        // selected. If row 3 is deselected while row 7 is selected, the answer 7 is not sent, as
        // that row has its own notification. With nothing left, row stays -1 and is sent as "no
        // selection". An iItem of -1 means all rows, so it also leads to the question.
        int row = (list.uNewState & LVIS_SELECTED) != 0 ? list.iItem : -1;
        if (row < 0)
            row = int(SendMessageW(header.hwndFrom, LVM_GETNEXTITEM, WPARAM(-1), MAKELPARAM(LVNI_SELECTED, 0)));
        // A deselection followed by a new selection: the new one reports.
        if (row < 0 || (list.uNewState & LVIS_SELECTED) != 0)
            Call(b, window, ws::msg::ListSelectionChange, id, ws::LParam(row));
        result = TRUE;
        return true;
    }
    default:
        return false;
    }
}

INT_PTR CALLBACK ModelessTrampoline(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages that come before WM_INITDIALOG, such as WM_SETFONT, find no binding yet and are
    // declined below with FALSE.
    auto* binding = reinterpret_cast<Binding*>(GetWindowLongPtrW(window, DWLP_USER));
    if (message == WM_INITDIALOG) {
        binding = reinterpret_cast<Binding*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(binding));
        // The program gets its context with every call, so the internal pointer is not shown to
        // it.
        lParam = 0;
    }
    if (binding == nullptr) return FALSE;
    INT_PTR result = FALSE;
    LONG_PTR messageResult = 0;
    if (message == WM_NOTIFY && lParam != 0 &&
        TranslateNotify(*binding, window, *reinterpret_cast<const NMHDR*>(lParam), result, messageResult)) {
        // A dialog procedure's return value only says whether the message was handled; the
        // notification's answer, such as the custom draw flags, goes through DWLP_MSGRESULT. It is
        // set last because messages handled in between may overwrite it.
        SetWindowLongPtrW(window, DWLP_MSGRESULT, messageResult);
        return result;
    }
    // A control the program draws itself: its DC and rectangle, as the seam's request.
    if (message == WM_DRAWITEM && lParam != 0) {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item.CtlType != ODT_STATIC) return FALSE;
        ws::DrawControlRequest request;
        request.dc = static_cast<ws::Dc>(reinterpret_cast<std::uintptr_t>(item.hDC));
        request.rect = {int(item.rcItem.left), int(item.rcItem.top), int(item.rcItem.right), int(item.rcItem.bottom)};
        return static_cast<INT_PTR>(Call(*binding, window, ws::msg::DrawControl, ws::WParam(item.CtlID),
                                         reinterpret_cast<ws::LParam>(&request)));
    }
    // The program may destroy the dialog inside this call, and the nested WM_NCDESTROY then frees
    // the binding. After the call the binding may be touched only in the WM_NCDESTROY branch.
    result = static_cast<INT_PTR>(Call(*binding, window, message, ws::WParam(wParam), ws::LParam(lParam)));
    if (message == WM_NCDESTROY) {
        // The program has seen its last message by now. The slot is cleared before the delete, so
        // a later message would find null and not a dangling pointer.
        SetWindowLongPtrW(window, DWLP_USER, 0);
        delete binding;
    }
    return result;
}

// The main dialog's modal loop handles the keyboard of its own window only;
// this message filter, which that loop calls for every message, gives Tab,
// Enter and Escape to the modeless dialog they are meant for.
LRESULT CALLBACK DialogKeys(int code, WPARAM wParam, LPARAM lParam) {
    if (code == MSGF_DIALOGBOX && lParam != 0) {
        MSG* message = reinterpret_cast<MSG*>(lParam);
        // The message usually belongs to a control inside the dialog, so the search climbs to the
        // top-level window.
        HWND root = message->hwnd != nullptr ? GetAncestor(message->hwnd, GA_ROOT) : nullptr;
        // Comparing the dialog procedure picks out windows made by CreateModelessDialog; the main
        // dialog has another one and stays with its own loop. IsDialogMessageW has already
        // dispatched what it accepts, and returning 1 keeps the modal loop from handling it again.
        if (root != nullptr &&
            GetWindowLongPtrW(root, DWLP_DLGPROC) == reinterpret_cast<LONG_PTR>(&ModelessTrampoline) &&
            IsDialogMessageW(root, message))
            return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

// ---- System menu --------------------------------------------------------------

bool Win32WindowSystem::AppendSystemMenuSeparator(ws::Window window) {
    if (window == ws::Window::None) return false;
    // FALSE gives the window's own copy of the menu for changing; TRUE would reset it to the
    // default and drop the items added before.
    HMENU menu = GetSystemMenu(Hwnd(window), FALSE);
    return menu != nullptr && AppendMenuW(menu, MF_SEPARATOR, 0, nullptr) != FALSE;
}

bool Win32WindowSystem::AppendSystemMenuItem(ws::Window window, unsigned commandId, const char* textUtf8) {
    // Windows uses the low four bits of a WM_SYSCOMMAND identifier itself, so they must be zero:
    // 0x0010 passes, 0x0011 does not.
    if (window == ws::Window::None || textUtf8 == nullptr || commandId == 0 ||
        commandId >= ws::kSystemCommandFirst || (commandId & 0xF) != 0)
        return false;
    HMENU menu = GetSystemMenu(Hwnd(window), FALSE);
    const std::wstring text = WideFromUtf8(textUtf8);
    return menu != nullptr && AppendMenuW(menu, MF_STRING, commandId, text.c_str()) != FALSE;
}

// ---- Modeless dialogs -------------------------------------------------------------

ws::Window Win32WindowSystem::CreateModelessDialog(ws::Instance instance, int templateId, ws::Window owner,
                                                   ws::ContextDialogProcedure procedure, void* context) {
    if (instance == ws::Instance::None || procedure == nullptr) return ws::Window::None;
    // The initialiser runs once per thread, at its first modeless dialog, and later dialogs share
    // the hook. A second hook would be of no use, since the filter finds the dialog from each
    // message.
    static thread_local HHOOK keys = SetWindowsHookExW(WH_MSGFILTER, DialogKeys, nullptr, GetCurrentThreadId());
    (void)keys;
    // The list view's class has to be registered before the template is turned into controls, or
    // creating the dialog fails.
    common_controls::InitEx(ICC_WIN95_CLASSES | ICC_LISTVIEW_CLASSES);
    // On the heap because messages go on arriving after this function returns; once the window
    // exists, the binding belongs to it.
    auto* binding = new Binding{procedure, context};
    HWND dialog = CreateDialogParamW(reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(instance)),
                                     MAKEINTRESOURCEW(templateId & 0xFFFF), Hwnd(owner), ModelessTrampoline,
                                     reinterpret_cast<LPARAM>(binding));
    // Without a window no WM_NCDESTROY frees the binding; with one it does,
    // even if WM_INITDIALOG never came.
    if (dialog == nullptr) {
        delete binding;
        return ws::Window::None;
    }
    if (GetWindowLongPtrW(dialog, DWLP_USER) == 0) SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(binding));
    return ToSeam(dialog);
}

void Win32WindowSystem::DestroyWindow(ws::Window window) {
    // For a modeless dialog WM_NCDESTROY arrives during this call, so its binding is gone on
    // return.
    if (window != ws::Window::None) ::DestroyWindow(Hwnd(window));
}

void Win32WindowSystem::BringToFront(ws::Window window) {
    if (window == ws::Window::None) return;
    // SW_SHOW alone would leave a minimised window minimised.
    if (IsIconic(Hwnd(window))) ShowWindow(Hwnd(window), SW_RESTORE);
    ShowWindow(Hwnd(window), SW_SHOW);
    SetForegroundWindow(Hwnd(window));
}

void Win32WindowSystem::SetFocus(ws::Window window) {
    if (window != ws::Window::None) ::SetFocus(Hwnd(window));
}

void Win32WindowSystem::EnableWindow(ws::Window window, bool enabled) {
    if (window != ws::Window::None) ::EnableWindow(Hwnd(window), enabled ? TRUE : FALSE);
}

// ---- UTF-8 texts --------------------------------------------------------------------

void Win32WindowSystem::SetWindowTextUtf8(ws::Window window, const char* textUtf8) {
    if (window == ws::Window::None) return;
    // A null text becomes an empty string and so clears the window's text.
    SetWindowTextW(Hwnd(window), WideFromUtf8(textUtf8).c_str());
}

int Win32WindowSystem::GetWindowTextUtf8(ws::Window window, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    if (window == ws::Window::None) return 0;
    const int length = GetWindowTextLengthW(Hwnd(window));
    if (length <= 0) return 0;
    std::wstring wide(std::size_t(length) + 1, L'\0');
    // The text can change after its length was asked; the clamp keeps the count within what was
    // allocated.
    const int got = std::clamp(GetWindowTextW(Hwnd(window), wide.data(), length + 1), 0, length);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), got, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return 0;
    std::string utf8(std::size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), got, utf8.data(), bytes, nullptr, nullptr);
    std::size_t n = std::min(utf8.size(), std::size_t(size - 1));
    // If the byte at the cut continues a character, the cut moves back to that character's start.
    // For the bytes 61 D0 B9 and a size of 3, n starts at 2, where B9 is a continuation byte, and
    // ends at 1, leaving "a".
    if (n < utf8.size())
        while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;  // whole characters only
    std::memcpy(buffer, utf8.data(), n);
    buffer[n] = '\0';
    return int(n);
}

int Win32WindowSystem::ComboAddStringUtf8(ws::Window combo, const char* textUtf8) {
    if (combo == ws::Window::None || textUtf8 == nullptr) return CB_ERR;
    const std::wstring wide = WideFromUtf8(textUtf8);
    return int(SendMessageW(Hwnd(combo), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str())));
}

void Win32WindowSystem::ComboResetContent(ws::Window combo) {
    if (combo != ws::Window::None) SendMessageW(Hwnd(combo), CB_RESETCONTENT, 0, 0);
}

int Win32WindowSystem::ComboGetCurSel(ws::Window combo) {
    // The same -1 that the control answers when nothing is selected.
    if (combo == ws::Window::None) return -1;
    return int(SendMessageW(Hwnd(combo), CB_GETCURSEL, 0, 0));
}

void Win32WindowSystem::EditSetLimit(ws::Window edit, int characters) {
    // The edit control takes 0 as its own largest limit, not as an empty field, and negative
    // values end up there too. The limit counts UTF-16 units.
    if (edit != ws::Window::None) SendMessageW(Hwnd(edit), EM_SETLIMITTEXT, WPARAM(std::max(characters, 0)), 0);
}

// ---- Virtual list view ----------------------------------------------------------------

bool Win32WindowSystem::ListSetColumns(ws::Window list, const ws::ListColumn* columns, int count) {
    if (list == ws::Window::None || count < 0 || (columns == nullptr && count > 0)) return false;
    HWND h = Hwnd(list);
    // The first argument is the mask: only this style bit changes and the others stay as they are.
    SendMessageW(h, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    // The remaining columns move down after each deletion, so index 0 is deleted until that fails.
    // A repeated call therefore replaces the old columns.
    while (SendMessageW(h, LVM_DELETECOLUMN, 0, 0) != FALSE) {
    }
    for (int i = 0; i < count; ++i) {
        std::wstring title = WideFromUtf8(columns[i].titleUtf8);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        column.fmt = columns[i].rightAligned && i > 0 ? LVCFMT_RIGHT : LVCFMT_LEFT;  // the first column is always left
        column.cx = columns[i].width;
        column.pszText = title.data();
        column.iSubItem = i;
        // A failure midway leaves the columns inserted so far in place.
        if (SendMessageW(h, LVM_INSERTCOLUMNW, WPARAM(i), reinterpret_cast<LPARAM>(&column)) < 0) return false;
    }
    return true;
}

void Win32WindowSystem::ListSetItemCount(ws::Window list, int count) {
    if (list == ws::Window::None) return;
    // The selected and the focused row only: the state of every row at once
    // (item -1) costs a walk over all of them in some list views, a second
    // at a million rows.
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    // Each pass clears both bits of the row it finds. If one row is both selected and focused, the
    // first pass clears it and the second finds nothing.
    for (const LPARAM which : {LPARAM(LVNI_SELECTED), LPARAM(LVNI_FOCUSED)}) {
        const LRESULT row = SendMessageW(Hwnd(list), LVM_GETNEXTITEM, WPARAM(-1), which);
        if (row >= 0) SendMessageW(Hwnd(list), LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&state));
    }
    // A virtual list keeps only the count; the texts are asked for through LVN_GETDISPINFOW as
    // rows are drawn.
    SendMessageW(Hwnd(list), LVM_SETITEMCOUNT, WPARAM(std::max(count, 0)), 0);
}

void Win32WindowSystem::ListRedraw(ws::Window list) {
    if (list != ws::Window::None) InvalidateRect(Hwnd(list), nullptr, FALSE);
}

int Win32WindowSystem::ListGetSelection(ws::Window list) {
    if (list == ws::Window::None) return -1;
    // Starting at -1 includes row 0 in the search; the answer is -1 when no row is selected.
    return int(SendMessageW(Hwnd(list), LVM_GETNEXTITEM, WPARAM(-1), MAKELPARAM(LVNI_SELECTED, 0)));
}

void Win32WindowSystem::ListSetSelection(ws::Window list, int row) {
    if (list == ws::Window::None) return;
    HWND h = Hwnd(list);
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    // With no bits set in `state`, item -1 removes selection and focus from all rows at once.
    if (row < 0) {
        SendMessageW(h, LVM_SETITEMSTATE, WPARAM(-1), reinterpret_cast<LPARAM>(&state));
        return;
    }
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(h, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&state));
    // FALSE means that a partly visible row is not enough, so the list scrolls until the whole row
    // shows.
    SendMessageW(h, LVM_ENSUREVISIBLE, WPARAM(row), FALSE);
}
