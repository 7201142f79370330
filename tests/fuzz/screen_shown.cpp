/*
 * Compares a terminal emulator's cells and cursor with the in-memory screen and describes the
 * first difference, with a dump of the terminal, or returns an empty string when they agree.
 * Expected characters come from a table of code points indexed by byte value.
 */
#include "fuzz/screen_shown.hpp"

#include <array>
#include <cstdint>

#include "fuzz/terminal_bytes.hpp"
#include "host/terminal/cp437.hpp"

namespace nilfile::fuzz {
namespace {

const testing::CellColour kGrey{false, true, 7};
const testing::CellColour kBlack{false, true, 0};

// The glyph of every byte value as one code point, as an emulator cell holds it.
const std::array<char32_t, 256>& glyphs() {
    // Built on the first call and then shared, so comparing a cell costs a lookup instead of a
    // decode.
    static const std::array<char32_t, 256> table = [] {
        std::array<char32_t, 256> t{};
        for (int code = 0; code < 256; ++code)
            t[code] = decode_utf8(host::cp437_utf8(static_cast<std::uint8_t>(code))).code_point;
        return t;
    }();
    return table;
}

std::string position(int row, int column) { return std::to_string(row) + ";" + std::to_string(column); }

}  // namespace

std::string screen_not_shown(const testing::Emulator& terminal, const Screen& screen, CursorState cursor) {
    const auto& glyph = glyphs();
    // Runs over the terminal's size, not the screen's, to catch stray output beyond the screen:
    // with 80 columns on a terminal of 100, columns 81 to 100 must look blank.
    for (int row = 1; row <= terminal.rows(); ++row) {
        for (int column = 1; column <= terminal.columns(); ++column) {
            const auto cell = terminal.cell(row, column);
            const bool on_screen = row <= Screen::rows && column <= screen.width();
            const std::uint8_t code = on_screen ? screen.cell(row, column).code : ' ';
            // Outside the screen only the character counts; its colours may be anything.
            const bool right =
                cell.code_point == glyph[code] && (!on_screen || (cell.fg == kGrey && cell.bg == kBlack));
            if (!right) {
                return "cell " + position(row, column) + " shows code point " +
                       std::to_string(cell.code_point) + " fg " + std::to_string(cell.fg.index) + " bg " +
                       std::to_string(cell.bg.index) + ", wanted byte " + std::to_string(code) + "\n" +
                       terminal.dump();
            }
        }
    }
    if (terminal.cursor_visible() != cursor.visible)
        return std::string("the cursor is ") + (cursor.visible ? "hidden" : "shown") + "\n" + terminal.dump();
    // A hidden cursor may stand anywhere, so its position is compared only when it is visible.
    if (cursor.visible && (terminal.cursor_row() != cursor.row || terminal.cursor_column() != cursor.column))
        return "the cursor should stand at " + position(cursor.row, cursor.column) + "\n" + terminal.dump();
    return "";
}

}  // namespace nilfile::fuzz
