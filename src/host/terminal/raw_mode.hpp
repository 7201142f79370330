#pragma once
// The terminal driver's input mode: saved at start, the program's raw mode
// while it runs, the saved one again at the end. Changes take effect at once
// (TCSANOW), so keys typed while the program starts or ends are kept.

#include <termios.h>

#include <optional>

namespace nilfile::host {

// The mode of the terminal on fd; nullopt when fd is not a terminal.
std::optional<termios> current_mode(int fd);

// The program's mode made from the saved one: bytes arrive one by one,
// unechoed and untranslated (CR stays CR, so Enter and Ctrl-Enter differ),
// flow control off so Ctrl-S and Ctrl-Q are keys. Signals stay on, but the
// interrupt character is disabled, so Ctrl-C is an ordinary key while the
// quit key (Ctrl-backslash) and Ctrl-Z (suspend) keep their signals.
termios raw_mode_from(const termios& saved);

// Sets the mode now; false when the terminal refused (a hang-up, for instance).
bool apply_mode(int fd, const termios& mode);

// Throws away input that has arrived but was not read yet.
void flush_input(int fd);

}  // namespace nilfile::host
