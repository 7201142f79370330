#pragma once
// The size of the terminal on a descriptor, as its driver reports it. This
// asks the kernel, not the terminal: nothing is sent and nothing awaited.

#include <optional>

namespace nilfile::host {

struct TerminalSize {
    int rows = 0;
    int columns = 0;
};

std::optional<TerminalSize> terminal_size(int fd);

}  // namespace nilfile::host
