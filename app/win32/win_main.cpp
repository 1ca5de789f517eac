// The Windows entry point: the program on the Win32 window system with the
// executable's HID backend.  The command line and the show command are not
// used; the window is visible because its template says so.
#include <memory>

#include "app/program.h"
#include "app/win32/program_hid_platform.h"
#include "app/win32/win32_window_system.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    Win32WindowSystem windowSystem;
    const std::unique_ptr<hidp::HidPlatform> hidPlatform = CreateProgramHidPlatform();
    if (!hidPlatform) return 0;
    return RunProgram(windowSystem, *hidPlatform,
                      static_cast<ws::Instance>(reinterpret_cast<std::uintptr_t>(instance)));
}
