// The small decisions of getting results out of the program, as pure
// functions of values: which journal entry stands for the test the archive
// view shows, the norm as the user writes it, the export format of a chosen
// file, the folder to offer next time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_table.h"
#include "journal/journal_entry.h"

namespace results {

// A first-seen time the exports and the test report show as no time at all
// (the first second after year 9999).
inline constexpr std::int64_t kTimeNotKnown = 253402300800;

// The journal's entry of `record`: the same test number and the same 16
// bytes (so a test of another apparatus with the same number is not taken);
// of several, the one changed last.  Without one, an entry of the record
// alone: no apparatus, no time first seen (kTimeNotKnown), no sample or note.
JournalEntry EntryForRecord(const std::vector<JournalEntry>& journal, const ArchiveRecord& record);

// A norm as the user writes it, in kV: "30", "30,5", "30.25" (at most two
// decimals, at most 999,99) gives hundredths of a kV; blank gives no norm;
// anything else is invalid.
inline constexpr std::int32_t kNormMaxHundredths = 99999;
// The range as the messages about a norm state it.
inline constexpr const char* kNormRangeText = "от 0 до 999,99 кВ";
struct ParsedNorm {
    bool valid = true;
    std::optional<std::int32_t> hundredths;  // none: no norm
};
ParsedNorm ParseNorm(std::string_view text);

enum class ExportFormat { Csv, Json };
// The format of an export to `pathUtf8`: its extension .csv or .json (any
// case) decides; otherwise the file type chosen in the dialog (0 CSV, 1 JSON).
ExportFormat ExportFormatFor(std::string_view pathUtf8, int typeIndex);

// The folder of `pathUtf8` (without the last separator, '/' or '\'), empty
// when it names none.
std::string FolderOf(std::string_view pathUtf8);

}  // namespace results
