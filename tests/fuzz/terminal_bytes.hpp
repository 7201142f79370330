#pragma once
// What the program may send a terminal: printable ASCII, well-formed UTF-8
// without C1 controls, BEL (a tone), CAN (the end of a sequence a signal cut
// off), and ESC only to start a control sequence (CSI) or an index (ESC D).
// Anything else could start a string command, a reset or a mode change that
// the renderer does not know it made, or draw something it did not mean to.

#include <cstddef>
#include <string>
#include <string_view>

namespace nilfile::fuzz {

struct Utf8Char {
    char32_t code_point = 0;
    std::size_t length = 0;  // 0: not well-formed UTF-8
};

// The UTF-8 character at bytes[start], in its shortest form, no surrogate,
// at most U+10FFFF; length 0 for anything else.
Utf8Char decode_utf8(std::string_view bytes, std::size_t start = 0);

// Why the bytes are unfit for the terminal, or "" when they are fit.
std::string unfit_terminal_bytes(std::string_view bytes);

}  // namespace nilfile::fuzz
