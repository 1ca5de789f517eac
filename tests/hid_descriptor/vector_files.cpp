/*
 * Turns the text of captured vector files into structures that tests can compare.
 * ParsePreparsedDump reads `name = value` lines one at a time and stops at the first malformed
 * one. ParseRealDescriptor tries its four readers in a fixed order, each running only while no
 * earlier one has set the format, and then compares the byte total with any count the file states.
 * Both parsers reset their output first, and a failed parse can leave it partly filled.
 * CollectionIndex and InterfaceKey cut a device path at the same "&col" marker, so they must agree
 * on how it is found.
 */
#include "vector_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vectors {
namespace {

// Stripping '\r' makes files with CRLF line ends read like LF ones, since Lines splits on '\n'
// alone.
std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> Tokens(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string t; in >> t;) out.push_back(t);
    return out;
}

// The size test must come first, as it guards both index accesses. The casts matter because
// isxdigit is undefined for negative char values. Decimal text such as "10" passes too, so callers
// have to judge by position.
bool IsHexPair(const std::string& t) {
    return t.size() == 2 && std::isxdigit(static_cast<unsigned char>(t[0])) &&
           std::isxdigit(static_cast<unsigned char>(t[1]));
}

std::uint8_t HexByte(const std::string& t) { return static_cast<std::uint8_t>(std::strtoul(t.c_str(), nullptr, 16)); }

// "0x1F" is hex, anything else signed decimal.
bool ParseNumber(const std::string& s, std::int64_t& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    // A bare "0x" is too short for this branch; the decimal one stops at its 'x' and the text is
    // rejected.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        v = static_cast<std::int64_t>(std::strtoull(s.c_str() + 2, &end, 16));
    } else {
        v = std::strtoll(s.c_str(), &end, 10);
    }
    // The number must reach the end of the string, so "12ab" fails. v has been written by then
    // even when the result is false.
    return end != nullptr && *end == '\0';
}

// Lines of a C array: nothing but `0xHH,` tokens before an optional comment.
bool CArrayLine(const std::string& line, std::vector<std::uint8_t>& out) {
    std::string code = line.substr(0, line.find("//"));
    code = Trim(code);
    if (code.rfind("0x", 0) != 0 && code.rfind("0X", 0) != 0) return false;
    // Collected apart from out, so a line that fails halfway adds nothing to the descriptor.
    std::vector<std::uint8_t> bytes;
    std::istringstream in(code);
    for (std::string tok; std::getline(in, tok, ',');) {
        tok = Trim(tok);
        if (tok.empty()) continue;
        // Exactly four characters per token: "0x05" passes, while "0x5", "0x0501" or two values
        // without a comma between them reject the whole line.
        if (tok.size() != 4 || (tok[1] != 'x' && tok[1] != 'X') || !IsHexPair(tok.substr(2))) return false;
        bytes.push_back(HexByte(tok.substr(2)));
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
    return !bytes.empty();
}

// Prefix plus data length. The low two bits give the data size, with 3 meaning four bytes: 0x85
// gives 2, 0x26 gives 3 and 0x27 gives 5.
std::size_t ItemLength(std::uint8_t prefix) { return 1 + ((prefix & 3) == 3 ? 4 : (prefix & 3)); }

// A decoded listing line, "Report ID (3) 85 03": the item's bytes are the
// trailing hex pairs, the first of them a prefix whose size matches.
bool ListingLine(const std::string& line, std::vector<std::uint8_t>& out) {
    const auto toks = Tokens(line);
    std::size_t first = toks.size();
    while (first > 0 && IsHexPair(toks[first - 1])) --first;
    // Descriptive text can itself end in something like a hex pair, so the run may start too
    // early. With "10 85 03", 0x10 announces one byte but three remain; 0x85 announces two and two
    // remain, so the item is 85 03.
    for (std::size_t s = first; s < toks.size(); ++s) {
        if (ItemLength(HexByte(toks[s])) == toks.size() - s) {
            for (std::size_t i = s; i < toks.size(); ++i) out.push_back(HexByte(toks[i]));
            return true;
        }
    }
    return false;
}

// A byte count the file states, in any of the recorded styles.
std::optional<std::size_t> StatedCount(const std::vector<std::string>& lines) {
    for (const auto& l : lines) {
        const std::string t = Trim(l);
        // %n proves the whole line matched, not just its number.
        std::size_t n = 0;
        int end = 0;
        for (const char* pattern : {"// %zu bytes%n", "(%zu bytes)%n", "Length (and contents): %zu%n"}) {
            // Reset for each pattern because sscanf stores %n only when it gets that far. "// 10
            // items" still converts one number, but end stays 0 and the line is refused; "// 27
            // bytes" sets end to 11, its full length.
            end = 0;
            if (std::sscanf(t.c_str(), pattern, &n, &end) == 1 && std::size_t(end) == t.size()) return n;
        }
    }
    return std::nullopt;
}

}  // namespace

// The range is half open: firstCap 2 and lastCap 5 select 2, 3 and 4, and indices the dump lacks
// are skipped. t must be below 3. The pointers refer into caps, so they must not outlive the dump.
std::vector<const Fields*> PreparsedDump::ListedCaps(std::size_t t) const {
    std::vector<const Fields*> out;
    for (const auto& [index, fields] : caps) {
        if (index >= capsInfo[t].firstCap && index < capsInfo[t].lastCap) out.push_back(&fields);
    }
    return out;
}

bool ParsePreparsedDump(const std::string& text, PreparsedDump& dump, std::string& error) {
    dump = PreparsedDump{};
    bool sawMagic = false;
    for (const auto& raw : Lines(text)) {
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            error = "line without '=': " + line;
            return false;
        }
        const std::string name = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        if (name == "dev->path") {
            // The path is text, so it is taken before the number check, without its first and last
            // characters.
            dump.path = value.size() >= 2 ? value.substr(1, value.size() - 2) : value;
            continue;
        }
        // Dropped before ParseNumber, so values here that are not numeric cannot fail the dump.
        // Names that match nothing further down are ignored as well, but their values must still
        // be numbers.
        if (name.rfind("dev->", 0) == 0 || name.find("UnknownTokens") != std::string::npos) continue;
        std::int64_t v = 0;
        if (!ParseNumber(value, v)) {
            error = "not a number: " + line;
            return false;
        }
        int index = 0;
        char field[64] = {};
        if (name == "pp_data->MagicKey") {
            sawMagic = v == 0x48696450204B4452;
        } else if (name == "pp_data->Usage") {
            dump.usage = v;
        } else if (name == "pp_data->UsagePage") {
            dump.usagePage = v;
        } else if (name == "pp_data->NumberLinkCollectionNodes") {
            // Requiring 2 conversions means both index and field were read. The width 63 leaves
            // room for the terminator in field, and %s keeps dotted names such as "Range.UsageMin"
            // whole.
            dump.numberLinkCollectionNodes = v;
        } else if (std::sscanf(name.c_str(), "pp_data->caps_info[%d]->%63s", &index, field) == 2) {
            if (index < 0 || index > 2) {
                error = "caps_info index out of range: " + line;
                return false;
            }
            const std::string f = field;
            CapsInfo& ci = dump.capsInfo[static_cast<std::size_t>(index)];
            if (f == "FirstCap") ci.firstCap = v;
            else if (f == "LastCap") ci.lastCap = v;
            else if (f == "NumberOfCaps") ci.numberOfCaps = v;
            else if (f == "ReportByteLength") ci.reportByteLength = v;
        } else if (std::sscanf(name.c_str(), "pp_data->cap[%d]->%63s", &index, field) == 2) {
            dump.caps[index][field] = v;
        } else if (std::sscanf(name.c_str(), "pp_data->LinkCollectionArray[%d]->%63s", &index, field) == 2) {
            // Checked before the resize, so a negative or huge index cannot drive the allocation.
            // Indices skipped by the dump stay as empty Fields.
            if (index < 0 || index > 0xFFFF) {
                error = "link collection index out of range: " + line;
                return false;
            }
            if (dump.linkNodes.size() <= static_cast<std::size_t>(index)) dump.linkNodes.resize(index + 1);
            dump.linkNodes[static_cast<std::size_t>(index)][field] = v;
        }
    }
    if (!sawMagic) {
        error = "no preparsed-data magic key";
        return false;
    }
    return true;
}

bool ParseRealDescriptor(const std::string& text, RealDescriptor& out, std::string& error) {
    out = RealDescriptor{};
    const auto lines = Lines(text);
    std::optional<std::size_t> stated = StatedCount(lines);

    // Linux hid-decode: "R: <count> <bytes...>".
    for (const auto& l : lines) {
        if (l.rfind("R:", 0) != 0) continue;
        const auto toks = Tokens(l.substr(2));
        // An empty "R:" line leaves the format unset, so the readers below still get their turn.
        if (toks.empty()) break;
        // This count replaces whatever StatedCount found elsewhere in the file.
        stated = std::strtoul(toks[0].c_str(), nullptr, 10);
        for (std::size_t i = 1; i < toks.size(); ++i) {
            if (!IsHexPair(toks[i])) {
                error = "bad byte in R: line";
                return false;
            }
            out.bytes.push_back(HexByte(toks[i]));
        }
        out.format = "hid-decode";
        break;
    }
    // mac-hid-dump: the whole interface's descriptor after "DESCRIPTOR:".
    if (out.format.empty()) {
        auto it = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return Trim(l) == "DESCRIPTOR:"; });
        if (it != lines.end()) {
            // The block runs to the line holding "bytes)", which StatedCount has already looked
            // at, or to the end of the file. The format is set even for an empty block, which then
            // fails below for lack of bytes.
            for (++it; it != lines.end() && Trim(*it).find("bytes)") == std::string::npos; ++it) {
                for (const auto& t : Tokens(*it)) {
                    if (!IsHexPair(t)) {
                        error = "bad byte in DESCRIPTOR block";
                        return false;
                    }
                    out.bytes.push_back(HexByte(t));
                }
            }
            out.format = "mac-hid-dump";
            out.wholeInterface = true;
        }
    }
    // A C array, bare or as a prober's "Parser output" (whose raw hex part
    // is not read: it holds the same bytes).
    if (out.format.empty()) {
        // The result is ignored on purpose: lines that are not array rows add nothing and are
        // passed over.
        for (const auto& l : lines) CArrayLine(l, out.bytes);
        if (!out.bytes.empty()) out.format = "c-array";
    }
    // A decoded listing with each item's bytes at the end of its line.
    if (out.format.empty()) {
        for (const auto& l : lines) ListingLine(l, out.bytes);
        if (!out.bytes.empty()) out.format = "listing";
    }
    if (out.bytes.empty()) {
        error = "no descriptor bytes found";
        return false;
    }
    // Catches lines a lenient reader skipped. Without a stated count, whatever was read is
    // accepted.
    if (stated && *stated != out.bytes.size()) {
        error = "file states " + std::to_string(*stated) + " bytes, read " + std::to_string(out.bytes.size()) +
                " (" + out.format + ")";
        return false;
    }
    return true;
}

// Works on a lowercase copy, so "&Col02#" is found as well; atoi starts after the four characters
// of "&col" and stops at '#', giving 2.
int CollectionIndex(const std::string& path) {
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto at = lower.find("&col");
    if (at == std::string::npos) return 0;
    return std::atoi(lower.c_str() + at + 4);
}

// Lowercased so that paths differing only in case share a key. Without "&col", find returns npos
// and substr keeps the whole path.
std::string InterfaceKey(const std::string& path) {
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.substr(0, lower.find("&col"));
}

bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    // For an empty file this insertion sets failbit on s, which is not consulted: the result is
    // true with empty text.
    s << in.rdbuf();
    text = s.str();
    return true;
}

}  // namespace vectors
