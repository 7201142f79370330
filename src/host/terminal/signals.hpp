#pragma once
// The program's signal handling while it owns the terminal:
// - SIGINT, SIGQUIT, SIGTERM, SIGHUP are the stop request (Ctrl-Break). The
//   handler only sets the flag; a second one while the first is still pending
//   hands the terminal back and ends the program at once, status 0.
// - SIGWINCH and SIGCONT are noted for the main flow, which repaints.
// - SIGTSTP (Ctrl-Z) hands the terminal back, stops, and on resume puts the
//   program's mode back and asks for a repaint.
// - Catchable fatal signals hand the terminal back and then take their
//   default action, so the shell is never left in raw mode.
// - SIGPIPE is ignored: a vanished output is a write error, which is ignored.
// The handlers use only async-signal-safe calls, on state prepared here by
// the main flow beforehand.

#include <termios.h>

#include <string_view>

namespace nilfile::host {

// in_fd: the terminal whose mode is handed back (its saved and raw modes are
// given when it is a terminal, nullptr otherwise); out_fd: where the bytes of
// the hand-back go.
void install_signal_handlers(int in_fd, int out_fd, const termios* saved_mode, const termios* raw_mode);
// Puts back the handlers found at install time.
void remove_signal_handlers();

// What a handler writes to hand the terminal back (the leave sequence with
// the cursor at the output position of the last frame). Longer bytes are cut.
void set_signal_leave_bytes(std::string_view bytes);

bool stop_pending();
void request_stop();
void clear_stop();
// True once after each change of the terminal's size.
bool take_resize();
// True once after each resume from a stop.
bool take_continued();

}  // namespace nilfile::host
