#pragma once
// Shows the in-memory screen on a VT100/xterm-style terminal. The renderer
// keeps a shadow of what the terminal shows, so each frame carries only the
// difference: window scrolls replayed with the terminal's scroll region, then
// the runs of cells that still differ. Pure: it builds bytes and never writes
// them, so it is tested against a terminal emulator without a terminal.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console_host.hpp"
#include "console/screen.hpp"
#include "host/terminal/escape.hpp"

namespace nilfile::host {

class Renderer {
public:
    // width: the screen's W (80 or 40). Only the top-left 25 rows and W
    // columns of the terminal are ever drawn on. colours: the SGR sequence
    // every cell is drawn in.
    explicit Renderer(int width, std::string_view colours = escape::screen_colours);

    int width() const { return width_; }
    std::string_view colours() const { return colours_; }

    // Puts the terminal into the state frames are drawn in: autowrap off (so
    // the last cell of row 25 never scrolls), cursor hidden, scroll window set.
    std::string enter() const;
    // Hands the terminal back: scroll region reset, colours reset, autowrap and
    // cursor on, the cursor at the given position.
    std::string leave(CursorState cursor) const;

    // The next frame erases the terminal and draws everything (first frame,
    // after a change of size, after a resume).
    void invalidate() { full_repaint_ = true; }
    bool repaint_pending() const { return full_repaint_; }

    // The last frame could not be written in full: the terminal may hold any
    // part of it, even be left inside an escape sequence or in synchronized
    // output. Nothing is assumed about what it shows any more: the next frame
    // cancels the cut-off sequence, ends synchronized output and draws
    // everything.
    void frame_lost();
    bool frame_was_lost() const { return cut_off_; }

    // True when frame() would send anything.
    bool frame_due(const Screen& screen, CursorState cursor, int tones) const;

    // Appends one frame to out, wrapped in synchronized output; appends nothing
    // when the terminal already shows this screen and cursor and no tone waits.
    void frame(const Screen& screen, CursorState cursor, int tones, std::string& out);

private:
    void repaint(std::string& out);
    void replay_scrolls(const Screen& screen, std::string& out);
    void draw_changes(const Screen& screen, std::string& out);
    void draw_row(const Screen& screen, int row, std::string& out);
    void place_cursor(CursorState cursor, std::string& out);
    std::size_t differences(const Screen& screen, int shift) const;
    std::uint8_t* shadow_row(int row) {
        return shadow_.data() + static_cast<std::size_t>((row - 1) * width_);
    }
    const std::uint8_t* shadow_row(int row) const {
        return shadow_.data() + static_cast<std::size_t>((row - 1) * width_);
    }

    int width_;
    std::string_view colours_;
    // Byte values whose glyphs look the same (0 and 32 are both blanks) share
    // one entry, so the shadow never redraws a cell that would look unchanged.
    std::array<std::uint8_t, 256> same_glyph_{};
    // What the terminal shows, row by row, as glyph entries.
    std::vector<std::uint8_t> shadow_;
    bool full_repaint_ = true;
    bool cut_off_ = false;
    bool cursor_shown_ = false;
    CursorState last_cursor_{};
    std::uint64_t last_version_ = 0;
    std::uint64_t last_scrolls_ = 0;
};

}  // namespace nilfile::host
