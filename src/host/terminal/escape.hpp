#pragma once
// The bytes the terminal host sends: the few VT100/xterm control sequences,
// the text they are put together in without allocating, and the two pieces
// built from them that a signal handler sends too (the hand-back to the shell,
// the whole screen drawn from scratch). Everything here is output only: the
// program never asks the terminal anything.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

#include "console/console_host.hpp"
#include "console/screen.hpp"

namespace nilfile::host {

// Text built in storage given once, never allocating: what a signal handler
// sends is put together with it, as is anything sent from the main flow with
// the same bytes.
class FixedText {
public:
    explicit FixedText(std::span<char> room) : room_(room) {}

    // What does not fit is dropped: the rooms are sized for the most that
    // is ever put in them.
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

namespace nilfile::host {

// The hand-back and the whole screen are built without allocating and read
// only the screen and static tables, so a signal handler that ends the program
// can leave the terminal showing the in-memory screen as it stands, not the
// last frame that happened to be sent.
// Room the leave sequence needs at most.
inline constexpr std::size_t leave_max = 64;
// Room the whole 25 x 80 screen needs at most: every cell a three-byte glyph,
// a position for every row, the modes and the erase around them.
inline constexpr std::size_t whole_screen_max = Screen::rows * (80 * 3 + 16) + 64;

// Ends what a frame cut off halfway left open: the escape sequence cancelled
// (CAN), synchronized output ended. When the whole screen is erased next, a
// glyph cut off halfway is ended too, before synchronized output ends, so
// that no terminal joins its first bytes with later text; whatever that
// draws, the erase removes.
void append_cut_off_end(FixedText& out, bool erase_follows);

// Scroll region reset, colours reset, autowrap and cursor on, the cursor at
// the output position (clamped to the 25 x width screen).
void append_leave(FixedText& out, CursorState cursor, int width);

// The terminal erased in the screen's colours (the SGR sequence `colours`)
// with autowrap off, then every row drawn from its first column to its last
// non-blank cell. The cursor is left wherever the last row ended: a leave
// sequence or a frame places it.
void append_whole_screen(FixedText& out, const Screen& screen, std::string_view colours);

}  // namespace nilfile::host
