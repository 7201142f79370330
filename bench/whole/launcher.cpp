/*
 * Starts a helper process and has it run programs on request, over a socket pair that keeps
 * message boundaries. A start sends one encoded request, possibly with a descriptor, and reads one
 * reply; the end of the program arrives later as another message on the same socket. Every
 * successful start therefore needs its wait_ended() or kill() before the next one, or the next
 * start would read that message as its own reply.
 */
#include "launcher.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace nilfile::bench {

Launcher::Launcher(const std::filesystem::path& program) {
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::runtime_error("socketpair failed");
    // Both strings are built before the fork, so the child has nothing to allocate before exec.
    const std::string path = program.string();
    const std::string fd = std::to_string(ends[1]);
    launcher_ = ::fork();
    if (launcher_ < 0) throw std::runtime_error("fork failed");
    if (launcher_ == 0) {
        ::fcntl(ends[1], F_SETFD, 0);  // the launcher's end stays open across exec
        ::execl(path.c_str(), path.c_str(), fd.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ends[1]);
    // With the other end closed here, the launcher holds the only copy, and its death shows up as
    // a failed exchange instead of an endless wait.
    socket_ = ends[0];
}

Launcher::~Launcher() {
    ::close(socket_);  // the launcher ends when it sees the socket close
    int status = 0;
    // Reaps the launcher; a signal that interrupts the wait only repeats it.
    while (::waitpid(launcher_, &status, 0) < 0 && errno == EINTR) {
    }
}

pid_t Launcher::start(Start how, const Command& command, int sent_fd, int& received_fd) {
    Request request;
    request.start = how;
    request.directory = command.directory.string();
    request.arguments = command.arguments;
    const std::string bytes = encode(request);
    if (bytes.size() > max_message) throw std::runtime_error("command too long for the launcher");
    if (!send_message(socket_, bytes.data(), bytes.size(), sent_fd))
        throw std::runtime_error("the launcher has gone");
    Started started;
    if (receive_message(socket_, &started, sizeof started, received_fd) != static_cast<long>(sizeof started))
        throw std::runtime_error("the launcher has gone");
    // A negative pid means the program never started, and the reply carries the errno value that
    // says why.
    if (started.pid < 0)
        throw std::runtime_error("cannot start " + command.arguments.front() + ": " +
                                 std::strerror(started.error));
    return started.pid;
}

pid_t Launcher::start_in_terminal(const Command& command, int& terminal) {
    const pid_t child = start(Start::terminal, command, -1, terminal);
    if (terminal < 0) throw std::runtime_error("the launcher sent no terminal");
    return child;
}

pid_t Launcher::start_plain(const Command& command, int output) {
    int none = -1;
    return start(Start::plain, command, output, none);
}

Ended Launcher::wait_ended() {
    Ended ended;
    int none = -1;
    if (receive_message(socket_, &ended, sizeof ended, none) != static_cast<long>(sizeof ended))
        throw std::runtime_error("the launcher has gone");
    return ended;
}

// The program is the launcher's child, so it cannot be reaped here; its end is collected from the
// socket as usual.
Ended Launcher::kill(pid_t child) {
    ::kill(child, SIGKILL);
    return wait_ended();
}

double seconds_of(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

int milliseconds_left(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A passed deadline gives 0, and 90 s left gives 60,000, so a wait of this length can end
    // before the deadline and the caller has to ask again.
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

}  // namespace nilfile::bench
