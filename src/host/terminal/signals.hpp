#pragma once
// The program's signal handling while it runs:
// - SIGINT, SIGQUIT, SIGTERM, SIGHUP are the stop request (Ctrl-Break). The
//   handler only sets the flag, noting whether the request came from the
//   Ctrl-Break key (SIGQUIT, the terminal's quit character) or from outside
//   the keyboard (the others); a second one while the first is still pending
//   hands the terminal back and ends the program at once, with the status
//   the run gives (0 as on the PC; a run started with --listing says 3).
// - SIGWINCH and SIGCONT are noted for the main flow, which repaints.
// - SIGTSTP (Ctrl-Z) hands the terminal back, stops, and on resume puts the
//   program's mode back and asks for a repaint.
// - Every other signal whose default action ends the process: the faults of
//   the program's own (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP and SIGSYS
//   that the kernel raised for an instruction or a forbidden system call,
//   SIGABRT of the program's abort) hand the terminal back and then end the
//   process by that same signal, so the shell is never left with a raw
//   terminal. So do the rest (SIGUSR1, SIGALRM, SIGXCPU, SIGPIPE, the
//   real-time signals, any of the crash signals that another process sent)
//   in an interactive run; in an unattended run each of them is a stop
//   request from outside instead, so that a script learns that the run was
//   stopped, and the rows so far reach its transcript. One that was ignored
//   when the program started stays ignored.
// Handing the terminal back from a handler puts the saved mode back and
// draws the published screen whole, then the leave sequence with the cursor
// at the published output position, so even a forced end leaves the screen
// as it stands and not as the last frame had it. The handlers use only
// async-signal-safe calls, on state prepared here by the main flow
// beforehand, and never run inside one another.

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
