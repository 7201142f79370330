/*
 * Turns one window-size ioctl into rows and columns, or nullopt when the call fails.
 */
#include "host/terminal/terminal_size.hpp"

#include <sys/ioctl.h>

namespace nilfile::host {

std::optional<TerminalSize> terminal_size(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return std::nullopt;
    return TerminalSize{size.ws_row, size.ws_col};
}

}  // namespace nilfile::host
