// The benchmark's launcher: starts each measured program on request and
// reports how it ended (see protocol.hpp for why it exists). Every program
// starts as from a shell: default signal actions, nothing blocked, the same
// small environment whatever the benchmark's own is.
//
// Usage: nilfile_launcher SOCKET-FD

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "protocol.hpp"

namespace {

using namespace nilfile::bench;

// Everything the child needs, made before the fork: after it, only
// async-signal-safe calls until exec.
struct Exec {
    explicit Exec(Request& request) : directory(request.directory) {
        for (std::string& a : request.arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
    }
    [[noreturn]] void run() const {
        static char term[] = "TERM=xterm-256color";
        static char path[] = "PATH=/usr/bin:/bin";
        char* const envp[] = {term, path, nullptr};
        for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::chdir(directory.c_str()) != 0) ::_exit(126);
        ::execve(argv.front(), argv.data(), envp);
        ::_exit(127);
    }
    const std::string& directory;
    std::vector<char*> argv;
};

pid_t start_plain(const Exec& exec, int output) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int nothing = ::open("/dev/null", O_RDONLY);
        ::dup2(nothing, STDIN_FILENO);
        ::dup2(output, STDOUT_FILENO);
        ::dup2(output, STDERR_FILENO);
        exec.run();
    }
    return child;
}

pid_t start_in_terminal(const Exec& exec, int& master) {
    winsize size{};
    size.ws_row = terminal_rows;
    size.ws_col = terminal_columns;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) exec.run();
    return child;
}

// Starts the program one request asks for, tells its process number (and
// the terminal's master side), waits for its end and tells that. False once
// the benchmark has gone.
bool serve(int socket, const char* request_bytes, std::size_t size, int sent_fd) {
    Request request;
    Started started;
    int master = -1;
    if (!decode(request_bytes, size, request)) {
        started.error = EINVAL;
    } else {
        const Exec exec(request);
        started.pid =
            request.start == Start::terminal ? start_in_terminal(exec, master) : start_plain(exec, sent_fd);
        if (started.pid < 0) started.error = errno;
    }
    if (sent_fd >= 0) ::close(sent_fd);
    const bool told = send_message(socket, &started, sizeof started, master);
    if (master >= 0) ::close(master);
    if (started.pid < 0) return told;
    Ended ended;
    while (::wait4(started.pid, &ended.status, 0, &ended.usage) < 0 && errno == EINTR) {
    }
    return told && send_message(socket, &ended, sizeof ended);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int socket = std::atoi(argv[1]);
    ::fcntl(socket, F_SETFD, FD_CLOEXEC);
    static char buffer[max_message];
    for (;;) {
        int sent_fd = -1;
        const long got = receive_message(socket, buffer, sizeof buffer, sent_fd);
        if (got <= 0) return 0;  // the benchmark has finished
        if (!serve(socket, buffer, static_cast<std::size_t>(got), sent_fd)) return 0;
    }
}
