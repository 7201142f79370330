#include "host/dos_fs/dos_name.hpp"

#include <algorithm>
#include <cstring>

#include "files/ascii.hpp"
#include "files/file_host.hpp"

namespace nilfile::host {

bool is_separator(char c) { return c == '/' || c == '\\'; }

namespace {

// A FAT name has one dot; the blanks that pad the name field before it are
// not part of the name.
BlankRuleResult without_padding(std::string_view s) {
    const void* found = s.empty() ? nullptr : std::memchr(s.data(), '.', s.size());
    if (found == nullptr) return {s, {}};
    const auto dot = static_cast<std::size_t>(static_cast<const char*>(found) - s.data());
    auto first_blank = dot;
    while (first_blank > 0 && s[first_blank - 1] == ' ') --first_blank;
    return {s.substr(0, first_blank), s.substr(dot)};
}

// Drops the blanks at the end, and a dot that ends the name, as often as
// they come; "." and ".." stay, and a name of dots only is no name.
std::string_view without_blanks_and_dots_at_the_end(std::string_view s) {
    for (;;) {
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        if (s.empty() || s == "." || s == "..") return s;
        // Three dots or more are no directory and no FAT name.
        if (s.find_first_not_of('.') == std::string_view::npos) return {};
        if (s.back() != '.') return s;
        s.remove_suffix(1);
    }
}

}  // namespace

BlankRuleResult blank_rule(std::string_view s) {
    // Most names end in a letter or digit and start with neither: then only
    // the padding before the dot can go.
    if (!s.empty() && s.back() != ' ' && s.back() != '.' && s.front() != '.') return without_padding(s);
    s = without_blanks_and_dots_at_the_end(s);
    if (s == "." || s == "..") return {s, {}};
    return without_padding(s);
}

std::string apply_blank_rule(std::string_view component) {
    const BlankRuleResult kept = blank_rule(component);
    std::string s;
    s.reserve(kept.size());
    s.append(kept.before_dot).append(kept.from_dot);
    return s;
}

namespace {

// The drive and the root: "C:" and a leading separator are taken off the
// name; another drive is an error.
std::uint16_t take_drive_and_root(std::string_view& name, DosPath& path) {
    if (name.size() >= 2 && name[1] == ':') {
        if (name[0] != 'C' && name[0] != 'c') return dos::invalid_drive;
        name.remove_prefix(2);
    }
    if (!name.empty() && is_separator(name.front())) {
        path.absolute = true;
        name.remove_prefix(1);
    }
    return 0;
}

}  // namespace

ParsedName parse_any_path(std::string_view name) {
    ParsedName parsed;
    if (name.empty()) {
        parsed.error = dos::file_not_found;
        return parsed;
    }
    if ((parsed.error = take_drive_and_root(name, parsed.path)) != 0) return parsed;
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
        const std::string_view piece = name.substr(start, end - start);
        start = end + 1;
        // Doubled separators add nothing, as on the host.
        if (piece.empty()) continue;
        std::string component = apply_blank_rule(piece);
        // A component of blanks and dots only names no directory entry.
        if (component.empty()) {
            parsed.error = dos::path_not_found;
            return parsed;
        }
        parsed.path.components.push_back(std::move(component));
    }
    parsed.path.trailing_separator =
        !name.empty() && is_separator(name.back()) && !parsed.path.components.empty();
    return parsed;
}

bool HostName::assign(std::string_view first, std::string_view second) {
    if (first.size() + second.size() > max_length) return false;
    // An empty view may have no data at all, which memcpy must not be handed.
    if (!first.empty()) std::memcpy(text_.data(), first.data(), first.size());
    if (!second.empty()) std::memcpy(text_.data() + first.size(), second.data(), second.size());
    length_ = first.size() + second.size();
    text_[length_] = '\0';
    return true;
}

void HostName::make_capitals() {
    for (std::size_t i = 0; i < length_; ++i) text_[i] = to_capital(text_[i]);
}

namespace {

// What a byte of a placeholder name tells: refused are the separators, the
// drive colon and control bytes.
constexpr std::uint8_t refused = 1, small_letter = 2;
constexpr std::array<std::uint8_t, 256> placeholder_byte = [] {
    std::array<std::uint8_t, 256> kinds{};
    for (int c = 0; c < 32; ++c) kinds[c] = refused;
    kinds[127] = kinds['/'] = kinds['\\'] = kinds[':'] = refused;
    for (int c = 'a'; c <= 'z'; ++c) kinds[c] = small_letter;
    return kinds;
}();

}  // namespace

PlaceholderName parse_placeholder(std::string_view name) {
    PlaceholderName parsed;
    std::uint8_t seen = 0;
    for (const char c : name) seen |= placeholder_byte[static_cast<unsigned char>(c)];
    if ((seen & refused) != 0) {
        parsed.error = dos::path_not_found;
        return parsed;
    }
    const BlankRuleResult kept = blank_rule(name);
    if (kept.size() == 0 || (kept.from_dot.empty() && (kept.before_dot == "." || kept.before_dot == "..")) ||
        !parsed.name.assign(kept.before_dot, kept.from_dot)) {
        parsed.error = dos::path_not_found;
        return parsed;
    }
    // The file layer hands names in capitals already; one that comes with
    // small letters is looked for, and made, in its capital form all the same.
    if ((seen & small_letter) != 0) parsed.name.make_capitals();
    return parsed;
}

}  // namespace nilfile::host
