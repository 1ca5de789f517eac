/*
 * Checks and normalises what is entered for objects, methods and test assignments. Each Check
 * first requires valid UTF-8, then trims the name in place, then tests the numbers, so bad text is
 * reported ahead of a bad value. ParseScaled turns typed decimals into scaled integers, the form
 * in which the range checks take them.
 */
#include "journal/journal_lab_values.h"

namespace journal_lab {
namespace {

// An absent value passes, since these fields are optional; both limits are allowed values.
bool InRange(const std::optional<std::int32_t>& value, std::int32_t least, std::int32_t most) {
    return !value || (*value >= least && *value <= most);
}

bool Valid(const std::optional<lab::Norm>& norm) {
    return !norm || (norm->minMeanHundredths >= 1 && norm->minMeanHundredths <= kMaxNormHundredths &&
                     InRange(norm->maxCoefficientPercent, 0, kMaxPercent));
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool IsUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = std::uint8_t(text[i]);
        // The lead byte's high bits give the sequence length; 0 marks a stray continuation byte or
        // an impossible lead.
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // Keeps the loop below from reading past the end when the text stops inside a character.
        if (length == 0 || i + length > text.size()) return false;
        // The mask keeps the lead byte's payload: for C3 A9 it is 3, and the next byte makes it
        // E9.
        std::uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = std::uint8_t(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // C0 80 decodes to 0, below the 0x80 that two bytes must reach, so it is refused.
        if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

std::string Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// With one decimal, "12,5" gives 125 and "12" gives 120. Blanks, a plus sign, "5." and ".5" give
// none, as do more decimals than asked for; nothing is rounded.
std::optional<std::int32_t> ParseScaled(std::string_view text, int decimals, bool negative) {
    const bool minus = negative && !text.empty() && text.front() == '-';
    if (minus) text.remove_prefix(1);
    const std::size_t point = text.find_first_of(",.");
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (whole.empty() || (point != std::string_view::npos && fraction.empty()) ||
        fraction.size() > std::size_t(decimals))
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : whole) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked at each digit so that a long number cannot overflow the 64-bit value.
        if (value > 1000000000) return std::nullopt;
    }
    for (int k = 0; k < decimals; ++k) {
        // Missing decimals count as zeros, which brings every input to the same scale.
        const char c = std::size_t(k) < fraction.size() ? fraction[std::size_t(k)] : '0';
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > 1000000000) return std::nullopt;
    return std::int32_t(minus ? -value : value);
}

JournalStatus Check(lab::LabObject& object) {
    if (!IsUtf8(object.name) || !IsUtf8(object.kind) || !IsUtf8(object.place) || !IsUtf8(object.serial))
        return JournalStatus::InvalidText;
    // The trimmed name stays in the caller's object even when a later test fails; kind, place and
    // serial are not trimmed.
    object.name = Trimmed(object.name);
    if (object.name.empty() || !InRange(object.voltageClassTenthsKv, 1, kMaxVoltageClassTenths) ||
        !Valid(object.norm))
        return JournalStatus::InvalidValue;
    return JournalStatus::Ok;
}

JournalStatus Check(lab::LabMethod& method) {
    if (!IsUtf8(method.name)) return JournalStatus::InvalidText;
    method.name = Trimmed(method.name);
    if (method.name.empty() || !Valid(method.norm) ||
        !InRange(method.validity.maxCoefficientPercent, 0, kMaxPercent) ||
        !InRange(method.validity.maxRangePercent, 0, kMaxPercent))
        return JournalStatus::InvalidValue;
    return JournalStatus::Ok;
}

JournalStatus Check(TestAssignment& assignment) {
    if (!IsUtf8(assignment.operatorName)) return JournalStatus::InvalidText;
    assignment.operatorName = Trimmed(assignment.operatorName);
    // An empty operator name is accepted, unlike an object's or method's name, and so is an id of
    // 0. Whether the ids exist is not looked up here.
    if (assignment.objectId < 0 || assignment.methodId < 0 ||
        !InRange(assignment.temperatureTenths, kMinTemperatureTenths, kMaxTemperatureTenths))
        return JournalStatus::InvalidValue;
    return JournalStatus::Ok;
}

}  // namespace journal_lab
