// The common controls (comctl32) reached at run time instead of through the
// import table.  A DLL of the import table is loaded, and its DllMain run,
// before the program's first instruction; comctl32's start loads further
// DLLs by name (the theme library, the display driver under Wine), which
// then would be searched for in the program's folder before the entry point
// could restrict the search (see win_main.cpp).  Loaded on first use, after
// that restriction, from the system directory; the side-by-side binding of
// the manifest still chooses version 6.
#pragma once

#include <windows.h>
#include <commctrl.h>

namespace common_controls {

inline HMODULE Module() {
    static const HMODULE module = [] {
        HMODULE loaded = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (loaded != nullptr) return loaded;
        // Systems without the search flags: the full path in the system directory.
        wchar_t path[MAX_PATH];
        const UINT length = GetSystemDirectoryW(path, MAX_PATH);
        if (length == 0 || length + 14 >= MAX_PATH) return HMODULE{};
        lstrcpyW(path + length, L"\\comctl32.dll");
        return LoadLibraryW(path);
    }();
    return module;
}

template <typename Function>
Function Find(const char* name) {
    const HMODULE module = Module();
    const FARPROC address = module != nullptr ? GetProcAddress(module, name) : nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

inline BOOL InitEx(DWORD classes) {
    const auto init = Find<BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*)>("InitCommonControlsEx");
    const INITCOMMONCONTROLSEX request{sizeof(INITCOMMONCONTROLSEX), classes};
    return init != nullptr && init(&request);
}

inline void Init() {
    if (const auto init = Find<void(WINAPI*)()>("InitCommonControls")) init();
}

inline HWND CreateStatus(LONG style, LPCWSTR text, HWND parent, UINT id) {
    const auto create = Find<HWND(WINAPI*)(LONG, LPCWSTR, HWND, UINT)>("CreateStatusWindowW");
    return create != nullptr ? create(style, text, parent, id) : nullptr;
}

}  // namespace common_controls
