#include "host/dos_fs/dos_name.hpp"

#include "files/file_host.hpp"

namespace nilfile::host {

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::string apply_blank_rule(std::string_view component) {
    std::string s(component);
    for (;;) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        if (s == "." || s == "..") return s;
        // Three dots or more are no directory and no FAT name.
        if (s.find_first_not_of('.') == std::string::npos) return {};
        if (s.back() == '.') {
            s.pop_back();
            continue;
        }
        break;
    }
    // A FAT name has one dot; the blanks that pad the name field before it
    // are not part of the name.
    const auto dot = s.find('.');
    if (dot != std::string::npos) {
        auto first_blank = dot;
        while (first_blank > 0 && s[first_blank - 1] == ' ') --first_blank;
        s.erase(first_blank, dot - first_blank);
    }
    return s;
}

ParsedName parse_any_path(std::string_view name) {
    ParsedName parsed;
    if (name.empty()) {
        parsed.error = dos::file_not_found;
        return parsed;
    }
    if (name.size() >= 2 && name[1] == ':') {
        const char drive = name[0];
        if (drive != 'C' && drive != 'c') {
            parsed.error = dos::invalid_drive;
            return parsed;
        }
        name.remove_prefix(2);
    }
    if (!name.empty() && is_separator(name.front())) {
        parsed.path.absolute = true;
        name.remove_prefix(1);
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        const std::string_view piece = name.substr(start, end - start);
        // Doubled separators add nothing, as on the host.
        if (!piece.empty()) {
            std::string component = apply_blank_rule(piece);
            // A component of blanks and dots only names no directory entry.
            if (component.empty()) {
                parsed.error = dos::path_not_found;
                return parsed;
            }
            parsed.path.components.push_back(std::move(component));
        }
        start = end + 1;
    }
    parsed.path.trailing_separator =
        !name.empty() && is_separator(name.back()) && !parsed.path.components.empty();
    return parsed;
}

ParsedName parse_placeholder(std::string_view name) {
    ParsedName parsed;
    for (const char c : name) {
        if (is_separator(c) || c == ':') {
            parsed.error = dos::path_not_found;
            return parsed;
        }
    }
    std::string component = apply_blank_rule(name);
    if (component.empty() || component == "." || component == "..") {
        parsed.error = dos::path_not_found;
        return parsed;
    }
    parsed.path.components.push_back(std::move(component));
    return parsed;
}

}  // namespace nilfile::host
