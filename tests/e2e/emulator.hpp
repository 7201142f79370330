#pragma once
// A terminal emulator (libvterm) for tests: bytes in, cells, colours and the
// cursor out. Rows and columns are counted from 1, as on the program's screen.

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console_host.hpp"
#include "console/screen.hpp"

struct VTerm;
struct VTermScreen;

namespace nilfile::testing {

// The colour of a cell as the emulator reports it.
struct CellColour {
    bool is_default = false;  // the terminal's own default colour, never set explicitly
    bool indexed = false;     // one of the 256 palette colours
    int index = -1;           // the palette index when indexed
    friend bool operator==(const CellColour&, const CellColour&) = default;
};

struct EmulatorCell {
    char32_t code_point = U' ';  // an erased, never written cell reads as a blank
    CellColour fg;
    CellColour bg;
};

class Emulator {
public:
    Emulator(int rows, int columns);
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    int rows() const { return rows_; }
    int columns() const { return columns_; }

    void feed(std::string_view bytes);
    // The terminal window changed size.
    void resize(int rows, int columns);

    EmulatorCell cell(int row, int column) const;
    // The row as UTF-8, one character per cell, trailing blanks kept.
    std::string row_text(int row) const;
    std::u32string row_code_points(int row) const;
    int cursor_row() const;
    int cursor_column() const;
    bool cursor_visible() const { return cursor_visible_; }
    int bells() const { return bells_; }
    // Anything the emulator would have answered: stays empty for a program that never asks.
    const std::string& answers() const { return answers_; }

    // All rows, numbered, and the cursor: for failure messages.
    std::string dump() const;

private:
    static int on_property(int prop, void* value, void* user);
    static int on_bell(void* user);
    static void on_output(const char* bytes, std::size_t length, void* user);

    int rows_;
    int columns_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    bool cursor_visible_ = true;
    int bells_ = 0;
    std::string answers_;
};

std::string utf8(char32_t code_point);
std::string utf8(std::u32string_view text);

// The colours the program draws every cell in, as the emulator reports them.
inline constexpr CellColour screen_grey{false, true, 7};
inline constexpr CellColour screen_black{false, true, 0};

// The glyph a byte of the in-memory screen is drawn with.
char32_t glyph_of(std::uint8_t code);

// What the terminal holds outside the program's 25 x W area.
enum class Outside { blank, anything };

// The first difference between what the emulator shows and the in-memory
// screen, "" when there is none: every cell of the 25 x W area holds the code
// page 437 glyph of its byte in grey on black, every cell beyond it is blank
// when nothing else was written there (the program never draws there), and
// the cursor is hidden, or shown at its place.
std::string screen_difference(const Emulator& em, const Screen& screen, CursorState cursor,
                              Outside outside = Outside::blank);

}  // namespace nilfile::testing
