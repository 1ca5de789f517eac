// Readers for the captured HID test vectors: the text dump of the platform's
// preparsed data, and the several free-form formats in which the devices'
// real report descriptors were recorded.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vectors {

// One `pp_data->...->Field = value` record, numbers already converted.
using Fields = std::map<std::string, std::int64_t>;

struct CapsInfo {
    std::int64_t firstCap = 0, lastCap = 0, numberOfCaps = 0, reportByteLength = 0;
};

struct PreparsedDump {
    std::string path;  // dev->path, for the &colNN of a multi-collection interface
    std::int64_t usage = 0, usagePage = 0;
    std::array<CapsInfo, 3> capsInfo{};
    std::int64_t numberLinkCollectionNodes = 0;
    std::map<std::int64_t, Fields> caps;  // by global cap index
    std::vector<Fields> linkNodes;

    // The caps the dump lists for report type t, in index order.
    std::vector<const Fields*> ListedCaps(std::size_t t) const;
};

// Parses the dump; false with a message when it is malformed.
bool ParsePreparsedDump(const std::string& text, PreparsedDump& dump, std::string& error);

struct RealDescriptor {
    std::vector<std::uint8_t> bytes;
    std::string format;          // which reader took it
    bool wholeInterface = false; // several top-level collections, not one
};

// Takes the descriptor bytes out of a `_real` file, checking them against
// any byte count the file states.
bool ParseRealDescriptor(const std::string& text, RealDescriptor& out, std::string& error);

// The 1-based &colNN of a device path, or 0 when the path has none.
int CollectionIndex(const std::string& path);
// The device path without its &colNN part and everything after it: equal
// for the collections of one interface.
std::string InterfaceKey(const std::string& path);

bool ReadFile(const std::string& path, std::string& text);

}  // namespace vectors
