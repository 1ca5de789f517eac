// What a control was last given, so that the same value is not written to it
// again.  Writing a text, a check or a position to a window costs a message
// and, for a visible control, a repaint, even when nothing changes; the poll
// tick writes the live readout, the parameter panel and the archive view
// fifty times a second, nearly always with what they already show.
//
// A control's own state may change behind the program's back only through
// the user (a click on a check box, a radio button or an up-down); the code
// that handles such an input forgets what was shown, so the next write goes
// through.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

namespace shown {

// A value of a copyable, comparable type: a position, a check, a set of
// parameters.
template <class T>
class Value {
public:
    // True when `next` differs from what was shown (or nothing is known);
    // `next` is then taken as shown, so the caller must write it.
    bool Changes(const T& next) {
        if (known && *known == next) return false;
        known = next;
        return true;
    }
    void Forget() { known.reset(); }

private:
    std::optional<T> known;
};

// A zero-terminated text, kept in a fixed buffer (no allocation).  A text
// that does not fit is never taken as known, so it is written every time.
class Text {
public:
    static constexpr std::size_t kCapacity = 48;  // bytes, the terminator included

    bool Changes(const char* next);
    void Forget() { known = false; }

private:
    std::array<char, kCapacity> text{};
    bool known = false;
};

}  // namespace shown
