#pragma once
#include <cstdint>

namespace nilfile {

// A key as the PC keyboard queue holds it. Extended keys (cursor and
// function keys, Alt combinations) have code 0 and are told apart by scan.
struct Key {
    std::uint8_t code = 0;
    std::uint8_t scan = 0;
    bool extended() const { return code == 0; }
    friend bool operator==(const Key&, const Key&) = default;
};

namespace scan {
inline constexpr std::uint8_t up = 72, down = 80, left = 75, right = 77;
inline constexpr std::uint8_t home = 71, end = 79, page_up = 73, page_down = 81;
inline constexpr std::uint8_t insert = 82, del = 83;
inline constexpr std::uint8_t f1 = 59, f10 = 68, f11 = 133, f12 = 134;
}  // namespace scan

}  // namespace nilfile
