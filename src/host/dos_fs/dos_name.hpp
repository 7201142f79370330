#pragma once
// How a name handed to the file host splits into the drive, the root and the
// path components, with the blank rule of FAT names applied to each
// component. Pure text work: nothing here looks at the disk.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nilfile::host {

// `/` and `\` both separate directories.
bool is_separator(char c);

// Blanks before the dot and at the end are dropped, and so is a dot that ends
// the component ("LETTERS .TXT" is "LETTERS.TXT", "NOTES   .   " is "NOTES").
// "." and ".." (after trailing blanks are dropped) stay as they are: they
// move through the directory tree. Embedded and leading blanks stay.
std::string apply_blank_rule(std::string_view component);

struct DosPath {
    bool absolute = false;                // starts at the root of drive C:
    std::vector<std::string> components;  // after the blank rule; "." and ".." kept
    bool trailing_separator = false;      // the name ended with `/` or `\`
};

struct ParsedName {
    std::uint16_t error = 0;  // a DOS code when the name names nothing; 0 otherwise
    DosPath path;
};

// A name that may be any path: an optional drive `C:`, an optional leading
// separator for the root, then the components.
ParsedName parse_any_path(std::string_view name);

// A name that must stay in the working directory: one component, no
// separator or colon, and not empty, "." or ".." after the blank rule.
ParsedName parse_placeholder(std::string_view name);

}  // namespace nilfile::host
