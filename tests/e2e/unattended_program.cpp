/*
 * Forks and execs the program under test with its output on two pipes, then collects that output
 * and its exit status. The constructor prepares everything, forks, and keeps only the read ends;
 * the child side sets up its descriptors, user and limits before the exec. wait_exit alternates
 * between checking the child and draining the pipes, since a program blocked on a full pipe would
 * never end. status_ is set once the child has been reaped, and from then on its pid is neither
 * waited for nor signalled.
 */
#include "e2e/unattended_program.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

namespace nilfile::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Exit statuses of a child that could not become the program.
constexpr int cannot_set_up = 125;
// Either failure reaches the test as an ordinary exit with this code, not as an exception.
constexpr int cannot_exec = 127;

// In the child, from the fork to the exec: only async-signal-safe calls.
[[noreturn]] void become_the_program(const UnattendedOptions& options, int out, int err, char* const* argv,
                                     char* const* envp) {
    const int input = ::open("/dev/null", O_RDONLY);
    // Copies made by dup2 lack close-on-exec, so these three survive the exec although the pipes
    // were opened with O_CLOEXEC.
    if (input < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
        ::dup2(err, STDERR_FILENO) < 0)
        ::_exit(cannot_set_up);
    // Nothing of the test's is left open to take the descriptors a limit leaves.
    ::close_range(STDERR_FILENO + 1, ~0U, 0);
    // The program starts as from a shell: default signal actions, nothing blocked.
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Done before the change of user, so with the test's own rights; a relative argv[0] would be
    // resolved from this directory.
    if (::chdir(options.working_directory.c_str()) != 0) ::_exit(cannot_set_up);
    // Groups go first: once setuid has given up root, the other two calls would be refused.
    if (options.user &&
        (::setgroups(0, nullptr) != 0 || ::setgid(*options.user) != 0 || ::setuid(*options.user) != 0))
        ::_exit(cannot_set_up);
    // After the change of user: a limit on processes counts the new user's.
    for (const auto& [resource, value] : options.limits) {
        const rlimit limit{value, value};
        if (::setrlimit(resource, &limit) != 0) ::_exit(cannot_set_up);
    }
    ::execve(argv[0], argv, envp);
    ::_exit(cannot_exec);
}

}  // namespace

UnattendedProgram::UnattendedProgram(UnattendedOptions options) {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Everything the child needs is made before the fork.
    std::string program = NILFILE_BINARY;
    std::string option = "--listing";
    // These are pointers into the strings, not copies, so the strings must stay alive and
    // unchanged until the fork.
    std::vector<char*> argv{program.data(), option.data(), options.listing.data(), nullptr};
    std::string path = "PATH=/usr/bin:/bin";
    std::vector<char*> envp{path.data()};
    for (std::string& setting : options.environment) envp.push_back(setting.data());
    envp.push_back(nullptr);
    child_ = ::fork();
    if (child_ < 0) throw std::runtime_error("fork failed");
    if (child_ == 0) become_the_program(options, out[1], err[1], argv.data(), envp.data());
    ::close(out[1]);
    ::close(err[1]);
    // Only the child now holds the write ends; with a copy left open here, read would never report
    // the end of output.
    stdout_pipe_ = out[0];
    stderr_pipe_ = err[0];
}

UnattendedProgram::~UnattendedProgram() {
    if (child_ > 0 && !status_) {
        ::kill(child_, SIGKILL);
        reap(0);
    }
    for (int fd : {stdout_pipe_, stderr_pipe_})
        if (fd >= 0) ::close(fd);
}

bool UnattendedProgram::reap(int options) {
    int status = 0;
    pid_t got = 0;
    // A signal caught by the test may interrupt the wait, which is then simply repeated.
    while ((got = ::waitpid(child_, &status, options)) < 0 && errno == EINTR) {
    }
    // With WNOHANG, waitpid gives 0 while the child still runs.
    if (got != child_) return false;
    ExitStatus ended;
    ended.exited = WIFEXITED(status);
    // Exit status 3 gives code 3 and signal 0; a SIGKILL gives code -1 and signal 9.
    ended.code = ended.exited ? WEXITSTATUS(status) : -1;
    ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    status_ = ended;
    return true;
}

bool UnattendedProgram::running() { return !status_ && !reap(WNOHANG); }

void UnattendedProgram::pump(std::chrono::milliseconds timeout) {
    pollfd pipes[2] = {{stdout_pipe_, POLLIN, 0}, {stderr_pipe_, POLLIN, 0}};
    if (::poll(pipes, 2, static_cast<int>(timeout.count())) <= 0) return;
    std::string* into[2] = {&stdout_, &stderr_};
    int* fds[2] = {&stdout_pipe_, &stderr_pipe_};
    for (int i = 0; i < 2; ++i) {
        // poll ignores a negative descriptor and leaves its revents 0; a hangup sets revents
        // unasked, so the end of output is noticed too.
        if (*fds[i] < 0 || pipes[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(*fds[i], buffer, sizeof buffer);
        if (got > 0) {
            into[i]->append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            ::close(*fds[i]);
            *fds[i] = -1;
        }
    }
}

std::optional<ExitStatus> UnattendedProgram::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Until it has ended and both pipes have given all they hold.
    while (Clock::now() < deadline && (running() || stdout_pipe_ >= 0 || stderr_pipe_ >= 0)) {
        // Nothing is left to read, so this just pauses 5 ms between checks on the child.
        if (stdout_pipe_ < 0 && stderr_pipe_ < 0) {
            ::poll(nullptr, 0, 5);
        } else {
            pump(std::chrono::milliseconds(20));
        }
    }
    if (!status_) {
        ADD_FAILURE() << "the program did not end within " << timeout.count() << " ms; it wrote:\n"
                      << stdout_;
        ::kill(child_, SIGKILL);
        // Records the kill in status_, so the destructor does not signal the pid again.
        reap(0);
        return std::nullopt;
    }
    return status_;
}

std::vector<std::string> rows_of(const std::string& transcript) {
    std::vector<std::string> rows;
    // "a\n\nb" gives "a", "" and "b"; a final line feed adds no empty row, and an empty transcript
    // gives none.
    for (std::size_t start = 0; start < transcript.size();) {
        std::size_t end = transcript.find('\n', start);
        if (end == std::string::npos) end = transcript.size();
        rows.push_back(transcript.substr(start, end - start));
        start = end + 1;
    }
    return rows;
}

}  // namespace nilfile::testing
