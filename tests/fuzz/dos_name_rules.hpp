#pragma once
// The rules for a placeholder name in the DOS view of a directory, written
// out plainly and apart from the program's code, for the dos_names target to
// check the program against.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nilfile::fuzz {

// A byte below 32 or 127 (control bytes would send escape sequences to
// whoever lists the directory later), a separator or the drive colon.
inline bool holds_unfit_byte(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 32 || b == 127 || c == '/' || c == '\\' || c == ':';
    });
}

inline bool holds_control_byte(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 32 || b == 127;
    });
}

// Blanks at the end and a dot that ends the name are dropped, as often as
// they come; then the blanks right before the name's (first) dot. "." and
// ".." stay as they are.
inline std::string after_blank_rule(std::string_view name) {
    std::string s(name);
    for (;;) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        if (s == "." || s == ".." || s.empty() || s.back() != '.') break;
        s.pop_back();
    }
    const auto dot = s.find('.');
    if (dot != std::string::npos && s != "." && s != "..") {
        auto blanks = dot;
        while (blanks > 0 && s[blanks - 1] == ' ') --blanks;
        s.erase(blanks, dot - blanks);
    }
    return s;
}

// The name names no file in the working directory: the probe and the create
// both fail with "path not found".
inline bool names_no_file(std::string_view name) {
    if (holds_unfit_byte(name)) return true;
    const std::string kept = after_blank_rule(name);
    return kept.empty() || kept == "." || kept == "..";
}

inline bool same_ignoring_case(std::string_view a, std::string_view b) {
    const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

// The entry a name (after the blank rule) stands for, as on a FAT disk: the
// entry of exactly that name, otherwise the first in byte order that equals
// it ignoring the case of ASCII letters.
inline std::optional<std::string> matching_entry(const std::vector<std::string>& entries,
                                                 std::string_view name) {
    if (std::find(entries.begin(), entries.end(), name) != entries.end()) return std::string(name);
    std::optional<std::string> first;
    for (const std::string& entry : entries) {
        if (!same_ignoring_case(entry, name)) continue;
        // Byte order: the bytes compared as unsigned, as std::string does.
        if (!first || entry < *first) first = entry;
    }
    return first;
}

}  // namespace nilfile::fuzz
