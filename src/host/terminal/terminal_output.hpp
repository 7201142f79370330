#pragma once
// Where frames go: a private, non-blocking open file description of the
// terminal on standard output, so a terminal that stopped reading can make a
// frame wait only so long, and the shell's own descriptor keeps its flags.
// When the terminal cannot be opened again (no name for it, no access), the
// descriptor itself is used, written in small pieces after polling for room.

#include <string_view>

#include "host/terminal/fd_io.hpp"

namespace nilfile::host {

class TerminalOutput {
public:
    explicit TerminalOutput(int out_fd);
    ~TerminalOutput();
    TerminalOutput(const TerminalOutput&) = delete;
    TerminalOutput& operator=(const TerminalOutput&) = delete;

    // The descriptor frames and signal handlers write to.
    int fd() const { return fd_; }

    // A frame of the main flow: a stop request that arrives while the terminal
    // has no room ends the wait, so one stop signal is always seen.
    WriteOutcome write_frame(std::string_view bytes) const;
    // The last bytes of the run: only a stalled terminal cuts them short.
    WriteOutcome write_last(std::string_view bytes) const;
    bool writable() const { return writable_now(fd_); }

    // Closes the private descriptor; writes go to the shared one after this.
    void close();

private:
    int shared_fd_;
    int fd_;
    bool owned_ = false;
};

}  // namespace nilfile::host
