#pragma once
// The program's signal handlers: stop requests, resizes and resumes noted for
// the main flow, suspend, and the terminal handed back (the published screen
// drawn whole) before any signal ends the process. The handlers make only
// async-signal-safe calls, on state the main flow prepared beforehand.

#include <termios.h>

#include "console/console_host.hpp"
#include "console/screen.hpp"
#include "host/terminal/escape.hpp"

namespace nilfile::host {

// What the signals mean to a run.
struct RunSignals {
    int forced_end_status = 0;  // the exit status when a second stop signal ends the program at once
    // An unattended run: every signal that would end the process, but for a fault
    // of the program's own, is a stop request.
    bool ending_signals_stop = false;
};

// The run on the PC, where signals change nothing about its exit status.
inline constexpr RunSignals interactive_signals{};

struct HandlerTerminal {
    int in_fd = -1;                       // the terminal whose mode is handed back
    int out_fd = -1;                      // where the hand-back bytes go; -1: no terminal was drawn on
    const termios* saved_mode = nullptr;  // the mode to hand back, when in_fd is a terminal
    const termios* raw_mode = nullptr;    // the program's mode, put back after a suspend
    int width = 80;                       // the screen's W
    RunSignals run{};
    std::string_view colours = escape::screen_colours;  // the cells' SGR sequence
};

void install_signal_handlers(const HandlerTerminal& terminal);
// Puts back the handlers found at install time.
void remove_signal_handlers();

// What a handler that hands the terminal back shows: this screen (alive until
// removed or published again; none: the terminal keeps what it shows), the cursor there.
void publish_screen(const Screen* screen, CursorState cursor);

bool stop_pending();
// A stop request from outside the keyboard (the input ended, the transcript's reader gone).
void request_stop();
void clear_stop();
// Clears the stop request only if the Ctrl-Break key made it.
void forget_stop_by_key();
// True when a stop request, a resize or a resume waits to be acted on: no wait may sleep.
bool signal_noted();
// True once after each change of the terminal's size.
bool take_resize();
// True once after each resume from a stop.
bool take_continued();

// A keyboard whose stop request is the one these handlers note.
class SignalStopKeyboard : public KeyboardHost {
public:
    bool stop_requested() override { return stop_pending(); }
    void clear_stop_request() override { clear_stop(); }
    void forget_stop_key() override { forget_stop_by_key(); }
};

}  // namespace nilfile::host
