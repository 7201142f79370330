#include "host/terminal/escape.hpp"

#include <charconv>

namespace nilfile::host::escape {

void append_position(std::string& out, int row, int column) {
    char text[32] = "\x1b[";
    char* end = text + sizeof text;
    char* p = std::to_chars(text + 2, end, row).ptr;
    *p++ = ';';
    p = std::to_chars(p, end, column).ptr;
    *p++ = 'H';
    out.append(text, static_cast<std::size_t>(p - text));
}

}  // namespace nilfile::host::escape
