#pragma once
// The text console and keyboard: the screen and output position, printing, the
// key poll, the line editor, the stop request and the end of the run.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console_host.hpp"
#include "console/screen.hpp"
#include "errors/failure.hpp"

namespace nilfile {

// Thrown by end_program, once per run; only the run's own frame catches it.
struct RunEnded {};

class Console final {
public:
    static constexpr std::size_t line_buffer_size = 255;
    // How long a poll that finds no key takes, as on the PC: the credit
    // pause of 10000 polls shows the credit screen for about a second.
    static constexpr std::chrono::microseconds empty_poll_duration{100};

    Console(int width, KeyboardHost& keyboard, DisplayHost& display);

    // Forgets a Ctrl-Break key pressed while loading; a stop request from
    // outside the keyboard is kept, so a request to terminate is never lost.
    void start_program();
    void clear_screen();
    [[nodiscard]] Status set_cursor(int row, int column, Location location);
    void print_text(std::string_view text);
    void end_line();
    std::string poll_key();
    // The answer's buffer is heap memory: when there is none, error 14 at `location`.
    Result<std::string> ask_line(std::string_view prompt, Location location);
    // Leaves the run; the run's own frame closes the files and restores the display.
    [[noreturn]] void end_program() const { throw RunEnded{}; }

    // Writes at the output position with no fit check or stop request (the final error report).
    void write_report_text(std::string_view text) { write_text(text); }

    // Ends the run when a stop request is pending.
    void act_on_stop_request_if_pending();
    // True when a stop request waits to be acted on.
    bool stop_request_pending() { return keyboard_.stop_requested(); }
    // A frame now: before a wait that may last, the operator sees the screen.
    void show_now() { display_.present(screen_, cursor(false)); }
    // A frame when the last one is old, so that long work shows progress.
    void show_progress() { display_.progress(screen_, cursor(false)); }

    const Screen& screen() const { return screen_; }
    int row() const { return row_; }
    int column() const { return column_; }
    // The output position, and whether the visible cursor is shown there.
    CursorState cursor(bool visible) const { return CursorState{row_, column_, visible}; }

private:
    void write_text(std::string_view text);
    void write_char(std::uint8_t code);
    void put_glyph(std::uint8_t code);
    void new_line();
    void move_left();
    void erase_last(std::string& buffer);
    // Whether the line goes on after the editor took one key.
    enum class LineEdit { goes_on, ended };
    LineEdit edit_line(std::string& buffer, Key key);
    // Cuts the answer (first_field of what was typed) out of the buffer, in place.
    static void cut_answer(std::string& buffer);

    Screen screen_;
    KeyboardHost& keyboard_;
    DisplayHost& display_;
    int row_ = 1;
    int column_ = 1;
};

// The first field of a typed line, a view into it: leading blanks dropped, then
// the text between double quotes or the text up to the first comma.
std::string_view first_field(std::string_view typed);

}  // namespace nilfile
