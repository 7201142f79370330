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
    // The exit status when a second stop signal ends the program at once.
    int forced_end_status = 0;
    // Every signal that would end the process, a fault of the program's own
    // aside, is a stop request (an unattended run).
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

// What a handler that hands the terminal back shows: this screen (kept alive
// by the caller until remove_signal_handlers, or until published again), or
// none when the terminal is to keep what it shows; and the output position.
void publish_screen(const Screen* screen, CursorState cursor);

bool stop_pending();
// A stop request from outside the keyboard: the input has ended, or the
// transcript's reader has gone.
void request_stop();
void clear_stop();
// Clears the stop request only if the Ctrl-Break key made it; one from
// outside the keyboard stays pending.
void forget_stop_by_key();
// A stop request, a change of size or a resume is noted and waits to be
// acted on: a wait for a key must not sleep then.
bool signal_noted();
// True once after each change of the terminal's size.
bool take_resize();
// True once after each resume from a stop.
bool take_continued();

}  // namespace nilfile::host
