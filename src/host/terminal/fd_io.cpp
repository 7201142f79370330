#include "host/terminal/fd_io.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace nilfile::host {
namespace {

// How long a frame may wait for a descriptor that someone made non-blocking
// and that is full: long enough for a slow terminal, short enough that a
// stuck one cannot hang the program.
constexpr int kFullOutputWaitMs = 2000;

}  // namespace

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

void write_fully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd out{fd, POLLOUT, 0};
            int ready;
            do ready = ::poll(&out, 1, kFullOutputWaitMs);
            while (ready < 0 && errno == EINTR);
            if (ready > 0 && (out.revents & POLLOUT)) continue;
        }
        return;  // the terminal is gone or stuck: the frame is dropped, the program goes on
    }
}

ReadOutcome read_available(int fd, std::span<std::uint8_t> buffer) {
    pollfd in{fd, POLLIN, 0};
    int ready;
    do ready = ::poll(&in, 1, 0);
    while (ready < 0 && errno == EINTR);
    if (ready < 0) return {0, true};
    if (ready == 0) return {};
    if (in.revents & POLLNVAL) return {0, true};
    if (in.revents & POLLIN) {
        ssize_t got;
        do got = ::read(fd, buffer.data(), buffer.size());
        while (got < 0 && errno == EINTR);
        if (got > 0) return {static_cast<std::size_t>(got), false};
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {0, (in.revents & POLLHUP) != 0};
        return {0, true};  // 0 is the end of a file or pipe, EIO a terminal that hung up
    }
    // A hang-up or error with nothing left to read.
    return {0, (in.revents & (POLLHUP | POLLERR)) != 0};
}

WaitOutcome wait_readable(int fd, int timeout_ms) {
    pollfd in{fd, POLLIN, 0};
    const int ready = ::poll(&in, 1, timeout_ms);
    if (ready < 0) return errno == EINTR ? WaitOutcome::interrupted : WaitOutcome::ready;
    return ready == 0 ? WaitOutcome::timed_out : WaitOutcome::ready;
}

}  // namespace nilfile::host
