// The lab-wide view's rows as the journal window's list shows them: read
// from the server a page at a time, newest first.  Where each page ends is
// kept for every page read so far (a key a page), so any of them can be read
// again; the rows only of the few pages painted last and the one ahead.  The
// list has every row of the pages read through so far, and one row more
// that says the next page is on its way, until a page comes short.
// Decisions only; the window hands the pages to a labsync::LabReader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "labdb/lab_view.h"

class LabPages {
public:
    static constexpr std::size_t kPageRows = 100;
    // A window shows fewer rows than two pages hold: the pages it paints,
    // the one ahead, and one the user scrolled back from.
    static constexpr std::size_t kPagesKept = 4;

    // From the newest row again: the pages asked before are no longer taken.
    void Reset();
    int RowCount() const;
    // The row below the last read: it stands for the page on its way.
    bool IsLoadingRow(int row) const { return !complete_ && row == int(knownRows_); }
    bool Complete() const { return complete_; }
    // The row, or nullptr when its page is not held (it is wanted then).
    const labdb::LabRow* RowAt(int row);
    // The page to read next: the one painted but not held, else the one
    // after the last painted (read ahead); none after a failure until Retry.
    std::optional<std::size_t> NextWanted() const;
    // Where page `page` starts: after the last row of the page before it.
    std::optional<labdb::LabViewKey> StartOf(std::size_t page) const;
    // The tag that names page `page` of this reading in a request.
    std::uint64_t TagOf(std::size_t page) const { return generation_ << 32 | std::uint64_t(page); }
    // An answer: its rows (`failed` with the server's words when it failed);
    // false when it was for an earlier reading and is dropped.
    bool Took(std::uint64_t tag, std::vector<labdb::LabRow> rows);
    bool Failed(std::uint64_t tag, std::string error);
    void Retry() { error_.clear(); }
    const std::string& Error() const { return error_; }
    std::size_t PagesHeld() const { return held_.size(); }

private:
    struct Page {
        std::size_t index = 0;
        std::uint64_t used = 0;
        std::vector<labdb::LabRow> rows;
    };
    const Page* Held(std::size_t page) const;

    std::uint64_t generation_ = 1;
    std::vector<labdb::LabViewKey> ends_;  // the last key of every full page read
    std::size_t knownRows_ = 0;
    bool complete_ = false;
    std::vector<Page> held_;
    std::uint64_t uses_ = 0;
    std::optional<std::size_t> wanted_, lastPainted_;
    std::string error_;
};
