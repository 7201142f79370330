#pragma once
// The bytes that give the terminal back to the shell, and the whole screen
// drawn from scratch. Both are built without allocating and read only the
// screen and static tables, so a signal handler that ends the program can
// leave the terminal showing the in-memory screen as it stands, not the last
// frame that happened to be sent.

#include <cstddef>
#include <string_view>

#include "console/console_host.hpp"
#include "console/screen.hpp"
#include "host/terminal/fixed_text.hpp"

namespace nilfile::host {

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
