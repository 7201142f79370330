#pragma once
// Reading keys from, and writing frames to, file descriptors the way the
// terminal host needs: never blocking where a poll must not block, and never
// failing the program because the terminal went away.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace nilfile::host {

bool is_terminal(int fd);

// Writes every byte, in as few write() calls as the descriptor allows: EINTR
// is retried, a full non-blocking descriptor is waited on for a while, any
// other error (EIO, EPIPE: a hang-up) drops the rest silently.
void write_fully(int fd, std::string_view bytes);

struct ReadOutcome {
    std::size_t count = 0;  // bytes read into the buffer
    bool ended = false;     // end of input: read gave 0, EIO or the like, or a hang-up
};

// One look at the input without blocking: the bytes that are there now, if any.
ReadOutcome read_available(int fd, std::span<std::uint8_t> buffer);

enum class WaitOutcome { ready, timed_out, interrupted };

// Waits until the input has bytes or has ended (ready), the timeout passes
// (a negative timeout waits for ever) or a signal arrives.
WaitOutcome wait_readable(int fd, int timeout_ms);

}  // namespace nilfile::host
