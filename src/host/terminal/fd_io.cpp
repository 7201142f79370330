#include "host/terminal/fd_io.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "host/system/interrupted.hpp"
#include "host/system/waits.hpp"
#include "host/terminal/signals.hpp"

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

// When a write that makes no progress gives the rest up; each byte out moves it on.
class StallDeadline {
public:
    explicit StallDeadline(int stalled_ms) : stalled_ms_(stalled_ms) { progress(); }
    void progress() {
        if (stalled_ms_ >= 0) at_ms_ = now_ms() + stalled_ms_;
    }
    // The poll timeout until then: negative for no deadline, 0 once it has passed.
    int left_ms() const {
        if (stalled_ms_ < 0) return -1;
        const long long left = at_ms_ - now_ms();
        return left > 0 ? static_cast<int>(left) : 0;
    }

private:
    int stalled_ms_;
    long long at_ms_ = 0;
};

bool gives_up(const WritePatience& patience) { return patience.give_up != nullptr && patience.give_up(); }

// Complete when fd has room, or an error that the next write reports with its own errno.
WriteOutcome wait_for_room(int fd, const StallDeadline& deadline, const WritePatience& patience) {
    if (gives_up(patience)) return WriteOutcome::cut_short;
    pollfd out{fd, POLLOUT, 0};
    // Mostly there is room: one look, without the signal mask a sleep needs.
    if (::poll(&out, 1, 0) > 0) return WriteOutcome::complete;
    const int ready = again_if_interrupted(
        [&] {
            return sleep_unless(std::span(&out, 1), limit_of_ms(deadline.left_ms()),
                                [&] { return gives_up(patience); });
        },
        [&] { return !gives_up(patience); });
    if (ready > 0) return WriteOutcome::complete;
    if (ready == 0 || errno == EINTR) return WriteOutcome::cut_short;
    return WriteOutcome::broken;
}

// True unless fd is a regular file, which poll always reports ready.
bool room_can_run_out(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode);
}

// After a write that took no byte (n is what it returned): complete when worth writing again.
WriteOutcome after_nothing_written(int fd, ssize_t n, const StallDeadline& deadline,
                                   const WritePatience& patience) {
    if (n < 0 && errno == EINTR) return WriteOutcome::cut_short;  // given up while interrupted
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return wait_for_room(fd, deadline, patience);
    if (n == 0) errno = EIO;  // a device that takes nothing will never take the rest
    return WriteOutcome::broken;
}

// One write in progress on a descriptor.
class PatientWrite {
public:
    PatientWrite(int fd, bool room_first, const WritePatience& patience)
        : fd_(fd), room_first_(room_first), patience_(patience), deadline_(patience.stalled_ms) {}

    // Writes some of the rest (after room, where needed): complete while more may follow.
    WriteOutcome step(std::string_view rest, std::size_t& written) {
        if (room_first_) {
            const WriteOutcome room = wait_for_room(fd_, deadline_, patience_);
            if (room != WriteOutcome::complete) return room;
        }
        const std::string_view piece = rest.substr(0, room_first_ ? blocking_piece : rest.size());
        const ssize_t n = again_if_interrupted([&] { return ::write(fd_, piece.data(), piece.size()); },
                                               [&] { return !gives_up(patience_); });
        if (n <= 0) return after_nothing_written(fd_, n, deadline_, patience_);
        written += static_cast<std::size_t>(n);
        deadline_.progress();  // the output still takes bytes
        return WriteOutcome::complete;
    }

private:
    int fd_;
    bool room_first_;
    const WritePatience& patience_;
    StallDeadline deadline_;
};

}  // namespace

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

WriteResult write_patiently(int fd, std::string_view bytes, const WritePatience& patience) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return {WriteOutcome::broken, 0, errno};
    PatientWrite write(fd, (flags & O_NONBLOCK) == 0 && room_can_run_out(fd), patience);
    WriteResult result;
    while (result.written < bytes.size()) {
        const WriteOutcome step = write.step(bytes.substr(result.written), result.written);
        if (step == WriteOutcome::complete) continue;
        // The rest is dropped; for a terminal that has gone, the program goes on.
        result.outcome = step;
        result.error = step == WriteOutcome::broken ? errno : 0;
        break;
    }
    return result;
}

bool writable_now(int fd) {
    pollfd out{fd, POLLOUT, 0};
    const int ready = again_if_interrupted([&] { return ::poll(&out, 1, 0); });
    return ready > 0 && (out.revents & POLLOUT) != 0;
}

ReadOutcome read_available(int fd, std::span<std::uint8_t> buffer) {
    pollfd in{fd, POLLIN, 0};
    const int ready = again_if_interrupted([&] { return ::poll(&in, 1, 0); });
    if (ready < 0) return {0, true};
    if (ready == 0) return {};
    if (in.revents & POLLNVAL) return {0, true};
    if (in.revents & POLLIN) {
        const ssize_t got = again_if_interrupted([&] { return ::read(fd, buffer.data(), buffer.size()); });
        if (got > 0) return {static_cast<std::size_t>(got), false};
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {0, (in.revents & POLLHUP) != 0};
        return {0, true};  // 0 is the end of a file or pipe, EIO a terminal that hung up
    }
    // A hang-up or error with nothing left to read.
    return {0, (in.revents & (POLLHUP | POLLERR)) != 0};
}

WaitOutcome wait_readable(int fd, int timeout_ms, int writable_fd, bool (*woken)()) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {writable_fd, POLLOUT, 0}};
    const int ready = sleep_unless(std::span(fds, writable_fd >= 0 ? 2 : 1), limit_of_ms(timeout_ms),
                                   [woken] { return woken(); });
    if (ready < 0) return errno == EINTR ? WaitOutcome::interrupted : WaitOutcome::ready;
    if (ready == 0) return WaitOutcome::timed_out;
    if (fds[0].revents != 0) return WaitOutcome::ready;
    // A hang-up of the output without room is no reason to draw: the input tells the end.
    return (fds[1].revents & POLLOUT) != 0 ? WaitOutcome::writable : WaitOutcome::timed_out;
}

// ---- the terminal driver's input mode ----

std::optional<termios> current_mode(int fd) {
    termios mode{};
    if (::tcgetattr(fd, &mode) != 0) return std::nullopt;
    return mode;
}

termios raw_mode_from(const termios& saved) {
    termios raw = saved;
    // BRKINT stays: a break on the line raises SIGINT, the stop request.
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
#ifdef IUCLC
    raw.c_iflag &= ~static_cast<tcflag_t>(IUCLC);
#endif
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN);
    raw.c_lflag |= ISIG;
    // Frames are exact bytes: no output translation.
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VINTR] = _POSIX_VDISABLE;
    return raw;
}

bool apply_mode(int fd, const termios& mode) {
    return again_if_interrupted([&] { return ::tcsetattr(fd, TCSANOW, &mode); }) == 0;
}

void flush_input(int fd) { ::tcflush(fd, TCIFLUSH); }

// ---- where frames go ----
namespace {

// Opens the device of out_fd again, for writing without blocking; -1 when
// that fails or gives another device than the one standard output is.
int open_same_terminal(int out_fd) {
    struct stat shared {};
    if (::fstat(out_fd, &shared) != 0 || !S_ISCHR(shared.st_mode)) return -1;
    std::array<char, 256> name{};
    std::string candidates[2];
    if (::ttyname_r(out_fd, name.data(), name.size()) == 0) candidates[0] = name.data();
    // The descriptor's own link opens the device anew, even where its name is not visible.
    candidates[1] = "/proc/self/fd/" + std::to_string(out_fd);
    for (const std::string& path : candidates) {
        if (path.empty()) continue;
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        if (::fstat(fd, &opened) == 0 && S_ISCHR(opened.st_mode) && opened.st_rdev == shared.st_rdev)
            return fd;
        ::close(fd);
    }
    return -1;
}

}  // namespace

TerminalOutput::TerminalOutput(int out_fd) : shared_fd_(out_fd), fd_(out_fd) {
    const int own = open_same_terminal(out_fd);
    if (own >= 0) {
        fd_ = own;
        owned_ = true;
    }
}

TerminalOutput::~TerminalOutput() { close(); }

WriteOutcome TerminalOutput::write_frame(std::string_view bytes) const {
    return write_bounded(fd_, bytes, &stop_pending);
}

WriteOutcome TerminalOutput::write_last(std::string_view bytes) const { return write_bounded(fd_, bytes); }

void TerminalOutput::close() {
    if (!owned_) return;
    ::close(fd_);
    fd_ = shared_fd_;
    owned_ = false;
}

}  // namespace nilfile::host
