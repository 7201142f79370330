// The terminal host's signal handlers in a child process of their own: what
// they write, which mode they leave the terminal in and how the process ends
// when the program ends through a signal.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "console/screen.hpp"
#include "e2e/emulator.hpp"
#include "e2e/terminal_screens.hpp"
#include "host/terminal/fd_io.hpp"
#include "host/terminal/signals.hpp"

namespace nilfile::host {
namespace {

using testing::Emulator;
using testing::shows_screen;

// What a handler sends first: a cut-off sequence cancelled, a cut-off glyph
// ended, synchronized output ended.
constexpr std::string_view cut_off_end = "\x18\x80\x80\x80\x1b[1;1H \x1b[?2026l";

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
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        result.written.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_fds[0]);
    ::waitpid(child, &result.raw_status, 0);
    return result;
}

HandlerTerminal output_only(int out_fd) {
    HandlerTerminal terminal;
    terminal.out_fd = out_fd;
    return terminal;
}

// A screen with text in the window, on the bottom row and in the last cell,
// which a whole-screen drawing must not scroll away.
void fill(Screen& screen, char mark) {
    for (int row = 1; row <= Screen::rows; row += 3)
        for (int column = 1; column <= 20; ++column)
            screen.put(row, column, static_cast<std::uint8_t>(mark + column % 7));
    screen.put(Screen::bottom_row, 30, 0xB1);
    screen.put(Screen::bottom_row, screen.width(), '#');
}

// The written bytes after an earlier frame that showed something else: the
// terminal must show the screen, the cursor shown at the output position.
::testing::AssertionResult hands_back(std::string_view written, const Screen& screen, CursorState at) {
    Emulator em(Screen::rows, screen.width());
    em.feed("\x1b[?7l\x1b[1;24r\x1b[?25lsomething older");
    em.feed(written);
    at.visible = true;
    return shows_screen(em, screen, at);
}

TEST(SignalHandlers, SecondStopSignalEndsWithTheScreenAsItStandsAndStatusZero) {
    constexpr CursorState at{7, 12, false};
    const ChildResult result = run_child([&](int out) {
        install_signal_handlers(output_only(out));
        Screen screen(80);
        fill(screen, 'a');
        publish_screen(&screen, CursorState{3, 3, false});
        ::raise(SIGTERM);
        if (!stop_pending()) ::_exit(2);
        clear_stop();
        ::raise(SIGQUIT);  // acted on: pending again, nothing written yet
        if (!stop_pending()) ::_exit(3);
        if (::write(out, "|", 1) != 1) ::_exit(4);
        // Printed after the output position was last published: the handler
        // still shows the screen as it stands.
        fill(screen, 'k');
        publish_screen(&screen, at);
        screen.put(at.row, at.column - 1, '!');
        ::raise(SIGINT);  // a second one while the first waits
        ::_exit(5);
    });
    ASSERT_TRUE(WIFEXITED(result.raw_status)) << result.raw_status;
    EXPECT_EQ(WEXITSTATUS(result.raw_status), 0);
    ASSERT_TRUE(result.written.starts_with(std::string("|") + std::string(cut_off_end))) << result.written;
    Screen expected(80);
    fill(expected, 'k');
    expected.put(at.row, at.column - 1, '!');
    EXPECT_TRUE(hands_back(std::string_view(result.written).substr(1), expected, at));
}

// NO_COLOR holds on a forced end too: the screen drawn whole by the handler
// is in the colours the run draws its frames in.
TEST(SignalHandlers, ForcedEndDrawsTheScreenInTheRunsColours) {
    for (const std::string_view colours : {escape::screen_colours, escape::reset_colours}) {
        const ChildResult result = run_child([&](int out) {
            HandlerTerminal terminal = output_only(out);
            terminal.colours = colours;
            install_signal_handlers(terminal);
            Screen screen(80);
            fill(screen, 'a');
            publish_screen(&screen, CursorState{3, 3, false});
            ::raise(SIGTERM);
            ::raise(SIGTERM);
            ::_exit(5);
        });
        ASSERT_TRUE(WIFEXITED(result.raw_status)) << result.raw_status;
        EXPECT_EQ(WEXITSTATUS(result.raw_status), 0);
        EXPECT_NE(result.written.find(colours), std::string::npos);
        const bool grey = colours == escape::screen_colours;
        EXPECT_EQ(result.written.find("37;40") != std::string::npos, grey)
            << "only light grey on black asks for it";
    }
}

TEST(SignalHandlers, ForcedEndOnATerminalThatStoppedReadingStillEnds) {
    // The child's terminal output is a pipe nobody reads, already full: the
    // handler's writes give up after a while instead of hanging the program.
    const pid_t child = ::fork();
    if (child == 0) {
        int stuck[2];
        if (::pipe2(stuck, O_NONBLOCK) != 0) ::_exit(2);
        const std::string block(4096, 'x');
        while (::write(stuck[1], block.data(), block.size()) > 0) {
        }
        install_signal_handlers(output_only(stuck[1]));
        Screen screen(80);
        fill(screen, 'a');
        publish_screen(&screen, CursorState{2, 1, false});
        ::raise(SIGHUP);
        ::raise(SIGTERM);
        ::_exit(3);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "the forced end hung on the stuck terminal";
        }
        ::poll(nullptr, 0, 20);
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SignalHandlers, ResizeAndContinueAreNotedOnce) {
    const ChildResult result = run_child([](int out) {
        install_signal_handlers(output_only(out));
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

TEST(SignalHandlers, RemovingPutsBackTheHandlersFound) {
    const ChildResult result = run_child([](int out) {
        ::signal(SIGTERM, SIG_IGN);
        ::signal(SIGUSR2, SIG_IGN);
        ::signal(SIGALRM, SIG_IGN);
        install_signal_handlers(output_only(out));
        struct sigaction pipe_action {};
        ::sigaction(SIGPIPE, nullptr, &pipe_action);
        struct sigaction usr1_action {};
        ::sigaction(SIGUSR1, nullptr, &usr1_action);
        remove_signal_handlers();
        struct sigaction term_action {
        }, alarm_action{}, usr1_after{}, pipe_after{};
        ::sigaction(SIGTERM, nullptr, &term_action);
        ::sigaction(SIGALRM, nullptr, &alarm_action);
        ::sigaction(SIGUSR1, nullptr, &usr1_after);
        ::sigaction(SIGPIPE, nullptr, &pipe_after);
        const auto caught = [](const struct sigaction& action) {
            return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
        };
        ::_exit(caught(pipe_action) && caught(usr1_action) && term_action.sa_handler == SIG_IGN &&
                        alarm_action.sa_handler == SIG_IGN && usr1_after.sa_handler == SIG_DFL &&
                        pipe_after.sa_handler == SIG_DFL
                    ? 0
                    : 1);
    });
    ASSERT_TRUE(WIFEXITED(result.raw_status));
    EXPECT_EQ(WEXITSTATUS(result.raw_status), 0);
}

TEST(SignalHandlers, SignalIgnoredAtStartStaysIgnored) {
    // Started with SIGUSR2 ignored (as by nohup-like wrappers): its default
    // action does not end the program, so it does not start to.
    const ChildResult result = run_child([](int out) {
        ::signal(SIGUSR2, SIG_IGN);
        install_signal_handlers(output_only(out));
        ::raise(SIGUSR2);
        ::_exit(stop_pending() ? 1 : 0);
    });
    ASSERT_TRUE(WIFEXITED(result.raw_status)) << result.raw_status;
    EXPECT_EQ(WEXITSTATUS(result.raw_status), 0);
    EXPECT_EQ(result.written, "");
}

TEST(SignalHandlers, WithNoTerminalTheSecondStopSignalEndsWithTheStatusGivenAndWritesNothing) {
    // A run whose output is a transcript: no terminal was drawn on, nothing
    // may be written to the output, and a script is told the run was stopped.
    const ChildResult result = run_child([](int out) {
        HandlerTerminal none;
        none.run.forced_end_status = 3;
        install_signal_handlers(none);
        Screen screen(80);
        fill(screen, 'a');
        publish_screen(&screen, CursorState{3, 3, false});
        if (::write(out, "|", 1) != 1) ::_exit(4);
        ::raise(SIGTERM);
        if (!stop_pending()) ::_exit(2);
        ::raise(SIGHUP);
        ::_exit(5);
    });
    ASSERT_TRUE(WIFEXITED(result.raw_status)) << result.raw_status;
    EXPECT_EQ(WEXITSTATUS(result.raw_status), 3);
    EXPECT_EQ(result.written, "|");
}

// Raises the signal as the kernel raises a fault of the program's own: with
// a code above 0, which no other process can give.
void raise_as_fault(int signal_number) {
    siginfo_t info{};
    info.si_signo = signal_number;
    info.si_code = 1;
    ::syscall(SYS_rt_sigqueueinfo, ::getpid(), signal_number, &info);
}

// In a child with a terminal in raw mode and these signal handlers, the
// signal raised by `raise_it`: the terminal must be handed back and the
// process end by that same signal.
void hands_the_terminal_back_and_dies_of_it(int signal_number, RunSignals run, void (*raise_it)(int)) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const auto saved = current_mode(slave);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(saved->c_lflag & ICANON);
    constexpr CursorState at{25, 40, false};
    const ChildResult result = run_child([&](int out) {
        const termios raw = raw_mode_from(*saved);
        HandlerTerminal terminal{slave, out, &*saved, &raw, 40, run};
        install_signal_handlers(terminal);
        apply_mode(slave, raw);
        Screen screen(40);
        fill(screen, 'A');
        publish_screen(&screen, at);
        raise_it(signal_number);
    });
    ASSERT_TRUE(WIFSIGNALED(result.raw_status)) << result.raw_status;
    EXPECT_EQ(WTERMSIG(result.raw_status), signal_number);
    EXPECT_TRUE(result.written.starts_with(cut_off_end)) << result.written;
    Screen expected(40);
    fill(expected, 'A');
    EXPECT_TRUE(hands_back(result.written, expected, at));
    const auto after = current_mode(slave);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->c_lflag & ICANON) << "the saved mode was not put back";
    EXPECT_TRUE(after->c_lflag & ECHO);
    ::close(slave);
    ::close(master);
}

class EndingSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignal, HandsTheTerminalBackThenEndsTheProcessBySameSignal) {
    hands_the_terminal_back_and_dies_of_it(GetParam(), interactive_signals, [](int s) { ::raise(s); });
}

// The signal sent to this process by another one, as kill sends it; it has
// been handled when this returns (the wait for the sender is interrupted by
// it at the latest).
void sent_by_another_process(int signal_number) {
    const pid_t receiver = ::getpid();
    const pid_t sender = ::fork();
    if (sender == 0) ::_exit(::kill(receiver, signal_number) == 0 ? 0 : 1);
    int status = 0;
    while (::waitpid(sender, &status, 0) < 0 && errno == EINTR) {
    }
}

// In an unattended run the same signals sent by another process, the crash
// signals too, are stop requests from outside: the first is pending (and not
// forgotten as the Ctrl-Break key is), a second one ends the program at once
// with the status of a stop, nothing written where no terminal was drawn on.
class EndingSignalOfAnUnattendedRun : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignalOfAnUnattendedRun, IsAStopRequestFromOutside) {
    const int signal_number = GetParam();
    const ChildResult result = run_child([&](int) {
        HandlerTerminal none;
        none.run = RunSignals{3, true};
        install_signal_handlers(none);
        sent_by_another_process(signal_number);
        forget_stop_by_key();
        if (!stop_pending()) ::_exit(2);
        sent_by_another_process(signal_number);
        ::_exit(4);
    });
    ASSERT_TRUE(WIFEXITED(result.raw_status)) << "ended by signal " << WTERMSIG(result.raw_status);
    EXPECT_EQ(WEXITSTATUS(result.raw_status), 3);
    EXPECT_EQ(result.written, "");
}

// The program's own faults end an unattended run as they end any other:
// SIGTRAP and SIGSYS too, when the kernel raised them for a breakpoint or a
// system call that a filter refused.
class FaultOfAnUnattendedRun : public ::testing::TestWithParam<int> {};

TEST_P(FaultOfAnUnattendedRun, HandsTheTerminalBackThenEndsTheProcessBySameSignal) {
    hands_the_terminal_back_and_dies_of_it(GetParam(), RunSignals{3, true}, &raise_as_fault);
}

// A crash signal that the program raised itself is its own too (SIGABRT
// from abort, or a signal the program sends itself on purpose).
TEST_P(FaultOfAnUnattendedRun, RaisedByTheProgramItselfEndsTheProcessBySameSignal) {
    hands_the_terminal_back_and_dies_of_it(GetParam(), RunSignals{3, true}, [](int s) { ::raise(s); });
}

TEST(FaultOfAnUnattendedRun, AbortHandsTheTerminalBackThenEndsTheProcessBySigabrt) {
    hands_the_terminal_back_and_dies_of_it(SIGABRT, RunSignals{3, true}, [](int) { std::abort(); });
}

std::string signal_name(int signal_number) {
    if (signal_number == SIGRTMIN) return "RTMIN";
    if (signal_number == SIGRTMAX) return "RTMAX";
    if (signal_number > SIGRTMIN && signal_number < SIGRTMAX)
        return "RTMIN_" + std::to_string(signal_number - SIGRTMIN);
    return sigabbrev_np(signal_number);
}

// Every signal that can be caught and whose default action ends the process,
// the crash signals and the rest.
INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         ::testing::Values(SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGUSR1,
                                           SIGUSR2, SIGPIPE, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
                                           SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX),
                         [](const auto& info) { return signal_name(info.param); });

// The same, the crash signals sent by a process included.
INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalOfAnUnattendedRun,
                         ::testing::Values(SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGUSR1,
                                           SIGUSR2, SIGPIPE, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
                                           SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX),
                         [](const auto& info) { return signal_name(info.param); });

INSTANTIATE_TEST_SUITE_P(Signals, FaultOfAnUnattendedRun,
                         ::testing::Values(SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS),
                         [](const auto& info) { return signal_name(info.param); });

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
