// ZELT-12K-demo: the virtual apparatus of zelt-sim over the loopback link.
#include "app/win32/program_hid_platform.h"
#include "hid/link/link_hid_platform.h"

std::unique_ptr<hidp::HidPlatform> CreateProgramHidPlatform() {
    return std::make_unique<LinkHidPlatform>();
}
