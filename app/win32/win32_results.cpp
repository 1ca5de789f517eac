// The Win32 side of the seam's ways out of the program: the clipboard, the
// Save As dialog, opening a file in the user's program for it, and the error
// message box.  Texts arrive as UTF-8 and go to the wide (W) functions.
#include "app/win32/win32_window_system.h"

#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>

#include <cstring>
#include <string>

#include "app/win32/system_dll.h"
#include "app/win32/wide_text.h"

namespace {

HWND Hwnd(ws::Window w) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(w)); }

// The clipboard, opened for the time of one change.
class OpenClipboardScope {
public:
    explicit OpenClipboardScope(HWND owner) {
        // Another program may hold it for a moment: try a few times.
        for (int attempt = 0; attempt < 10 && !open_; ++attempt) {
            open_ = OpenClipboard(owner) != FALSE;
            if (!open_) Sleep(10);
        }
    }
    ~OpenClipboardScope() {
        if (open_) CloseClipboard();
    }
    OpenClipboardScope(const OpenClipboardScope&) = delete;
    OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
    bool Open() const { return open_; }

private:
    bool open_ = false;
};

}  // namespace

bool Win32WindowSystem::SetClipboardTextUtf8(ws::Window owner, const char* textUtf8) {
    const std::wstring text = WideFromUtf8(textUtf8);
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory == nullptr) return false;
    void* target = GlobalLock(memory);
    if (target == nullptr) {
        GlobalFree(memory);
        return false;
    }
    std::memcpy(target, text.c_str(), bytes);
    GlobalUnlock(memory);
    OpenClipboardScope clipboard(Hwnd(owner));
    if (!clipboard.Open() || EmptyClipboard() == FALSE || SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
        GlobalFree(memory);  // still ours: the clipboard did not take it
        return false;
    }
    return true;  // the clipboard owns the memory now
}

bool Win32WindowSystem::ChooseSaveFile(ws::Window owner, const ws::SaveFileRequest& request, char* pathBuffer,
                                       int size, int& typeIndex) {
    if (pathBuffer == nullptr || size <= 0) return false;
    pathBuffer[0] = '\0';
    // "Name\0*.ext\0" per type, then a final \0.
    std::wstring filter;
    for (int i = 0; i < request.typeCount && request.types != nullptr; ++i) {
        filter += WideFromUtf8(request.types[i].nameUtf8) + L'\0';
        filter += WideFromUtf8(request.types[i].patternUtf8) + L'\0';
    }
    filter += L'\0';
    const std::wstring title = WideFromUtf8(request.titleUtf8);
    const std::wstring folder = WideFromUtf8(request.folderUtf8);
    const std::wstring extension =
        request.typeCount > 0 && request.types != nullptr ? WideFromUtf8(request.types[0].extensionUtf8) : std::wstring();
    std::wstring file = WideFromUtf8(request.fileNameUtf8);
    constexpr std::size_t kFileUnits = 32768;  // the longest path Windows has
    if (file.size() >= kFileUnits) file.clear();
    file.resize(kFileUnits, L'\0');

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = Hwnd(owner);
    dialog.lpstrFilter = request.typeCount > 0 ? filter.c_str() : nullptr;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = DWORD(kFileUnits);
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
    dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_EXPLORER;
    // comdlg32 and shell32 are loaded on first use (see system_dll.h).
    static const HMODULE dialogs = system_dll::Load(L"comdlg32.dll");
    const auto getSaveFileName = system_dll::Find<BOOL(WINAPI*)(OPENFILENAMEW*)>(dialogs, "GetSaveFileNameW");
    if (getSaveFileName == nullptr || getSaveFileName(&dialog) == FALSE) return false;

    const int units = int(wcsnlen(file.c_str(), kFileUnits));
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, file.c_str(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0 || bytes >= size) return false;
    WideCharToMultiByte(CP_UTF8, 0, file.c_str(), units, pathBuffer, bytes, nullptr, nullptr);
    pathBuffer[bytes] = '\0';
    typeIndex = dialog.nFilterIndex > 0 ? int(dialog.nFilterIndex) - 1 : 0;
    return true;
}

bool Win32WindowSystem::OpenWithUserProgram(ws::Window owner, const char* pathUtf8) {
    const std::wstring path = WideFromUtf8(pathUtf8);
    if (path.empty()) return false;
    static const HMODULE shell = system_dll::Load(L"shell32.dll");
    const auto shellExecuteEx = system_dll::Find<BOOL(WINAPI*)(SHELLEXECUTEINFOW*)>(shell, "ShellExecuteExW");
    if (shellExecuteEx == nullptr) return false;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No message box of the shell's own when no program takes the type: the
    // caller says what happened, once.
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.hwnd = Hwnd(owner);
    info.lpVerb = L"open";
    info.lpFile = path.c_str();
    info.nShow = SW_SHOWNORMAL;
    return shellExecuteEx(&info) != FALSE;
}

void Win32WindowSystem::ShowErrorMessage(ws::Window owner, const char* textUtf8, const char* captionUtf8) {
    MessageBoxW(Hwnd(owner), WideFromUtf8(textUtf8).c_str(), WideFromUtf8(captionUtf8).c_str(), MB_OK | MB_ICONERROR);
}

bool Win32WindowSystem::AskRetry(ws::Window owner, const char* textUtf8, const char* captionUtf8) {
    return MessageBoxW(Hwnd(owner), WideFromUtf8(textUtf8).c_str(), WideFromUtf8(captionUtf8).c_str(),
                       MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY;
}

void Win32WindowSystem::ShowInformationMessage(ws::Window owner, const char* textUtf8, const char* captionUtf8) {
    MessageBoxW(Hwnd(owner), WideFromUtf8(textUtf8).c_str(), WideFromUtf8(captionUtf8).c_str(),
                MB_OK | MB_ICONINFORMATION);
}
