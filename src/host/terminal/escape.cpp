#include "host/terminal/escape.hpp"

namespace nilfile::host::escape {

namespace {
void append_number(std::string& out, int value) {
    char digits[12];
    int count = 0;
    unsigned rest = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0 && count < static_cast<int>(sizeof digits));
    while (count > 0) out.push_back(digits[--count]);
}
}  // namespace

void append_position(std::string& out, int row, int column) {
    out += "\x1b[";
    append_number(out, row);
    out.push_back(';');
    append_number(out, column);
    out.push_back('H');
}

}  // namespace nilfile::host::escape
