// ZELT-12K: the apparatus on USB, through the Windows HID class driver.
#include "app/win32/program_hid_platform.h"
#include "hid/win32/win32_hid_platform.h"

std::unique_ptr<hidp::HidPlatform> CreateProgramHidPlatform() {
    return std::make_unique<Win32HidPlatform>();
}
