#include "host/terminal/escape.hpp"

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
