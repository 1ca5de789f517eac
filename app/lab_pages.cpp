/*
 * Keeps a sliding set of pages over a list whose length is learned only by reading it. Painting
 * calls RowAt, which notes the page it lacks; NextWanted picks the page to ask for, and Took or
 * Failed receives the answer under the tag made for it. Reset starts a new generation, so late
 * answers to older requests no longer match.
 */
#include "app/lab_pages.h"

#include <algorithm>

void LabPages::Reset() {
    ++generation_;
    ends_.clear();
    knownRows_ = 0;
    complete_ = false;
    held_.clear();
    wanted_.reset();
    lastPainted_.reset();
    error_.clear();
}

// One full page read gives 101 rows; a second page of 37 completes the list at 137.
int LabPages::RowCount() const { return int(knownRows_) + (complete_ ? 0 : 1); }

const LabPages::Page* LabPages::Held(std::size_t page) const {
    for (const Page& p : held_)
        if (p.index == page) return &p;
    return nullptr;
}

// Row 250 is place 50 of page 2. Each call marks the page as used, which decides what Took drops;
// the pointer holds only until the pages next change.
const labdb::LabRow* LabPages::RowAt(int row) {
    if (row < 0 || row >= RowCount()) return nullptr;
    const std::size_t page = std::size_t(row) / kPageRows;
    lastPainted_ = page;
    for (Page& p : held_)
        if (p.index == page) {
            p.used = ++uses_;
            const std::size_t at = std::size_t(row) % kPageRows;
            return at < p.rows.size() ? &p.rows[at] : nullptr;
        }
    wanted_ = page;
    return nullptr;
}

std::optional<std::size_t> LabPages::NextWanted() const {
    if (!error_.empty()) return std::nullopt;
    // A page can be read once the one before it was: its start is known.
    const auto readable = [&](std::size_t page) {
        // With two keys in ends_, pages 0 and 1 can be read again and page 2 for the first time,
        // unless the list is complete; page 3 has no known start.
        return page <= ends_.size() && Held(page) == nullptr && (page < ends_.size() || !complete_);
    };
    if (wanted_ && readable(*wanted_)) return wanted_;
    const std::size_t ahead = lastPainted_ ? *lastPainted_ + 1 : 0;
    if (readable(ahead)) return ahead;
    if (readable(0)) return std::size_t(0);  // nothing painted yet: the first page
    return std::nullopt;
}

std::optional<labdb::LabViewKey> LabPages::StartOf(std::size_t page) const {
    if (page == 0 || page > ends_.size()) return std::nullopt;
    return ends_[page - 1];
}

bool LabPages::Took(std::uint64_t tag, std::vector<labdb::LabRow> rows) {
    if (tag >> 32 != generation_) return false;
    const std::size_t page = std::size_t(tag & 0xFFFFFFFFu);
    if (page > ends_.size() || rows.size() > kPageRows) return false;
    error_.clear();
    if (page == ends_.size()) {  // the first reading of this page: the list grows
        // Only a first reading changes the length; reading a page again replaces its rows alone.
        knownRows_ = page * kPageRows + rows.size();
        if (rows.size() == kPageRows) ends_.push_back(labdb::KeyOf(rows.back()));
        else complete_ = true;
    }
    if (wanted_ == page) wanted_.reset();
    held_.erase(std::remove_if(held_.begin(), held_.end(), [&](const Page& p) { return p.index == page; }),
                held_.end());
    // The page used longest ago makes room.
    if (held_.size() >= kPagesKept)
        held_.erase(std::min_element(held_.begin(), held_.end(),
                                     [](const Page& a, const Page& b) { return a.used < b.used; }));
    held_.push_back({page, ++uses_, std::move(rows)});
    return true;
}

bool LabPages::Failed(std::uint64_t tag, std::string error) {
    if (tag >> 32 != generation_) return false;
    // Error() must not be empty after a failure, since NextWanted stops on it.
    error_ = error.empty() ? std::string("?") : std::move(error);
    return true;
}
