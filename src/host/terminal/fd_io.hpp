#pragma once
// Reading keys from, and writing frames to, file descriptors the way the
// terminal host needs: never blocking where a poll must not block, never
// waiting for ever on a terminal that stopped reading, and never failing the
// program because the terminal went away.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace nilfile::host {

bool is_terminal(int fd);

// How long a write waits for a terminal that takes no byte at all before the
// rest is given up: long enough for a slow terminal, short enough that a
// stuck one cannot hang the program.
inline constexpr int stalled_output_ms = 2000;

enum class WriteOutcome {
    complete,   // every byte went out
    cut_short,  // the terminal took no byte for stalled_output_ms, or give_up() said so
    broken,     // a write error (EIO, EPIPE: a hang-up); later writes will fail too
};

// Writes every byte it can. EINTR is retried, a full descriptor is waited on
// for room, at most stalled_output_ms without progress; any other error drops
// the rest. When give_up is given, a signal that interrupts the wait ends it
// as soon as give_up() says so. Async-signal-safe (when give_up is), so
// handlers use it too. On a blocking descriptor the bytes go out in small
// pieces, each only once poll reports room, so that a write can hardly block
// for long either.
WriteOutcome write_bounded(int fd, std::string_view bytes, bool (*give_up)() = nullptr);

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
// (a negative timeout waits for ever) or a signal arrives. When writable_fd
// is not negative, room for output there ends the wait too (writable).
WaitOutcome wait_readable(int fd, int timeout_ms, int writable_fd = -1);

}  // namespace nilfile::host
