/*
 * Turns a journal's condition into Russian sentences for the user. StateOf copies the condition
 * into plain values, and JournalStateText builds the text from those alone, so it can also
 * describe a state filled in by hand. The sentences follow a fixed order: a file set aside, the
 * state itself, then moved, waiting and dropped rows, and last the backup and the stale log.
 */
#include "journal/journal_notice.h"

#include <cstdio>

#include "protocol/window_texts.h"

namespace {

// Formats twice: the first pass only measures, the second writes. For "abc" the length is 3, the
// buffer 4 to hold the closing zero, and the resize cuts that zero off. An error or an empty
// result gives an empty string, which Append skips. Arguments must fit the format's conversions,
// so strings are passed as c_str().
template <typename... Args>
std::string Format(const char* format, Args... args) {
    const int length = std::snprintf(nullptr, 0, format, args...);
    if (length <= 0) return {};
    std::string text(std::size_t(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.resize(std::size_t(length));
    return text;
}

// Puts the space before a sentence only when text precedes it, so skipped sentences leave no stray
// blanks.
void Append(std::string& text, const std::string& sentence) {
    if (sentence.empty()) return;
    if (!text.empty()) text += ' ';
    text += sentence;
}

}  // namespace

JournalState StateOf(const Journal& journal, const JournalOpenOutcome& opened) {
    JournalState s;
    s.status = journal.Status();
    s.path = journal.Path();
    s.readOnly = journal.IsReadOnly();
    s.lastFlush = journal.LastFlushStatus();
    s.waiting = journal.Queued();
    s.dropped = journal.Dropped();
    s.moved = journal.WasMoved();
    s.opened = opened;
    return s;
}

// These phrases are set into the sentence about waiting rows; a status without one falls back on
// its general text.
std::string WhyNotWritten(JournalStatus status) {
    switch (status) {
    case JournalStatus::DiskFull: return "диск заполнен";
    case JournalStatus::Locked: return "файл занят другой программой";
    case JournalStatus::ReadOnly: return "файл или папка только для чтения";
    case JournalStatus::Moved: return "файл перемещён или заменён";
    case JournalStatus::Corrupt: return "файл повреждён";
    case JournalStatus::Foreign: return "файл не является журналом";
    default: return std::string(JournalStatusText(status));
    }
}

std::string JournalStateText(const JournalState& s) {
    const char* path = s.path.c_str();
    std::string text;
    if (!s.opened.setAside.empty())
        Append(text, Format(texts::kJournalSetAsideFormat, path, s.opened.setAside.c_str()));
    switch (s.status) {
    case JournalStatus::Off:
    case JournalStatus::NoLocation: Append(text, std::string(JournalStatusText(s.status))); break;
    case JournalStatus::Corrupt:
        // When the damaged file was set aside, the first sentence has already said so.
        if (s.opened.setAside.empty()) Append(text, Format(texts::kJournalDamagedFormat, path));
        break;
    case JournalStatus::Foreign:
        Append(text, Format(texts::kJournalRefusedFormat, path, s.opened.detail.c_str()));
        break;
    case JournalStatus::ReadOnly:
        if (s.readOnly) {
            Append(text, Format(texts::kJournalReadOnlyFormat, path));
            break;
        }
        // Here readOnly is false, so the default case names the status and the file.
        [[fallthrough]];
    default:
        if (s.readOnly) Append(text, Format(texts::kJournalReadOnlyFormat, path));
        else Append(text, Format(texts::kJournalFileFormat, std::string(JournalStatusText(s.status)).c_str(), path));
        break;
    }
    if (s.moved) Append(text, Format(texts::kJournalMovedFormat, path));
    // Rows may be queued simply because their turn has not come; they are mentioned only when the
    // last flush failed.
    if (s.waiting > 0 && s.lastFlush != JournalStatus::Ok)
        Append(text, Format(texts::kJournalWaitingFormat, s.waiting, WhyNotWritten(s.lastFlush).c_str()));
    // The cast gives the argument one type on all platforms, as std::uint64_t may be unsigned long
    // or unsigned long long.
    if (s.dropped > 0) Append(text, Format(texts::kJournalDroppedFormat, static_cast<unsigned long long>(s.dropped)));
    if (!s.opened.backup.empty()) Append(text, Format(texts::kJournalBackupFormat, s.opened.backup.c_str()));
    if (!s.opened.staleLog.empty()) Append(text, Format(texts::kJournalStaleLogFormat, s.opened.staleLog.c_str()));
    return text;
}
