#include "console/console.hpp"

#include <array>
#include <new>

namespace nilfile {

namespace {
constexpr std::uint8_t bell = 7, tab = 9, line_feed = 10, home = 11, form_feed = 12, carriage_return = 13,
                       cursor_right = 28, cursor_left = 29, cursor_up = 30, cursor_down = 31;
constexpr std::uint8_t backspace_code = 8, escape_code = 27, enter_code = 13;
}  // namespace

Console::Console(int width, KeyboardHost& keyboard, DisplayHost& display)
    : screen_(width), keyboard_(keyboard), display_(display) {}

void Console::start_program() { keyboard_.forget_stop_key(); }

void Console::clear_screen() {
    // The display must see the rows before they are wiped, so this call comes first.
    display_.before_clear(screen_);
    screen_.clear();
    row_ = 1;
    column_ = 1;
}

Status Console::set_cursor(int row, int column, Location location) {
    // Rows down to Screen::rows are accepted, which lets text be placed below the scroll window; a
    // refused position leaves the old one unchanged.
    if (row < 1 || row > Screen::rows || column < 1 || column > screen_.width()) {
        return Failure{err::argument_out_of_range, location};
    }
    row_ = row;
    column_ = column;
    return std::nullopt;
}

void Console::print_text(std::string_view text) {
    act_on_stop_request_if_pending();
    // At width 80, 28 characters from column 53 just fit (52 + 28 = 80); from column 54 they start
    // on a new row. Text wider than the screen also moves down first, then wraps.
    if (static_cast<std::size_t>(column_ - 1) + text.size() > static_cast<std::size_t>(screen_.width())) {
        new_line();
    }
    write_text(text);
    show_progress();
}

void Console::end_line() {
    new_line();
    show_progress();
}

std::string Console::poll_key() {
    // Each poll is a chance to show what was drawn since the last frame.
    show_now();
    if (!keyboard_.key_waiting()) {
        keyboard_.let_time_pass(empty_poll_duration);
        return {};
    }
    // Checked before the key is taken, because acting on a stop request throws the queue away.
    act_on_stop_request_if_pending();
    const Key key = keyboard_.take_key();
    // An extended key gives two characters, a zero and the scan code, so it cannot be mistaken for
    // a plain key.
    if (key.extended()) return std::string{'\0', static_cast<char>(key.scan)};
    return std::string(1, static_cast<char>(key.code));
}

Result<std::string> Console::ask_line(std::string_view prompt, Location location) {
    write_text(prompt);
    write_text("? ");
    std::string buffer;
    try {
        // Reserving the full size here means that adding a typed character never allocates, since
        // edit_line stops at the same limit.
        buffer.reserve(line_buffer_size);
    } catch (const std::bad_alloc&) {
        return Failure{err::out_of_string_space, location};
    }
    for (;;) {
        act_on_stop_request_if_pending();
        display_.present(screen_, cursor(true));
        // Going round again reaches the stop check at the top of the loop, which ends the run.
        if (!keyboard_.wait_for_key()) continue;  // a stop request came instead
        if (edit_line(buffer, keyboard_.take_key()) == LineEdit::ended) break;
    }
    show_now();
    end_line();
    cut_answer(buffer);
    return Result<std::string>(std::move(buffer));
}

namespace {
bool is_typed_character(Key key) { return !key.extended() && key.code >= 32 && key.code <= 126; }
bool is_erase_last(Key key) { return key.extended() ? key.scan == scan::left : key.code == backspace_code; }
bool is_plain(Key key, std::uint8_t code) { return !key.extended() && key.code == code; }
}  // namespace

Console::LineEdit Console::edit_line(std::string& buffer, Key key) {
    if (is_typed_character(key)) {
        if (buffer.size() < line_buffer_size) {
            buffer.push_back(static_cast<char>(key.code));
            write_char(key.code);
        }
    } else if (is_erase_last(key)) {
        erase_last(buffer);
    } else if (is_plain(key, escape_code)) {
        while (!buffer.empty()) erase_last(buffer);
    } else if (is_plain(key, enter_code)) {
        return LineEdit::ended;
    }
    return LineEdit::goes_on;
}

void Console::cut_answer(std::string& buffer) {
    // The answer is cut out of the buffer in place, so it needs no new memory.
    const std::string_view field = first_field(buffer);
    // Offset and length are taken before the buffer changes, because field points into it. Typing
    // "A,B" with its quotes after two blanks gives offset 3 and length 3, leaving A,B.
    const auto offset = static_cast<std::size_t>(field.data() - buffer.data());
    const std::size_t length = field.size();
    buffer.erase(0, offset);
    buffer.resize(length);
}

namespace {
// The codes that do something other than show their glyph, looked up in one step.
constexpr std::array<bool, 256> control_codes = [] {
    // This list must match the cases of write_char: a code missing here would be stored as a glyph
    // by write_text.
    std::array<bool, 256> table{};
    for (const std::uint8_t code : {bell, tab, line_feed, home, form_feed, carriage_return, cursor_right,
                                    cursor_left, cursor_up, cursor_down})
        table[code] = true;
    return table;
}();
}  // namespace

void Console::write_text(std::string_view text) {
    while (!text.empty()) {
        // A run of glyphs that fits on the current row goes in at once.
        const int columns_left = screen_.width() - column_ + 1;
        const auto room = static_cast<std::size_t>(columns_left);
        std::size_t run = 0;
        while (run < text.size() && run < room && !control_codes[static_cast<std::uint8_t>(text[run])]) ++run;
        if (run == 0) {
            write_char(static_cast<std::uint8_t>(text.front()));
            text.remove_prefix(1);
            continue;
        }
        screen_.put_run(row_, column_, text.substr(0, run));
        column_ += static_cast<int>(run);
        if (column_ > screen_.width()) new_line();
        text.remove_prefix(run);
    }
}

void Console::write_char(std::uint8_t code) {
    const int width = screen_.width();
    switch (code) {
        case bell: display_.tone(); return;
        case tab: {
            // Tab stops are columns 1, 9, 17 and so on: column 10 needs 8 - 1 = 7 blanks. They
            // overwrite what is there.
            int blanks = 8 - (column_ - 1) % 8;
            while (blanks-- > 0) put_glyph(' ');
            return;
        }
        case line_feed:
        // Either code alone is a complete line end, so the pair moves down twice.
        case carriage_return: new_line(); return;
        case home:
            row_ = 1;
            column_ = 1;
            return;
        case form_feed: clear_screen(); return;
        case cursor_right:
            if (column_ < width) {
                ++column_;
            } else if (row_ < Screen::window_rows) {
                ++row_;
                column_ = 1;
            }
            return;
        case cursor_left: move_left(); return;
        case cursor_up:
            if (row_ > 1) --row_;
            return;
        case cursor_down:
            if (row_ < Screen::window_rows) ++row_;
            return;
        default: put_glyph(code); return;
    }
}

void Console::put_glyph(std::uint8_t code) {
    screen_.put(row_, column_, code);
    if (++column_ > screen_.width()) new_line();
}

void Console::new_line() {
    column_ = 1;
    if (row_ < Screen::window_rows) {
        ++row_;
    } else {
        // From the window's last row or below it, the window scrolls and output continues on its
        // last row. The display is told first, while the top row still exists.
        display_.before_scroll(screen_);
        screen_.scroll_window();
        row_ = Screen::window_rows;
    }
}

void Console::move_left() {
    if (column_ > 1) {
        --column_;
    } else if (row_ > 1) {
        --row_;
        column_ = screen_.width();
    }
}

void Console::erase_last(std::string& buffer) {
    if (buffer.empty()) return;
    buffer.pop_back();
    move_left();
    put_glyph(' ');
    move_left();
}

void Console::act_on_stop_request_if_pending() {
    if (!keyboard_.stop_requested()) return;
    keyboard_.clear_stop_request();
    keyboard_.discard_keys();
    end_program();
}

std::string_view first_field(std::string_view typed) {
    const std::size_t start = typed.find_first_not_of(' ');
    // The empty view still points at the end of the input, since cut_answer computes an offset
    // from its address.
    if (start == std::string_view::npos) return typed.substr(typed.size());
    typed.remove_prefix(start);
    if (typed.front() == '"') {
        typed.remove_prefix(1);
        // Commas inside the quotes are kept and text after the closing quote is dropped; with no
        // closing quote, the rest of the line is taken.
        return typed.substr(0, typed.find('"'));
    }
    return typed.substr(0, typed.find(','));
}

}  // namespace nilfile
