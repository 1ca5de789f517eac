/* A DLL that someone put into the program's folder under the name of a DLL
 * the program loads.  When it is loaded it leaves a marker file beside
 * itself, named like itself with ".loaded-in-" and the base name of the
 * process's executable added (Wine's own processes started from the same
 * folder may load it too; they are not the program), and does nothing else.  It
 * imports only kernel32 and no C runtime, so that one build serves under
 * every name (a planted msvcrt.dll must not need the C runtime). */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    WCHAR path[2 * MAX_PATH + 16];
    WCHAR exe[MAX_PATH];
    const DWORD length = GetModuleFileNameW(instance, path, MAX_PATH);
    const DWORD exeLength = GetModuleFileNameW(NULL, exe, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || exeLength == 0 || exeLength >= MAX_PATH) return TRUE;
    const WCHAR* exeName = exe;
    for (const WCHAR* c = exe; *c; ++c)
        if (*c == L'\\' || *c == L'/') exeName = c + 1;
    lstrcpyW(path + length, L".loaded-in-");
    lstrcatW(path, exeName);
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return TRUE;
}
