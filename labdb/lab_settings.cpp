/*
 * Settles which lab database the station uses, screens connection strings for passwords and turns
 * random bytes into a station id. ResolveLabDatabase picks one of two settings and passes it
 * through ConnectionStringOf. HoldsPassword and WithoutPassword both rely on AttributesOf, which
 * gives offsets into the caller's string, so a masked copy keeps the rest of the text character
 * for character. No state is kept between calls.
 */
#include "labdb/lab_settings.h"

#include <cstddef>
#include <vector>

#include "labdb/odbc.h"

namespace labdb {
namespace {

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Returns a view into `text`, so it must not outlive those characters; blanks alone give an empty
// view.
std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// One attribute of a connection string: where its value starts and ends
// (braces included) in the whole string.
struct Attribute {
    std::string_view keyword;
    std::size_t valueBegin = 0, valueEnd = 0;
};

// The attributes "keyword=value;..." in order.  A value that starts with '{'
// runs to the matching '}' ("}}" stands for one brace inside it); an
// unclosed brace runs to the end.
std::vector<Attribute> AttributesOf(std::string_view text) {
    std::vector<Attribute> attributes;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t equals = text.find('=', at);
        const std::size_t semicolon = text.find(';', at);
        // In "Lab;PWD=x" the ';' at 3 comes before the '=' at 7, so the scan restarts at 4.
        // Otherwise the keyword would read "Lab;PWD" and the password would go unnoticed.
        if (equals == std::string_view::npos || (semicolon != std::string_view::npos && semicolon < equals)) {
            if (semicolon == std::string_view::npos) break;
            at = semicolon + 1;  // no value: nothing to look at
            continue;
        }
        Attribute attribute{Trimmed(text.substr(at, equals - at)), equals + 1, equals + 1};
        std::size_t end = equals + 1;
        while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
        if (end < text.size() && text[end] == '{') {
            ++end;
            while (end < text.size()) {
                if (text[end] == '}') {
                    // For "PWD={a;}}b};UID=u" the pair at 7 and 8 is stepped over, the single
                    // brace at 10 closes the value, and valueEnd is 11; the ';' at 6 does not
                    // split it.
                    if (end + 1 < text.size() && text[end + 1] == '}') {
                        end += 2;
                        continue;
                    }
                    ++end;
                    break;
                }
                ++end;
            }
            // Text between the closing brace and the next ';' still counts as part of the value,
            // so masking covers it too.
            const std::size_t next = text.find(';', end);
            end = next == std::string_view::npos ? text.size() : next;
        } else {
            const std::size_t next = text.find(';', end);
            end = next == std::string_view::npos ? text.size() : next;
        }
        attribute.valueEnd = end;
        attributes.push_back(attribute);
        at = end + 1;
    }
    return attributes;
}

bool IsPasswordKeyword(std::string_view keyword) {
    return EqualsIgnoringCase(keyword, "pwd") || EqualsIgnoringCase(keyword, "password");
}

}  // namespace

LabDatabaseSetting ResolveLabDatabase(const std::optional<std::string>& environment,
                                      const std::optional<std::string>& settingsFile) {
    LabDatabaseSetting setting;
    const std::optional<std::string>* chosen = nullptr;
    // A blank environment value falls through to the settings file, but "off" counts as chosen: it
    // leaves `connection` empty with `from` at Environment, and the file is not consulted.
    if (environment && !Trimmed(*environment).empty()) {
        setting.from = LabDatabaseSetting::From::Environment;
        chosen = &environment;
    } else if (settingsFile && !Trimmed(*settingsFile).empty()) {
        setting.from = LabDatabaseSetting::From::Settings;
        chosen = &settingsFile;
    }
    if (chosen != nullptr && !EqualsIgnoringCase(Trimmed(**chosen), kLabDatabaseOff))
        setting.connection = ConnectionStringOf(**chosen);
    return setting;
}

bool HoldsPassword(std::string_view connection) {
    for (const Attribute& a : AttributesOf(connection))
        if (IsPasswordKeyword(a.keyword) && !Trimmed(connection.substr(a.valueBegin, a.valueEnd - a.valueBegin)).empty())
            return true;
    return false;
}

std::string WithoutPassword(std::string_view connection) {
    std::string shown;
    std::size_t copied = 0;
    for (const Attribute& a : AttributesOf(connection)) {
        if (!IsPasswordKeyword(a.keyword)) continue;
        // Relies on attributes coming in ascending order. "DSN=Lab;PWD=abc;UID=u" copies 0 to 12,
        // adds the stars, resumes at 15 and gives "DSN=Lab;PWD=***;UID=u".
        shown.append(connection.substr(copied, a.valueBegin - copied));
        shown += "***";
        copied = a.valueEnd;
    }
    shown.append(connection.substr(copied));
    return shown;
}

std::string StationIdOf(const std::array<std::uint8_t, 16>& random) {
    std::array<std::uint8_t, 16> bytes = random;
    // Only the high bits are forced: 0xFF becomes 0x4F here and 0xBF in byte 8.
    bytes[6] = std::uint8_t((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = std::uint8_t((bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        id += kHex[bytes[i] >> 4];
        id += kHex[bytes[i] & 0x0F];
    }
    return id;
}

}  // namespace labdb
