/*
 * Four pure functions turn a record, a typed text or a path into a value, without shared state or
 * a required order of calls. Input that fits nothing still gets an answer: a made-up entry, an
 * invalid norm, a default format or an empty folder.
 */
#include "results/choices.h"

#include <cctype>

namespace results {

JournalEntry EntryForRecord(const std::vector<JournalEntry>& journal, const ArchiveRecord& record) {
    const JournalEntry* best = nullptr;
    // The whole journal is scanned because entries may come in any order. The strict comparison
    // keeps the earlier entry when two have the same lastChanged.
    for (const JournalEntry& entry : journal)
        if (entry.testNumber == record.TestNumber() && entry.record.bytes == record.bytes &&
            (best == nullptr || entry.lastChanged > best->lastChanged))
            best = &entry;
    if (best != nullptr) return *best;
    JournalEntry alone;
    alone.testNumber = record.TestNumber();
    alone.record = record;
    alone.firstSeen = alone.lastChanged = kTimeNotKnown;
    return alone;
}

ParsedNorm ParseNorm(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.empty()) return {};
    std::int32_t whole = 0;
    std::size_t i = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // Counts digits, not value, so "0030" is refused as well; whole stays at most 999 and
        // cannot overflow.
        if (i >= 3) return {false, std::nullopt};  // more than kNormMaxHundredths
        whole = whole * 10 + (text[i] - '0');
    }
    // At least one digit must come before the separator: ",5" and "-5" are invalid.
    if (i == 0) return {false, std::nullopt};
    std::int32_t hundredths = 0;
    if (i < text.size()) {
        if (text[i] != ',' && text[i] != '.') return {false, std::nullopt};
        const std::string_view decimals = text.substr(i + 1);
        if (decimals.empty() || decimals.size() > 2) return {false, std::nullopt};
        for (char c : decimals)
            if (!std::isdigit(static_cast<unsigned char>(c))) return {false, std::nullopt};
        // A single decimal is tenths: "30,5" gives 50 and so 3050, while "30,05" gives 5 and so
        // 3005.
        hundredths = (decimals[0] - '0') * 10 + (decimals.size() == 2 ? decimals[1] - '0' : 0);
    }
    return {true, whole * 100 + hundredths};
}

ExportFormat ExportFormatFor(std::string_view pathUtf8, int typeIndex) {
    const auto endsWith = [&](std::string_view suffix) {
        if (pathUtf8.size() < suffix.size()) return false;
        // Only the path is lowered, so the suffixes passed in must be lower case.
        for (std::size_t k = 0; k < suffix.size(); ++k)
            if (std::tolower(static_cast<unsigned char>(pathUtf8[pathUtf8.size() - suffix.size() + k])) != suffix[k])
                return false;
        return true;
    };
    if (endsWith(".csv")) return ExportFormat::Csv;
    if (endsWith(".json")) return ExportFormat::Json;
    // Reached only without a known extension; any index but 1 means CSV.
    return typeIndex == 1 ? ExportFormat::Json : ExportFormat::Csv;
}

std::string FolderOf(std::string_view pathUtf8) {
    const std::size_t last = pathUtf8.find_last_of("/\\");
    if (last == std::string_view::npos) return {};
    if (last == 0) return std::string(pathUtf8.substr(0, 1));  // the root itself
    return std::string(pathUtf8.substr(0, last));
}

}  // namespace results
