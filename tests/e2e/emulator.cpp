/*
 * Feeds a program's terminal output to libvterm and compares the resulting cells and cursor with
 * the in-memory screen. Bytes go in through feed, and libvterm calls back into the same object for
 * cursor visibility, bells and replies, while cells and the cursor position are read from it on
 * demand. screen_difference checks the cells first and the cursor only when they all agree, and
 * its text ends with a dump of the emulator. Callers count rows and columns from 1, libvterm from
 * 0, so the accessors convert between the two.
 */
#include "e2e/emulator.hpp"

#include <vterm.h>

#include <sstream>

#include "host/terminal/cp437.hpp"

namespace nilfile::testing {
namespace {

// An RGB colour leaves index at -1, and a default colour keeps its flag, so neither can compare
// equal to screen_grey or screen_black even if it would look the same.
CellColour colour_of(const VTermColor& colour, bool foreground) {
    CellColour result;
    result.is_default = foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour);
    result.indexed = VTERM_COLOR_IS_INDEXED(&colour);
    if (result.indexed) result.index = colour.indexed.idx;
    return result;
}

// Expects one complete, well-formed UTF-8 sequence: the lead byte alone picks the length, and
// nothing is checked. For E2 96 88, 0x2 << 12, 0x16 << 6 and 0x08 combine to U+2588.
char32_t decode_one(std::string_view bytes) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (b(0) < 0x80) return b(0);
    if (b(0) < 0xE0) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    if (b(0) < 0xF0) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

}  // namespace

char32_t glyph_of(std::uint8_t code) { return decode_one(host::cp437_utf8(code)); }

namespace {

// What is wrong with one cell, "" when it holds what it should.
std::string cell_difference(const Emulator& em, const Screen& screen, int row, int column, Outside outside) {
    const EmulatorCell cell = em.cell(row, column);
    const bool on_screen = row <= Screen::rows && column <= screen.width();
    if (!on_screen && outside == Outside::anything) return {};
    // The in-memory screen is read only inside its own area; a cell beyond it has no byte there
    // and is expected to be blank, whatever its colours.
    const std::uint8_t code = on_screen ? screen.cell(row, column).code : ' ';
    const bool coloured = !on_screen || (cell.fg == screen_grey && cell.bg == screen_black);
    if (cell.code_point == glyph_of(code) && coloured) return {};
    std::ostringstream out;
    out << "cell " << row << ";" << column << " holds U+" << std::hex
        << static_cast<unsigned>(cell.code_point) << " fg " << std::dec << cell.fg.index
        << (cell.fg.is_default ? "(default)" : "") << " bg " << cell.bg.index
        << (cell.bg.is_default ? "(default)" : "") << ", wanted byte " << int(code) << " U+" << std::hex
        << static_cast<unsigned>(glyph_of(code)) << std::dec << "\n";
    return out.str();
}

// The first cell, row by row, that is wrong.
std::string cells_difference(const Emulator& em, const Screen& screen, Outside outside) {
    // The bounds are the emulator's, not the screen's, so that stray output to the right of or
    // below the program's area is found too.
    for (int row = 1; row <= em.rows(); ++row) {
        for (int column = 1; column <= em.columns(); ++column) {
            std::string difference = cell_difference(em, screen, row, column, outside);
            if (!difference.empty()) return difference;
        }
    }
    return {};
}

std::string cursor_difference(const Emulator& em, CursorState cursor) {
    if (em.cursor_visible() != cursor.visible)
        return std::string("the cursor is ") + (cursor.visible ? "hidden" : "shown") + "\n";
    // The position of a hidden cursor is not compared, since nobody could see it.
    if (cursor.visible && (em.cursor_row() != cursor.row || em.cursor_column() != cursor.column)) {
        std::ostringstream out;
        out << "the cursor should stand at " << cursor.row << ";" << cursor.column << "\n";
        return out.str();
    }
    return {};
}

}  // namespace

std::string screen_difference(const Emulator& em, const Screen& screen, CursorState cursor, Outside outside) {
    std::string difference = cells_difference(em, screen, outside);
    if (difference.empty()) difference = cursor_difference(em, cursor);
    // The dump is added only to a real difference, because callers take an empty result to mean a
    // match.
    return difference.empty() ? difference : difference + em.dump();
}

// The lead byte carries the top bits and each following byte six more: U+00E9 gives 0xC0 | 3 and
// 0x80 | 0x29, which is C3 A9.
std::string utf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

std::string utf8(std::u32string_view text) {
    std::string out;
    for (char32_t cp : text) out += utf8(cp);
    return out;
}

Emulator::Emulator(int rows, int columns) : rows_(rows), columns_(columns) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &Emulator::on_output, this);
    screen_ = vterm_obtain_screen(vt_);
    // libvterm keeps the pointer to this table rather than a copy, so the table must outlive every
    // emulator. Sharing one is fine because the object itself travels as the user pointer.
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks c{};
        c.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
            return Emulator::on_property(static_cast<int>(prop), value, user);
        };
        c.bell = &Emulator::on_bell;
        return c;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // The screen must be reset before it is used; doing so after the callbacks are set lets them
    // hear the properties the reset establishes.
    vterm_screen_reset(screen_, 1);
}

// Frees the screen layer as well, which belongs to the terminal it was obtained from.
Emulator::~Emulator() { vterm_free(vt_); }

void Emulator::feed(std::string_view bytes) {
    if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

void Emulator::resize(int rows, int columns) {
    // Kept in step with libvterm, as the comparison loops, row_code_points and dump take their
    // bounds from these fields.
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vt_, rows, columns);
}

int Emulator::on_property(int prop, void* value, void* user) {
    auto* self = static_cast<Emulator*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE)
        self->cursor_visible_ = static_cast<VTermValue*>(value)->boolean != 0;
    return 1;
}

int Emulator::on_bell(void* user) {
    ++static_cast<Emulator*>(user)->bells_;
    return 1;
}

void Emulator::on_output(const char* bytes, std::size_t length, void* user) {
    static_cast<Emulator*>(user)->answers_.append(bytes, length);
}

EmulatorCell Emulator::cell(int row, int column) const {
    VTermScreenCell raw{};
    VTermPos pos{row - 1, column - 1};
    vterm_screen_get_cell(screen_, pos, &raw);
    EmulatorCell result;
    // libvterm reports an erased cell as 0, which becomes a blank so that it matches a space on
    // the program's screen.
    result.code_point = raw.chars[0] == 0 ? U' ' : static_cast<char32_t>(raw.chars[0]);
    result.fg = colour_of(raw.fg, true);
    result.bg = colour_of(raw.bg, false);
    return result;
}

std::u32string Emulator::row_code_points(int row) const {
    std::u32string text;
    for (int column = 1; column <= columns_; ++column) text += cell(row, column).code_point;
    return text;
}

std::string Emulator::row_text(int row) const { return utf8(row_code_points(row)); }

int Emulator::cursor_row() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row + 1;
}

int Emulator::cursor_column() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col + 1;
}

std::string Emulator::dump() const {
    std::ostringstream out;
    out << "screen " << rows_ << "x" << columns_ << ", cursor at " << cursor_row() << ";" << cursor_column()
        << (cursor_visible_ ? " (visible)" : " (hidden)") << "\n";
    for (int row = 1; row <= rows_; ++row) {
        out << (row < 10 ? " " : "") << row << "|" << row_text(row) << "|\n";
    }
    return out.str();
}

}  // namespace nilfile::testing
