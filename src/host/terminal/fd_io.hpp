#pragma once
// Reading keys from, and writing frames and transcripts to, file descriptors
// the way the hosts need: never blocking where a poll must not block, never
// waiting for ever on a terminal that stopped reading, and never failing the
// program because the terminal went away. And the terminal device itself: its
// driver's input mode, and the private description that frames go out by.

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace nilfile::host {

bool is_terminal(int fd);

// How long a write waits for a terminal that takes no byte at all before the
// rest is given up: long enough for a slow terminal, short enough that a
// stuck one cannot hang the program.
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
    // Without a byte going out for this long, the rest is given up;
    // waits_for_ever: never.
    int stalled_ms = stalled_output_ms;
    // Asked before each wait for room and after each signal that
    // interrupts the write: true gives the rest up.
    bool (*give_up)() = nullptr;
};

struct WriteResult {
    WriteOutcome outcome = WriteOutcome::complete;
    std::size_t written = 0;  // the bytes that went out, all of them or those before the end
    int error = 0;            // the errno of a broken write
};

// Writes every byte it can, as patience allows: EINTR is retried, a full
// descriptor is waited on for room, any other error drops the rest.
// Async-signal-safe (when give_up is), so handlers use it too. Where an
// output can run out of room (a terminal, a pipe) and its descriptor blocks,
// the bytes go out in small pieces, each only once poll reports room, so
// that a write can hardly block for long either.
WriteResult write_patiently(int fd, std::string_view bytes, const WritePatience& patience);

// A write to a terminal: at most stalled_output_ms without progress, and a
// signal that interrupts it ends it as soon as give_up() says so.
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

// Waits until the input has bytes or has ended (ready), the timeout passes
// (a negative timeout waits for ever) or a signal arrives (interrupted, also
// without a sleep when woken() says a signal has been noted already). When
// writable_fd is not negative, room for output there ends the wait too
// (writable).
WaitOutcome wait_readable(int fd, int timeout_ms, int writable_fd, bool (*woken)());

// ---- the terminal driver's input mode ----
// Saved at start, the program's raw mode while it runs, the saved one again
// at the end. Changes take effect at once (TCSANOW), so keys typed while the
// program starts or ends are kept.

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

// ---- where frames go ----
// A private, non-blocking open file description of the terminal on standard
// output, so a terminal that stopped reading can make a frame wait only so
// long, and the shell's own descriptor keeps its flags. When the terminal
// cannot be opened again (no name for it, no access), the descriptor itself
// is used, written in small pieces after polling for room.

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
