#include "results/platform_file.h"

namespace results {

// std::filesystem::equivalent compares device and inode, which is the
// identity here; devices live in their own folder, not under every name.
bool SameFileByIdentity(const std::filesystem::path&, const std::filesystem::path&) { return false; }

bool IsDeviceName(const std::filesystem::path&) { return false; }

}  // namespace results
