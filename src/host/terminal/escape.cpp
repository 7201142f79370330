#include "host/terminal/escape.hpp"

#include "host/terminal/cp437.hpp"

namespace nilfile::host::escape {

namespace {
std::size_t format_number(char* out, int value) {
    char digits[12];
    std::size_t count = 0;
    unsigned rest = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0 && count < sizeof digits);
    for (std::size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
    return count;
}
}  // namespace

std::size_t format_position(char* out, int row, int column) {
    // Rows and columns of a screen have at most three digits; larger values are clamped.
    auto bounded = [](int value) { return value > 999 ? 999 : value; };
    std::size_t size = 0;
    out[size++] = '\x1b';
    out[size++] = '[';
    size += format_number(out + size, bounded(row));
    out[size++] = ';';
    size += format_number(out + size, bounded(column));
    out[size++] = 'H';
    return size;
}

}  // namespace nilfile::host::escape

namespace nilfile::host {

int last_drawn_column(const Screen& screen, int row) {
    int last = screen.width();
    while (last > 0 && cp437_utf8(screen.cell(row, last).code) == cp437_utf8(' ')) --last;
    return last;
}

void append_cut_off_end(FixedText& out, bool erase_follows) {
    out.push_back(escape::cancel);
    if (erase_follows) {
        // Three UTF-8 continuation bytes end any glyph cut off halfway: they
        // complete it or are stray. Some decoders keep stray ones pending until
        // the next character, so a blank drawn at a known place follows.
        out.append(escape::glyph_end);
        escape::append_position(out, 1, 1);
        out.push_back(' ');
    }
    out.append(escape::sync_end);
}

void append_leave(FixedText& out, CursorState cursor, int width) {
    out.append(escape::whole_region);  // homes the cursor, so the position comes after it
    out.append(escape::reset_colours);
    out.append(escape::autowrap_on);
    escape::append_position(out, std::clamp(cursor.row, 1, Screen::rows),
                            std::clamp(cursor.column, 1, width));
    out.append(escape::cursor_shown);
}

void append_whole_screen(FixedText& out, const Screen& screen, std::string_view colours) {
    out.append(colours);
    out.append(escape::autowrap_off);  // the last cell of row 25 must not scroll
    out.append(escape::cursor_hidden);
    out.append(escape::erase_display);
    for (int row = 1; row <= Screen::rows; ++row) {
        const int last = last_drawn_column(screen, row);
        if (last == 0) continue;
        escape::append_position(out, row, 1);
        for (int column = 1; column <= last; ++column) out.append(cp437_utf8(screen.cell(row, column).code));
    }
}

}  // namespace nilfile::host
