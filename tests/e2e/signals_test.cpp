// The terminal host's signal handlers in a child process of their own: what
// they write and which mode they leave the terminal in when the program ends
// through a signal.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "host/terminal/raw_mode.hpp"
#include "host/terminal/signals.hpp"

namespace nilfile::host {
namespace {

constexpr std::string_view kLeave = "\x1b[r\x1b[0m\x1b[?7h\x1b[5;1H\x1b[?25h";
// What a handler sends before the leave bytes: a cut-off sequence cancelled,
// synchronized output ended.
const std::string kHandedBack = std::string("\x18\x1b[?2026l") + std::string(kLeave);

struct ChildResult {
    int raw_status = 0;
    std::string written;
};

// Runs body in a child whose terminal output goes to a pipe; body ends the child.
ChildResult run_child(const std::function<void(int out_fd)>& body) {
    int pipe_fds[2];
    EXPECT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        body(pipe_fds[1]);
        ::_exit(99);  // the body was meant to end the process through a signal
    }
    ::close(pipe_fds[1]);
    ChildResult result;
    char buffer[512];
    ssize_t got;
    while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) result.written.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_fds[0]);
    ::waitpid(child, &result.raw_status, 0);
    return result;
}

TEST(SignalHandlers, FirstStopSignalOnlySetsTheFlagTheSecondEndsWithStatusZero) {
    const ChildResult result = run_child([](int out) {
        install_signal_handlers(-1, out, nullptr, nullptr);
        set_signal_leave_bytes(kLeave);
        ::raise(SIGTERM);
        if (!stop_pending()) ::_exit(2);
        clear_stop();
        ::raise(SIGQUIT);  // acted on: pending again, nothing written yet
        if (!stop_pending()) ::_exit(3);
        if (::write(out, "|", 1) != 1) ::_exit(4);
        ::raise(SIGINT);  // a second one while the first waits
        ::_exit(5);
    });
    ASSERT_TRUE(WIFEXITED(result.raw_status)) << result.raw_status;
    EXPECT_EQ(WEXITSTATUS(result.raw_status), 0);
    EXPECT_EQ(result.written, "|" + kHandedBack);
}

TEST(SignalHandlers, ResizeAndContinueAreNotedOnce) {
    const ChildResult result = run_child([](int out) {
        install_signal_handlers(-1, out, nullptr, nullptr);
        ::raise(SIGWINCH);
        ::raise(SIGCONT);
        const bool first = take_resize() && take_continued();
        const bool again = take_resize() || take_continued();
        ::_exit(first && !again ? 0 : 1);
    });
    ASSERT_TRUE(WIFEXITED(result.raw_status));
    EXPECT_EQ(WEXITSTATUS(result.raw_status), 0);
    EXPECT_EQ(result.written, "");
}

TEST(SignalHandlers, RemovingPutsBackTheHandlersFoundAndSigpipeIsIgnoredMeanwhile) {
    const ChildResult result = run_child([](int out) {
        ::signal(SIGTERM, SIG_IGN);
        install_signal_handlers(-1, out, nullptr, nullptr);
        struct sigaction pipe_action{};
        ::sigaction(SIGPIPE, nullptr, &pipe_action);
        remove_signal_handlers();
        struct sigaction term_action{};
        ::sigaction(SIGTERM, nullptr, &term_action);
        ::_exit(pipe_action.sa_handler == SIG_IGN && term_action.sa_handler == SIG_IGN ? 0 : 1);
    });
    ASSERT_TRUE(WIFEXITED(result.raw_status));
    EXPECT_EQ(WEXITSTATUS(result.raw_status), 0);
}

class FatalSignal : public ::testing::TestWithParam<int> {};

TEST_P(FatalSignal, HandsTheTerminalBackThenDiesOfTheSignal) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const auto saved = current_mode(slave);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(saved->c_lflag & ICANON);
    const int signal_number = GetParam();
    const ChildResult result = run_child([&](int out) {
        const termios raw = raw_mode_from(*saved);
        apply_mode(slave, raw);
        install_signal_handlers(slave, out, &*saved, &raw);
        set_signal_leave_bytes(kLeave);
        ::raise(signal_number);
    });
    ASSERT_TRUE(WIFSIGNALED(result.raw_status)) << result.raw_status;
    EXPECT_EQ(WTERMSIG(result.raw_status), signal_number);
    EXPECT_EQ(result.written, kHandedBack);
    const auto after = current_mode(slave);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->c_lflag & ICANON) << "the saved mode was not put back";
    EXPECT_TRUE(after->c_lflag & ECHO);
    ::close(slave);
    ::close(master);
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalSignal, ::testing::Values(SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(RawMode, KeepsSignalsButMakesCtrlCAKey) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const auto saved = current_mode(slave);
    ASSERT_TRUE(saved);
    const termios raw = raw_mode_from(*saved);
    EXPECT_TRUE(raw.c_lflag & ISIG);
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO));
    EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));  // CR stays Enter; Ctrl-S and Ctrl-Q are keys
    EXPECT_EQ(raw.c_cc[VINTR], _POSIX_VDISABLE);
    EXPECT_EQ(raw.c_cc[VQUIT], saved->c_cc[VQUIT]);
    EXPECT_EQ(raw.c_cc[VSUSP], saved->c_cc[VSUSP]);
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    ::close(slave);
    ::close(master);
}

}  // namespace
}  // namespace nilfile::host
