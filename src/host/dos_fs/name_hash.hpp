#pragma once
// The key a directory index files a name under: a 32-bit hash of the name
// with ASCII letters in capitals, so that names equal ignoring case share it.

#include <cstdint>
#include <string_view>

namespace nilfile::host {

// Any function that gives names equal ignoring case the same value will do;
// tests put in one that makes names collide.
using NameHash = std::uint32_t (*)(std::string_view name);

std::uint32_t folded_name_hash(std::string_view name);

// ASCII letters in capitals; other bytes as they are.
inline char to_capital(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Holds no small letter a to z: the name is its own capital form.
bool in_capitals(std::string_view name);

// Equality of ASCII letters without regard to case; other bytes as they are.
bool equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace nilfile::host
