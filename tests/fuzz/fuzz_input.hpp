#pragma once
// A fuzz input read as a string of small decisions. Past its end every byte
// reads as zero, so any input, the empty one included, is a complete plan,
// and an input cut short still replays its beginning the same way.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace nilfile::fuzz {

class FuzzInput {
public:
    explicit FuzzInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool empty() const { return bytes_.empty(); }

    std::uint8_t byte() {
        if (bytes_.empty()) return 0;
        const std::uint8_t b = bytes_.front();
        bytes_ = bytes_.subspan(1);
        return b;
    }

    // A number from low to high, both included (at most 256 values: one byte).
    int number(int low, int high) { return low + byte() % (high - low + 1); }

    // The next count bytes, or as many as are left.
    std::span<const std::uint8_t> take(std::size_t count) {
        const auto taken = bytes_.first(std::min(count, bytes_.size()));
        bytes_ = bytes_.subspan(taken.size());
        return taken;
    }

    std::span<const std::uint8_t> rest() { return take(bytes_.size()); }

private:
    std::span<const std::uint8_t> bytes_;
};

}  // namespace nilfile::fuzz
