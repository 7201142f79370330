/*
 * Reads, derives and sets terminal modes but stores none, so the caller must keep what
 * current_mode returned to restore it through apply_mode.
 */
#include "host/terminal/raw_mode.hpp"

#include <unistd.h>

#include "host/terminal/interrupted.hpp"

namespace nilfile::host {

std::optional<termios> current_mode(int fd) {
    termios mode{};
    if (::tcgetattr(fd, &mode) != 0) return std::nullopt;
    return mode;
}

termios raw_mode_from(const termios& saved) {
    // Starting from a copy keeps the line speed and the user's own quit and suspend characters.
    termios raw = saved;
    // BRKINT stays: a break on the line raises SIGINT, the stop request.
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
#ifdef IUCLC
    raw.c_iflag &= ~static_cast<tcflag_t>(IUCLC);
#endif
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN);
    // Set, not just left alone, since the saved mode may have had it off.
    raw.c_lflag |= ISIG;
    // Frames are exact bytes: no output translation.
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    // With ICANON off, a blocking read returns once one byte is there, with no timer.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VINTR] = _POSIX_VDISABLE;
    return raw;
}

bool apply_mode(int fd, const termios& mode) {
    return again_if_interrupted([&] { return ::tcsetattr(fd, TCSANOW, &mode); }) == 0;
}

void flush_input(int fd) { ::tcflush(fd, TCIFLUSH); }

}  // namespace nilfile::host
