/*
 * Keeps all cells in one flat array and finds each row through a ring offset, so a scroll moves
 * the offset and not the text. Every change goes through row_cells or the whole array and bumps
 * the version.
 */
#include "console/screen.hpp"

#include <algorithm>

namespace nilfile {

Screen::Screen(int width) : width_(width), cells_(static_cast<std::size_t>(rows * width)) {}

const Cell* Screen::row_cells(int row) const {
    // The window rows are a ring that starts at window_top_.
    int slot = window_top_ + row - 1;
    if (row == bottom_row) {
        slot = window_rows;
    } else if (slot >= window_rows) {
        // With window_top_ at 5, row 20 gives slot 24, which wraps to slot 0.
        slot -= window_rows;
    }
    return cells_.data() + static_cast<std::size_t>(slot * width_);
}

Cell* Screen::row_cells(int row) {
    return const_cast<Cell*>(static_cast<const Screen*>(this)->row_cells(row));
}

void Screen::put(int row, int column, std::uint8_t code) {
    row_cells(row)[column - 1] = Cell{code, normal_attribute};
    ++version_;
}

void Screen::put_run(int row, int column, std::string_view codes) {
    Cell* cell = row_cells(row) + (column - 1);
    for (const char code : codes) *cell++ = Cell{static_cast<std::uint8_t>(code), normal_attribute};
    ++version_;
}

void Screen::scroll_window() {
    window_top_ = (window_top_ + 1) % window_rows;
    // After the step, row 24 falls on the slot that held row 1, so its old text must be blanked.
    Cell* last = row_cells(window_rows);
    std::fill(last, last + width_, Cell{});
    ++scrolls_;
    ++version_;
}

void Screen::clear() {
    std::fill(cells_.begin(), cells_.end(), Cell{});
    window_top_ = 0;
    ++version_;
}

std::string Screen::row_text(int row) const {
    std::string text(static_cast<std::size_t>(width_), ' ');
    const Cell* cells = row_cells(row);
    for (int c = 0; c < width_; ++c) text[static_cast<std::size_t>(c)] = static_cast<char>(cells[c].code);
    return text;
}

}  // namespace nilfile
