// Windows' own DLLs reached at run time from the system directory instead of
// through the import table.  A DLL of the import table is loaded, and its
// DllMain run, before the program's first instruction, and those DLLs load
// further ones by name, which would then be searched for in the program's
// folder before the entry point could restrict the search (see win_main.cpp).
#pragma once

#include <windows.h>

namespace system_dll {

// `file` from the system directory only; null when it cannot be loaded.
inline HMODULE Load(const wchar_t* file) {
    HMODULE loaded = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (loaded != nullptr) return loaded;
    // Systems without the search flags: the full path in the system directory.
    wchar_t path[MAX_PATH];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length + 1 + lstrlenW(file) >= MAX_PATH) return HMODULE{};
    path[length] = L'\\';
    lstrcpyW(path + length + 1, file);
    return LoadLibraryW(path);
}

// A function of `module` by name; null when the module or the function is missing.
template <typename Function>
Function Find(HMODULE module, const char* name) {
    const FARPROC address = module != nullptr ? GetProcAddress(module, name) : nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

}  // namespace system_dll
