#pragma once
// The string operations the scanner is written with: columns counted from 1,
// a search that finds nothing gives 0. A start column below 1 or a negative
// count is an argument out of range (error 5).

#include <string>
#include <string_view>

#include "errors/error_trap.hpp"

namespace nilfile {

inline constexpr std::size_t max_string_length = 32767;

class StringOps {
public:
    StringOps(ErrorTrap& errors, Location location) : errors_(errors), location_(location) {}

    // The first n characters of s (all of s when shorter).
    std::string first(std::string_view s, int n) const;
    // From column c on, at most n characters; empty when c lies beyond the end.
    std::string part(std::string_view s, int column, int count) const;
    // The column where t first begins in s at or after column c, or 0.
    int find(int column, std::string_view s, std::string_view t) const;
    std::string concat(std::string_view s, std::string_view t) const;

private:
    ErrorTrap& errors_;
    Location location_;
};

}  // namespace nilfile
