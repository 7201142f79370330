#include "host/terminal/signals.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace nilfile::host {
namespace {

// Signal handlers can reach nothing but namespace-scope state, so what they
// read lives here: flags the handlers set, and the terminal's saved mode and
// hand-back bytes, prepared by the main flow before a handler can need them.
// The flags are lock-free atomics (safe in a handler); the rest is written
// only while no handler reads it (modes before installing, leave bytes into
// the slot that handlers do not use, then the slot switched).
std::atomic<int> g_stop{0};
std::atomic<int> g_resize{0};
std::atomic<int> g_continued{0};
std::atomic<bool> g_armed{false};

int g_in_fd = -1;
int g_out_fd = -1;
bool g_has_modes = false;
termios g_saved_mode{};
termios g_raw_mode{};

constexpr std::size_t kLeaveCapacity = 128;
std::array<std::array<char, kLeaveCapacity>, 2> g_leave{};
std::array<std::atomic<std::size_t>, 2> g_leave_size{};
std::atomic<int> g_leave_slot{0};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<std::size_t>::is_always_lock_free);

constexpr std::array kStopSignals{SIGINT, SIGQUIT, SIGTERM, SIGHUP};
constexpr std::array kFatalSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::array kHandled{SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGWINCH, SIGCONT, SIGTSTP, SIGPIPE,
                              SIGSEGV, SIGBUS,  SIGFPE,  SIGILL, SIGABRT};
std::array<struct sigaction, kHandled.size()> g_previous{};
struct sigaction g_suspend_action{};

void write_raw(const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(g_out_fd, bytes, size);
        if (written > 0) {
            bytes += written;
            size -= static_cast<std::size_t>(written);
        } else if (!(written < 0 && errno == EINTR)) {
            return;
        }
    }
}

// The terminal handed back from inside a handler: whatever frame the signal
// cut off is cancelled and its synchronized output ended first.
void hand_back_from_handler() {
    if (!g_armed.load()) return;
    static constexpr char kCutOff[] = "\x18\x1b[?2026l";
    write_raw(kCutOff, sizeof kCutOff - 1);
    const int slot = g_leave_slot.load();
    write_raw(g_leave[static_cast<std::size_t>(slot)].data(), g_leave_size[static_cast<std::size_t>(slot)].load());
    if (g_has_modes) ::tcsetattr(g_in_fd, TCSANOW, &g_saved_mode);
}

void on_stop_signal(int) {
    if (g_stop.exchange(1) != 0) {
        hand_back_from_handler();
        ::_exit(0);
    }
}

void on_resize(int) { g_resize.store(1); }

void on_continue(int) { g_continued.store(1); }

void on_suspend(int) {
    const int saved_errno = errno;
    hand_back_from_handler();
    // Stop the way the shell expects from Ctrl-Z: SIGTSTP with its default
    // action. It is blocked while this handler runs, so unblocking it is the
    // moment the process stops; it runs on from there after SIGCONT.
    struct sigaction default_action{};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(SIGTSTP, &default_action, nullptr);
    ::raise(SIGTSTP);
    sigset_t suspend;
    sigemptyset(&suspend);
    sigaddset(&suspend, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &suspend, nullptr);
    // Resumed.
    ::sigaction(SIGTSTP, &g_suspend_action, nullptr);
    if (g_armed.load() && g_has_modes) ::tcsetattr(g_in_fd, TCSANOW, &g_raw_mode);
    g_continued.store(1);
    errno = saved_errno;
}

void on_fatal_signal(int signal_number) {
    hand_back_from_handler();
    // SA_RESETHAND has put the default action back; it ends the program when
    // this handler returns (or at once for a signal that is not blocked).
    ::raise(signal_number);
}

struct sigaction action_for(int signal_number) {
    struct sigaction action{};
    sigemptyset(&action.sa_mask);
    if (std::find(kStopSignals.begin(), kStopSignals.end(), signal_number) != kStopSignals.end()) {
        action.sa_handler = &on_stop_signal;
    } else if (std::find(kFatalSignals.begin(), kFatalSignals.end(), signal_number) != kFatalSignals.end()) {
        action.sa_handler = &on_fatal_signal;
        action.sa_flags = SA_RESETHAND;
    } else if (signal_number == SIGWINCH) {
        action.sa_handler = &on_resize;
    } else if (signal_number == SIGCONT) {
        action.sa_handler = &on_continue;
    } else if (signal_number == SIGTSTP) {
        action.sa_handler = &on_suspend;
    } else {
        action.sa_handler = SIG_IGN;  // SIGPIPE
    }
    // No SA_RESTART: a wait for a key must wake up to look at the flags.
    return action;
}

}  // namespace

void install_signal_handlers(int in_fd, int out_fd, const termios* saved_mode, const termios* raw_mode) {
    g_in_fd = in_fd;
    g_out_fd = out_fd;
    g_has_modes = saved_mode != nullptr && raw_mode != nullptr;
    if (g_has_modes) {
        g_saved_mode = *saved_mode;
        g_raw_mode = *raw_mode;
    }
    g_stop.store(0);
    g_resize.store(0);
    g_continued.store(0);
    g_armed.store(true);
    g_suspend_action = action_for(SIGTSTP);
    for (std::size_t i = 0; i < kHandled.size(); ++i) {
        const struct sigaction action = action_for(kHandled[i]);
        ::sigaction(kHandled[i], &action, &g_previous[i]);
    }
}

void remove_signal_handlers() {
    g_armed.store(false);
    for (std::size_t i = 0; i < kHandled.size(); ++i) ::sigaction(kHandled[i], &g_previous[i], nullptr);
}

void set_signal_leave_bytes(std::string_view bytes) {
    const int spare = 1 - g_leave_slot.load();
    const std::size_t size = std::min(bytes.size(), kLeaveCapacity);
    std::memcpy(g_leave[static_cast<std::size_t>(spare)].data(), bytes.data(), size);
    g_leave_size[static_cast<std::size_t>(spare)].store(size);
    g_leave_slot.store(spare);
}

bool stop_pending() { return g_stop.load() != 0; }
void request_stop() { g_stop.store(1); }
void clear_stop() { g_stop.store(0); }
bool take_resize() { return g_resize.exchange(0) != 0; }
bool take_continued() { return g_continued.exchange(0) != 0; }

}  // namespace nilfile::host
