#pragma once
// The display's text memory: 25 rows of W character-and-attribute cells.
// Rows 1 to 24 are the scroll window; row 25 never scrolls.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nilfile {

inline constexpr std::uint8_t normal_attribute = 7;  // light grey on black

struct Cell {
    std::uint8_t code = ' ';
    std::uint8_t attribute = normal_attribute;
    friend bool operator==(const Cell&, const Cell&) = default;
};

class Screen {
public:
    static constexpr int rows = 25;
    static constexpr int window_rows = 24;
    static constexpr int bottom_row = 25;

    explicit Screen(int width);

    int width() const { return width_; }

    // Rows and columns counted from 1; callers keep them inside the screen.
    const Cell& cell(int row, int column) const { return row_cells(row)[column - 1]; }
    void put(int row, int column, std::uint8_t code);
    // The codes of `codes` from `column` on; they must fit on the row.
    void put_run(int row, int column, std::string_view codes);

    // Rows 2 to 24 move up to rows 1 to 23, row 24 becomes blank; row 25 stays.
    void scroll_window();
    void clear();

    // The text of one row, one char per cell (for tests and diagnostics).
    std::string row_text(int row) const;

    // Bumped by every change, so a renderer can tell cheaply whether a frame is due.
    std::uint64_t version() const { return version_; }
    // Window scrolls made since the screen was built; a renderer replays the
    // difference with the terminal's scroll region instead of redrawing.
    std::uint64_t scroll_count() const { return scrolls_; }

private:
    const Cell* row_cells(int row) const;
    Cell* row_cells(int row);

    int width_;
    // The window rows are a ring, so a scroll costs one blank row, not a block move.
    int window_top_ = 0;
    std::vector<Cell> cells_;  // 25 * width_: ring of 24 window rows, then row 25
    std::uint64_t version_ = 0;
    std::uint64_t scrolls_ = 0;
};

}  // namespace nilfile
