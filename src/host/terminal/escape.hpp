#pragma once
// The VT100/xterm sequences the terminal host sends (it never asks the
// terminal anything), and the pieces a signal handler sends too.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

#include "console/console_host.hpp"
#include "console/screen.hpp"

namespace nilfile::host {

// Text built in storage given once, never allocating, so a signal handler can use it.
class FixedText {
public:
    explicit FixedText(std::span<char> room) : room_(room) {}

    // What does not fit is dropped: rooms are sized for the most put in them.
    void append(std::string_view bytes) {
        const std::size_t take = std::min(bytes.size(), room_.size() - size_);
        if (take > 0) std::memcpy(room_.data() + size_, bytes.data(), take);
        size_ += take;
    }
    void push_back(char c) { append(std::string_view(&c, 1)); }
    void clear() { size_ = 0; }

    std::string_view view() const { return {room_.data(), size_}; }

private:
    std::span<char> room_;
    std::size_t size_ = 0;
};

}  // namespace nilfile::host

namespace nilfile::host::escape {

// Light grey on black; reset_colours when NO_COLOR asks for the terminal's own.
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
// Index scrolls the region up at its bottom row; unlike a bare LF, no output
// processing of the terminal driver can turn it into something else.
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

// The length of the cursor position (CUP, from 1) written into out (position_max bytes).
std::size_t format_position(char* out, int row, int column);

// Appends the position to anything with append(std::string_view).
template <class Text>
void append_position(Text& out, int row, int column) {
    char bytes[position_max];
    out.append(std::string_view(bytes, format_position(bytes, row, column)));
}

}  // namespace nilfile::host::escape

namespace nilfile::host {

// Built without allocating from the screen and static tables, so a handler
// that ends the program leaves the screen as it stands, not the last frame.
// Room the leave sequence needs at most.
inline constexpr std::size_t leave_max = 64;
// Room the whole 25 x 80 screen needs at most: every cell a three-byte glyph,
// a position for every row, the modes and the erase around them.
inline constexpr std::size_t whole_screen_max = Screen::rows * (80 * 3 + 16) + 64;

// The row's last column whose glyph is not a blank; 0 for a blank row.
int last_drawn_column(const Screen& screen, int row);

// Ends what a frame cut off halfway left open: the sequence cancelled,
// synchronized output ended; when an erase follows (it removes what that
// draws), a cut-off glyph is ended first, so no terminal joins it to later text.
void append_cut_off_end(FixedText& out, bool erase_follows);

// Region and colours reset, autowrap and cursor on, the cursor there (clamped to the screen).
void append_leave(FixedText& out, CursorState cursor, int width);

// The terminal erased in `colours` with autowrap off, then every row drawn up
// to its last non-blank cell; the cursor is left where the last row ended.
void append_whole_screen(FixedText& out, const Screen& screen, std::string_view colours);

}  // namespace nilfile::host
