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

#include "app/win32/system_dll.h"

namespace common_controls {

inline HMODULE Module() {
    static const HMODULE module = system_dll::Load(L"comctl32.dll");
    return module;
}

template <typename Function>
Function Find(const char* name) {
    return system_dll::Find<Function>(Module(), name);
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
