#pragma once
// The few VT100/xterm control sequences the terminal host sends, as text to
// append to a frame. Everything here is output only: the program never asks
// the terminal anything.

#include <cstddef>
#include <string_view>

namespace nilfile::host::escape {

// Light grey on black, set explicitly: the terminal's own default colours
// are never used, unless NO_COLOR asks for them (reset_colours then).
inline constexpr std::string_view screen_colours = "\x1b[0;37;40m";
inline constexpr std::string_view reset_colours = "\x1b[0m";
inline constexpr std::string_view autowrap_off = "\x1b[?7l";
inline constexpr std::string_view autowrap_on = "\x1b[?7h";
inline constexpr std::string_view cursor_hidden = "\x1b[?25l";
inline constexpr std::string_view cursor_shown = "\x1b[?25h";
// Rows 1 to 24 are the scroll window; row 25 stays outside every scroll.
inline constexpr std::string_view window_region = "\x1b[1;24r";
inline constexpr std::string_view whole_region = "\x1b[r";
inline constexpr std::string_view erase_display = "\x1b[2J";
// Index: at the bottom of the scroll region it scrolls the region up one row.
// An escape sequence rather than a bare LF, so no output processing of the
// terminal driver can turn it into something else.
inline constexpr std::string_view index_down =
    "\x1b"
    "D";
inline constexpr std::string_view sync_begin = "\x1b[?2026h";
inline constexpr std::string_view sync_end = "\x1b[?2026l";
inline constexpr char bell = '\a';
// Cancels a sequence that a signal cut off halfway through.
inline constexpr char cancel = '\x18';
// UTF-8 continuation bytes enough to end any character cut off halfway.
inline constexpr std::string_view glyph_end = "\x80\x80\x80";

// Bytes an absolute cursor position takes at most.
inline constexpr std::size_t position_max = 16;

// Absolute cursor position (CUP), rows and columns counted from 1. The
// formatting allocates nothing, so a signal handler can use it too: it writes
// into `out` (position_max bytes) and gives the length.
std::size_t format_position(char* out, int row, int column);

// The position appended to a frame or to text built without allocating
// (anything with append(std::string_view)).
template <class Text>
void append_position(Text& out, int row, int column) {
    char bytes[position_max];
    out.append(std::string_view(bytes, format_position(bytes, row, column)));
}

}  // namespace nilfile::host::escape
