// Reads a fuzzer's bytes as a sequence of choices.  Past the end every read
// gives zeros, so a target never needs to check for the end in the middle of
// a step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzzing {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    bool Empty() const { return at >= size; }
    std::size_t Left() const { return size - at; }

    std::uint8_t Byte() { return at < size ? data[at++] : 0; }
    std::uint16_t U16() {
        const std::uint16_t low = Byte();
        return std::uint16_t(low | Byte() << 8);
    }
    // The next `count` bytes, fewer at the end of the input.
    std::vector<std::uint8_t> Take(std::size_t count) {
        if (count > Left()) count = Left();
        std::vector<std::uint8_t> bytes(data + at, data + at + count);
        at += count;
        return bytes;
    }
    std::vector<std::uint8_t> Rest() { return Take(Left()); }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

// A broken invariant: says which and stops the process the way a sanitizer
// finding does, so that the fuzzer keeps the input.
[[noreturn]] inline void Fail(const std::string& why) {
    std::fprintf(stderr, "invariant broken: %s\n", why.c_str());
    std::abort();
}

}  // namespace fuzzing
