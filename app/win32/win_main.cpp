// The Windows entry point: the program on the Win32 window system with the
// executable's HID backend.  The command line and the show command are not
// used; the window is visible because its template says so.
#include <memory>

#include "app/program.h"
#include "app/win32/program_hid_platform.h"
#include "app/win32/win32_window_system.h"

#include <windows.h>

namespace {

// Every DLL loaded by name from here on (by the program, comctl32 or the C
// runtime) comes from the system directory only, never from the program's
// folder or the working directory, where anyone could put one.  Systems
// without the call (Windows 7 before KB2533623) keep their default search.
void LoadDllsFromTheSystemDirectoryOnly() {
    using SetDirectories = BOOL(WINAPI*)(DWORD);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const FARPROC address = kernel ? GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr;
    if (address == nullptr) return;
    const auto set = reinterpret_cast<SetDirectories>(reinterpret_cast<void (*)()>(address));
    set(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    LoadDllsFromTheSystemDirectoryOnly();
    Win32WindowSystem windowSystem;
    const std::unique_ptr<hidp::HidPlatform> hidPlatform = CreateProgramHidPlatform();
    if (!hidPlatform) return 0;
    return RunProgram(windowSystem, *hidPlatform,
                      static_cast<ws::Instance>(reinterpret_cast<std::uintptr_t>(instance)));
}
