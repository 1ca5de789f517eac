// The HID backend of the executable being linked.  Each Windows executable
// links exactly one definition: the real program the Win32 HID backend, the
// demo program the loopback link to the virtual apparatus.
#pragma once

#include <memory>

#include "hid/hid_platform.h"

std::unique_ptr<hidp::HidPlatform> CreateProgramHidPlatform();
