#pragma once
// How a name handed to the file host splits into the drive, the root and the
// path components, with the blank rule of FAT names applied to each
// component. Pure text work: nothing here looks at the disk.

#include <array>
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
// The result is the two pieces of the component that remain, in order.
struct BlankRuleResult {
    std::string_view before_dot;
    std::string_view from_dot;  // the dot and the extension, or empty
    std::size_t size() const { return before_dot.size() + from_dot.size(); }
};
BlankRuleResult blank_rule(std::string_view component);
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

// A host file name of at most 255 bytes, kept without allocating, ending in
// a zero byte for the calls that take it.
class HostName {
public:
    static constexpr std::size_t max_length = 255;
    HostName() { text_[0] = '\0'; }
    // Returns false, keeping the name as it was, when the pieces together
    // are too long for a file name.
    bool assign(std::string_view first, std::string_view second = {});
    std::string_view view() const { return {text_.data(), length_}; }
    const char* c_str() const { return text_.data(); }
    bool empty() const { return length_ == 0; }
    bool operator==(const HostName& other) const { return view() == other.view(); }
    // Letters a to z made capitals.
    void make_capitals();

private:
    // Not cleared beforehand: only the bytes up to the zero byte count.
    std::array<char, max_length + 1> text_;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    std::size_t length_ = 0;
};

// A name that must stay in the working directory: one component, no
// separator or colon, no byte below 32 and not 127 (control bytes in a file
// name would reach whoever lists the directory later as commands to their
// terminal, and a line feed breaks line-based scripts), and not empty, "."
// or ".." after the blank rule. Bytes from 128 up are kept as they are.
struct PlaceholderName {
    std::uint16_t error = 0;  // a DOS code when the name names nothing here; 0 otherwise
    HostName name;            // after the blank rule, letters in capitals
};
PlaceholderName parse_placeholder(std::string_view name);

}  // namespace nilfile::host
