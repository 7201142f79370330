#pragma once
// The text console and keyboard: the 25-row screen with its scroll window and
// fixed bottom row, the output position, printing, the key poll, the line
// input with its editor, the stop request, and the end of the run.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console_host.hpp"
#include "console/screen.hpp"
#include "errors/error_trap.hpp"

namespace nilfile {

// Thrown by end_program: the run is over, nothing after the call runs. Only
// the run's outermost frame catches it.
struct ProgramEnded {};

// What end_program releases besides the display: open files and the hooks.
class RunResources {
public:
    virtual ~RunResources() = default;
    virtual void close_all_files() = 0;
    virtual void remove_hooks() = 0;
};

class Console final : public ReportConsole {
public:
    static constexpr std::size_t line_buffer_size = 255;
    // How long a poll that finds no key takes, as on the PC: the credit
    // pause of 10000 polls shows the credit screen for about a second.
    static constexpr std::chrono::microseconds empty_poll_duration{100};

    Console(int width, KeyboardHost& keyboard, DisplayHost& display, ErrorTrap& errors,
            RunResources& resources);

    // The console's part of the run's start: the stop request of a Ctrl-Break
    // pressed while loading is forgotten. Nothing is written.
    void start_program();
    void clear_screen();
    void set_cursor(int row, int column, Location location);
    void print_text(std::string_view text);
    void end_line() override;
    std::string poll_key();
    std::string ask_line(std::string_view prompt);
    [[noreturn]] void end_program() override;

    void write_report_text(std::string_view text) override { write_text(text); }

    const Screen& screen() const { return screen_; }
    int row() const { return row_; }
    int column() const { return column_; }

private:
    void write_text(std::string_view text);
    void write_char(std::uint8_t code);
    void put_glyph(std::uint8_t code);
    void new_line();
    void move_left();
    void erase_last(std::size_t& buffered);
    [[noreturn]] void act_on_stop_request();
    void act_on_stop_request_if_pending();
    CursorState cursor(bool visible) const { return CursorState{row_, column_, visible}; }

    Screen screen_;
    KeyboardHost& keyboard_;
    DisplayHost& display_;
    ErrorTrap& errors_;
    RunResources& resources_;
    int row_ = 1;
    int column_ = 1;
};

// The first field of a typed line: leading blanks dropped, then either the
// text between double quotes or the text up to the first comma.
std::string first_field(std::string_view typed);

}  // namespace nilfile
