#include "host/terminal/fd_io.hpp"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace nilfile::host {
namespace {

// What goes out in one write() on a blocking descriptor once poll has found
// room: small enough that it is unlikely to block on the room left.
constexpr std::size_t blocking_piece = 256;

long long now_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits for room on fd until the deadline: complete when there is room.
WriteOutcome wait_for_room(int fd, long long deadline_ms, bool (*give_up)()) {
    for (;;) {
        if (give_up != nullptr && give_up()) return WriteOutcome::cut_short;
        const long long left = deadline_ms - now_ms();
        if (left <= 0) return WriteOutcome::cut_short;
        pollfd out{fd, POLLOUT, 0};
        const int ready = ::poll(&out, 1, static_cast<int>(left));
        if (ready > 0) return (out.revents & POLLOUT) != 0 ? WriteOutcome::complete : WriteOutcome::broken;
        if (ready == 0) return WriteOutcome::cut_short;
        if (errno != EINTR) return WriteOutcome::broken;
    }
}

}  // namespace

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

WriteOutcome write_bounded(int fd, std::string_view bytes, bool (*give_up)()) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return WriteOutcome::broken;
    const bool blocking = (flags & O_NONBLOCK) == 0;
    long long deadline = now_ms() + stalled_output_ms;
    while (!bytes.empty()) {
        if (blocking) {
            const WriteOutcome room = wait_for_room(fd, deadline, give_up);
            if (room != WriteOutcome::complete) return room;
        }
        const std::size_t piece = blocking && bytes.size() > blocking_piece ? blocking_piece : bytes.size();
        const ssize_t written = ::write(fd, bytes.data(), piece);
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            deadline = now_ms() + stalled_output_ms;  // progress: the terminal still reads
            continue;
        }
        if (written < 0 && errno == EINTR) {
            if (give_up != nullptr && give_up()) return WriteOutcome::cut_short;
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const WriteOutcome room = wait_for_room(fd, deadline, give_up);
            if (room != WriteOutcome::complete) return room;
            continue;
        }
        // The terminal is gone: the rest is dropped, the program goes on.
        return WriteOutcome::broken;
    }
    return WriteOutcome::complete;
}

bool writable_now(int fd) {
    pollfd out{fd, POLLOUT, 0};
    int ready;
    do ready = ::poll(&out, 1, 0);
    while (ready < 0 && errno == EINTR);
    return ready > 0 && (out.revents & POLLOUT) != 0;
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

WaitOutcome wait_readable(int fd, int timeout_ms, int writable_fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {writable_fd, POLLOUT, 0}};
    const int ready = ::poll(fds, writable_fd >= 0 ? 2 : 1, timeout_ms);
    if (ready < 0) return errno == EINTR ? WaitOutcome::interrupted : WaitOutcome::ready;
    if (ready == 0) return WaitOutcome::timed_out;
    if (fds[0].revents != 0) return WaitOutcome::ready;
    // A hang-up of the output without room is no reason to draw: the input tells the end.
    return (fds[1].revents & POLLOUT) != 0 ? WaitOutcome::writable : WaitOutcome::timed_out;
}

}  // namespace nilfile::host
