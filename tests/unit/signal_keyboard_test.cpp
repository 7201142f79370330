// The keyboard of a transcript run, whose only keys are signals: which stop
// requests a run forgets when it starts, and how the program ends on a
// second stop signal. Each case runs in a child process of its own, since
// the handlers are the whole process's.

#include "host/unattended/signal_keyboard.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "host/command_line.hpp"

namespace nilfile::host {
namespace {

// The exit status of a child that runs body and exits with what it returns.
int in_a_child(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SignalKeyboard, TheSecondStopSignalEndsTheProgramWithTheStatusOfAStop) {
    const int status = in_a_child([] {
        SignalKeyboard keyboard(exit_stopped);
        ::raise(SIGTERM);
        if (!keyboard.stop_requested()) return 10;
        ::raise(SIGHUP);  // while the first is still pending
        return 11;
    });
    EXPECT_EQ(status, exit_stopped);
}

// As on the PC, start_program forgets the Ctrl-Break key pressed while the
// program loaded (SIGQUIT, the quit character of the terminal it was
// started from); a request to terminate from outside is kept.
struct EarlyStop {
    int signal;
    bool kept;
};

class StopSignalWhileTheRunStarts : public ::testing::TestWithParam<EarlyStop> {};

TEST_P(StopSignalWhileTheRunStarts, IsForgottenOnlyWhenItIsTheCtrlBreakKey) {
    const EarlyStop c = GetParam();
    const int status = in_a_child([c] {
        SignalKeyboard keyboard(exit_stopped);
        ::raise(c.signal);
        keyboard.forget_stop_key();
        return keyboard.stop_requested() ? 1 : 0;
    });
    EXPECT_EQ(status, c.kept ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalWhileTheRunStarts,
                         ::testing::Values(EarlyStop{SIGQUIT, false}, EarlyStop{SIGTERM, true},
                                           EarlyStop{SIGINT, true}, EarlyStop{SIGHUP, true},
                                           EarlyStop{SIGUSR1, true}),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param.signal)); });

}  // namespace
}  // namespace nilfile::host
