#include "host/terminal/renderer.hpp"

#include <algorithm>
#include <cstring>

#include "host/terminal/cp437.hpp"
#include "host/terminal/escape.hpp"

namespace nilfile::host {
namespace {

// Unchanged cells between two changed ones that are rewritten rather than
// skipped with a new cursor position: a position costs at least six bytes.
constexpr int max_gap = 4;

}  // namespace

Renderer::Renderer(int width, std::string_view colours)
    : width_(width), colours_(colours), shadow_(static_cast<std::size_t>(Screen::rows * width), 0) {
    // Runs once: each code maps to the first code drawn with the same glyph.
    for (int code = 0; code < 256; ++code) {
        const auto glyph = cp437_utf8(static_cast<std::uint8_t>(code));
        int first = 0;
        while (cp437_utf8(static_cast<std::uint8_t>(first)) != glyph) ++first;
        same_glyph_[static_cast<std::size_t>(code)] = static_cast<std::uint8_t>(first);
    }
}

std::string Renderer::enter() const {
    std::string out;
    out += escape::autowrap_off;
    out += escape::cursor_hidden;
    out += colours_;
    out += escape::window_region;
    return out;
}

std::string Renderer::leave(CursorState cursor) const {
    std::array<char, leave_max> room;
    FixedText out(room);
    append_leave(out, cursor, width_);
    return std::string(out.view());
}

void Renderer::frame_lost() {
    cut_off_ = true;
    full_repaint_ = true;
}

bool Renderer::frame_due(const Screen& screen, CursorState cursor, int tones) const {
    if (full_repaint_ || tones > 0) return true;
    if (screen.version() != last_version_ || screen.scroll_count() != last_scrolls_) return true;
    // Where a hidden cursor stands is invisible, so only its showing counts then.
    if (cursor.visible != cursor_shown_) return true;
    return cursor.visible && (cursor.row != last_cursor_.row || cursor.column != last_cursor_.column);
}

void Renderer::frame(const Screen& screen, CursorState cursor, int tones, std::string& out) {
    if (!frame_due(screen, cursor, tones)) return;
    if (cut_off_) {
        std::array<char, 32> room;
        FixedText end(room);
        append_cut_off_end(end, true);  // the repaint below erases the terminal
        out += end.view();
        cut_off_ = false;
    }
    out += escape::sync_begin;
    out += colours_;
    // Hidden while cells are drawn: no cursor runs across a terminal without synchronized output.
    out += escape::cursor_hidden;
    cursor_shown_ = false;
    if (full_repaint_)
        repaint(out);
    else
        replay_scrolls(screen, out);
    draw_changes(screen, out);
    place_cursor(cursor, out);
    out.append(static_cast<std::size_t>(std::max(tones, 0)), escape::bell);
    out += escape::sync_end;
    last_version_ = screen.version();
    last_scrolls_ = screen.scroll_count();
    last_cursor_ = cursor;
}

void Renderer::repaint(std::string& out) {
    // Modes again too: after a resume or another program the terminal may have lost them.
    out += escape::autowrap_off;
    out += escape::window_region;
    out += colours_;
    out += escape::erase_display;
    std::fill(shadow_.begin(), shadow_.end(), same_glyph_[' ']);
    full_repaint_ = false;
}

std::size_t Renderer::differences(const Screen& screen, int shift) const {
    const std::uint8_t blank = same_glyph_[' '];
    std::size_t count = 0;
    for (int row = 1; row <= Screen::window_rows; ++row) {
        const int source = row + shift;
        const std::uint8_t* shown = source <= Screen::window_rows ? shadow_row(source) : nullptr;
        for (int column = 1; column <= width_; ++column) {
            const std::uint8_t wanted = same_glyph_[screen.cell(row, column).code];
            if (wanted != (shown ? shown[column - 1] : blank)) ++count;
        }
    }
    return count;
}

void Renderer::replay_scrolls(const Screen& screen, std::string& out) {
    if (screen.scroll_count() <= last_scrolls_) return;
    // More than a window's worth of scrolls leaves nothing of the old window.
    const int shift =
        static_cast<int>(std::min<std::uint64_t>(screen.scroll_count() - last_scrolls_, Screen::window_rows));
    // The window may have been cleared or rewritten since; scroll only when it saves cells.
    if (differences(screen, shift) >= differences(screen, 0)) return;

    out += colours_;               // the rows scrolled in are erased in the current colours
    out += escape::window_region;  // homes the cursor
    escape::append_position(out, Screen::window_rows, 1);
    for (int i = 0; i < shift; ++i) out += escape::index_down;

    const auto row_bytes = static_cast<std::size_t>(width_);
    std::memmove(shadow_row(1), shadow_row(1 + shift),
                 row_bytes * static_cast<std::size_t>(Screen::window_rows - shift));
    std::fill(shadow_row(Screen::window_rows - shift + 1), shadow_row(Screen::window_rows + 1),
              same_glyph_[' ']);
}

void Renderer::draw_changes(const Screen& screen, std::string& out) {
    for (int row = 1; row <= Screen::rows; ++row) draw_row(screen, row, out);
}

void Renderer::draw_row(const Screen& screen, int row, std::string& out) {
    const int columns = std::min(width_, screen.width());
    std::uint8_t* shown = shadow_row(row);
    auto wanted = [&](int column) { return same_glyph_[screen.cell(row, column).code]; };
    int column = 1;
    while (column <= columns) {
        if (wanted(column) == shown[column - 1]) {
            ++column;
            continue;
        }
        int last = column;
        for (int next = column + 1; next <= columns && next - last <= max_gap + 1; ++next)
            if (wanted(next) != shown[next - 1]) last = next;
        escape::append_position(out, row, column);
        for (int c = column; c <= last; ++c) {
            out += cp437_utf8(screen.cell(row, c).code);
            shown[c - 1] = wanted(c);
        }
        column = last + 1;
    }
}

void Renderer::place_cursor(CursorState cursor, std::string& out) {
    if (!cursor.visible) return;
    escape::append_position(out, std::clamp(cursor.row, 1, Screen::rows),
                            std::clamp(cursor.column, 1, width_));
    out += escape::cursor_shown;
    cursor_shown_ = true;
}

}  // namespace nilfile::host
