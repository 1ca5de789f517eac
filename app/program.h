// The program's entry, the same on every platform: build the main dialog,
// register it, run it.  WinMain (app/win32) and the headless program call it
// with their window system and HID backend.
#pragma once

#include "app/window_system.h"
#include "hid/hid_platform.h"

// Returns the process exit code (0).  On a real platform the process ends
// inside the dialog's WM_CLOSE handling and this does not return.
int RunProgram(ws::WindowSystem& windowSystem, hidp::HidPlatform& hidPlatform,
               ws::Instance instance);
