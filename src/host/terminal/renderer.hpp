#pragma once
// Builds the frames that show the in-memory screen on a terminal: only the
// difference from a shadow of what it shows (scrolls replayed, then changed runs).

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
    // width: the screen's W (80 or 40); colours: the SGR sequence of every cell.
    explicit Renderer(int width, std::string_view colours = escape::screen_colours);

    int width() const { return width_; }
    std::string_view colours() const { return colours_; }

    // The bytes that set autowrap off (row 25's last cell never scrolls),
    // cursor hidden, scroll window set.
    std::string enter() const;
    // The bytes that hand the terminal back, the cursor at the given position.
    std::string leave(CursorState cursor) const;

    // The next frame erases the terminal and draws everything.
    void invalidate() { full_repaint_ = true; }
    bool repaint_pending() const { return full_repaint_; }

    // The last frame was cut off, maybe inside a sequence: the next cancels
    // it, ends synchronized output and draws everything.
    void frame_lost();
    bool frame_was_lost() const { return cut_off_; }

    // True when frame() would send anything.
    bool frame_due(const Screen& screen, CursorState cursor, int tones) const;

    // Appends one frame to out in synchronized output, or nothing when none is due.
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
