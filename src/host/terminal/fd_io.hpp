#pragma once
// Reads and writes on descriptors that never hang the program on a terminal
// that stopped reading, and the terminal driver's mode.

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace nilfile::host {

// True when fd is a terminal.
bool is_terminal(int fd);

// How long a write waits for a terminal that takes no byte before giving the rest
// up: long enough for a slow terminal, short enough that a stuck one cannot hang the program.
inline constexpr int stalled_output_ms = 2000;
// A write that waits for its reader as long as it takes.
inline constexpr int waits_for_ever = -1;

enum class WriteOutcome {
    complete,   // every byte went out
    cut_short,  // the output took no byte for the time allowed, or give_up() said so
    broken,     // a write error (EIO, EPIPE: a hang-up, a reader gone; ENOSPC); later writes will fail too
};

// How long a write may wait, and who may end the wait.
struct WritePatience {
    int stalled_ms = stalled_output_ms;  // no byte out for this long gives the rest up
    // Asked before each wait for room and after each interrupting signal: true gives up.
    bool (*give_up)() = nullptr;
};

struct WriteResult {
    WriteOutcome outcome = WriteOutcome::complete;
    std::size_t written = 0;  // the bytes that went out, all of them or those before the end
    int error = 0;            // the errno of a broken write
};

// How much of bytes went out, as patience allows (EINTR retried, a full descriptor
// waited on). Async-signal-safe when give_up is. A blocking terminal or pipe gets
// small pieces, each after poll reports room, so no write blocks long.
WriteResult write_patiently(int fd, std::string_view bytes, const WritePatience& patience);

// How a write to a terminal ended, stalled at most stalled_output_ms.
inline WriteOutcome write_bounded(int fd, std::string_view bytes, bool (*give_up)() = nullptr) {
    return write_patiently(fd, bytes, WritePatience{stalled_output_ms, give_up}).outcome;
}

// True when the descriptor has room for output now.
bool writable_now(int fd);

struct ReadOutcome {
    std::size_t count = 0;  // bytes read into the buffer
    bool ended = false;     // end of input: read gave 0, EIO or the like, or a hang-up
};

// One look at the input without blocking: the bytes that are there now, if any.
ReadOutcome read_available(int fd, std::span<std::uint8_t> buffer);

enum class WaitOutcome { ready, writable, timed_out, interrupted };

// What ended the wait: input or its end (ready), room on writable_fd when not
// negative (writable), the timeout (negative: none) or a signal (interrupted,
// at once when woken() says one was noted already).
WaitOutcome wait_readable(int fd, int timeout_ms, int writable_fd, bool (*woken)());

// ---- the terminal driver's input mode ----
// Changes take effect at once (TCSANOW), so keys typed meanwhile are kept.

// The mode of the terminal on fd; nullopt when fd is not a terminal.
std::optional<termios> current_mode(int fd);

// The program's raw mode made from the saved one: bytes one by one, unechoed
// and untranslated, no flow control; of the signal keys only Ctrl-C is off.
termios raw_mode_from(const termios& saved);

// Sets the mode now; false when the terminal refused (a hang-up, for instance).
bool apply_mode(int fd, const termios& mode);

// Throws away input that has arrived but was not read yet.
void flush_input(int fd);

// ---- where frames go ----
// A private, non-blocking description of the terminal, so a stalled terminal
// holds a frame only so long and the shell's descriptor keeps its flags; when
// the terminal cannot be opened again, the shared descriptor itself.

class TerminalOutput {
public:
    explicit TerminalOutput(int out_fd);
    ~TerminalOutput();
    TerminalOutput(const TerminalOutput&) = delete;
    TerminalOutput& operator=(const TerminalOutput&) = delete;

    // The descriptor frames and signal handlers write to.
    int fd() const { return fd_; }

    // How a frame went out; a stop request ends its wait for room.
    WriteOutcome write_frame(std::string_view bytes) const;
    // How the run's last bytes went out; only a stalled terminal cuts them short.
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
