// Reads the resource section of a Windows executable (PE32 or PE32+): every
// resource with its type, name, language and bytes.  Broken or foreign files
// give a failure status, never a read outside the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace resgen::pe {

// A resource type or name: a 16-bit ordinal or a UTF-16 string.
struct ResourceKey {
    bool isOrdinal = true;
    std::uint16_t ordinal = 0;
    std::u16string text;

    bool Is(std::uint16_t value) const { return isOrdinal && ordinal == value; }
};

struct Resource {
    ResourceKey type, name;
    std::uint16_t language = 0;
    std::uint32_t codePage = 0;
    std::vector<std::uint8_t> data;
};

enum class ReadStatus {
    Ok,
    NotPe,             // no MZ/PE signatures or an unknown optional header
    Truncated,         // a header or table runs past the end of the file
    NoResources,       // a valid image without a resource directory
    BadResourceTree,   // the directory tree is malformed or points outside
};

struct ReadResult {
    ReadStatus status = ReadStatus::NotPe;
    std::string detail;  // what was wrong, for messages
    std::vector<Resource> resources;
};

// Upper bound on resources read; a tree claiming more is refused rather than
// expanded (shared subdirectories could otherwise multiply without end).
inline constexpr std::size_t kMaxResources = 4096;

ReadResult ReadResources(std::span<const std::uint8_t> image);

// Every resource of that type and ordinal name, in any language.
std::vector<const Resource*> FindAll(const std::vector<Resource>& resources, std::uint16_t type, std::uint16_t name);

const char* StatusName(ReadStatus status);

}  // namespace resgen::pe
