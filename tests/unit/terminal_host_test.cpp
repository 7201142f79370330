// The terminal host taking and handing back a real pseudo-terminal in a
// child process, watched from outside: every change of the terminal's mode
// must happen while the program's signal handlers are in place, so that no
// signal can ever find the terminal changed with nobody to change it back.

#include <gtest/gtest.h>

#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "host/terminal/terminal_host.hpp"

namespace nilfile::host {
namespace {

// The signals a process catches now, as the kernel reports them.
std::uint64_t caught_signals(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("SigCgt:")) return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

// ptrace takes its numbers in pointer arguments.
void* as_argument(long value) { return reinterpret_cast<void*>(value); }  // NOLINT(performance-no-int-to-ptr)

bool catches(std::uint64_t caught, int signal_number) { return (caught >> (signal_number - 1)) & 1u; }

bool sets_terminal_mode(const __ptrace_syscall_info& info) {
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY || info.entry.nr != SYS_ioctl) return false;
    const auto request = info.entry.args[1];
    return request == TCSETS || request == TCSETSW || request == TCSETSF;
}

// The child: traced from its stop on, it takes a pseudo-terminal of its own
// with the terminal host, hands it back and ends. Status 90: no ptrace here.
[[noreturn]] void take_and_hand_back_a_terminal() {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(90);
    ::raise(SIGSTOP);  // the parent takes over here
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) ::_exit(91);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ::ioctl(slave, TIOCSWINSZ, &size);
    {
        auto host = TerminalHost::open(slave, slave, STDERR_FILENO);
        if (!host) ::_exit(92);
    }
    ::_exit(0);
}

TEST(TerminalHostOnAPty, EveryModeChangeHappensWithTheHandlersInPlace) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) take_and_hand_back_a_terminal();

    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 90) GTEST_SKIP() << "no ptrace here";
    ASSERT_TRUE(WIFSTOPPED(status));
    ASSERT_EQ(::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL), 0);

    // The handlers that must be there whenever the mode changes: the stop
    // signals, suspend and resume, and signals that would otherwise end the
    // process with the terminal raw.
    const std::vector<int> needed = {SIGINT,  SIGQUIT, SIGTERM, SIGHUP,  SIGTSTP, SIGCONT,
                                     SIGUSR1, SIGPIPE, SIGALRM, SIGXCPU, SIGSEGV, SIGRTMIN};
    int mode_changes = 0;
    int pass_on = 0;
    for (;;) {
        ASSERT_EQ(::ptrace(PTRACE_SYSCALL, child, nullptr, as_argument(pass_on)), 0);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        pass_on = 0;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            pass_on = WSTOPSIG(status);  // a signal of its own: delivered as it was meant
            continue;
        }
        __ptrace_syscall_info info{};
        ASSERT_GT(::ptrace(PTRACE_GET_SYSCALL_INFO, child, as_argument(sizeof info), &info), 0);
        if (!sets_terminal_mode(info)) continue;
        ++mode_changes;
        const std::uint64_t caught = caught_signals(child);
        for (int signal_number : needed)
            EXPECT_TRUE(catches(caught, signal_number))
                << "mode change " << mode_changes << " while signal " << signal_number << " is not caught";
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Raw mode at the start, the saved mode at the end.
    EXPECT_EQ(mode_changes, 2);
}

}  // namespace
}  // namespace nilfile::host
