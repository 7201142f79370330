#include "host/terminal/signals.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "host/terminal/escape.hpp"
#include "host/terminal/fd_io.hpp"

namespace nilfile::host {
namespace {

// Where a pending stop request came from, the bits of g_stop: both can be pending at once.
constexpr int stop_by_key = 1, stop_by_outside = 2;

// Signal handlers reach nothing but namespace-scope state. The flags and the
// published screen and cursor are lock-free atomics; the descriptors and
// modes are written only before the handlers are installed.
std::atomic<int> g_stop{0};
std::atomic<int> g_resize{0};
std::atomic<int> g_continued{0};
std::atomic<bool> g_armed{false};

int g_in_fd = -1;
int g_out_fd = -1;
int g_width = 80;
std::string_view g_colours;
int g_forced_end_status = 0;
bool g_ending_signals_stop = false;
bool g_has_modes = false;
termios g_saved_mode{};
termios g_raw_mode{};

std::atomic<const Screen*> g_screen{nullptr};
std::atomic<std::uint32_t> g_cursor{0};

// Where a handler builds its bytes; handlers block each other's signals, so one at a time.
std::array<char, whole_screen_max + leave_max + 16> g_bytes{};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<std::uint32_t>::is_always_lock_free &&
              std::atomic<const Screen*>::is_always_lock_free);

// What a signal does to the run; `ending` and `fault` end the process by default.
enum class Role {
    untouched,
    stop,
    resize,
    resume,
    suspend,
    ending,  // comes from outside: a limit, a timer, a reader gone, a kill
    fault,   // the program's own fault, whose run cannot go on, unless another process sent it
};

Role role_of(int signal_number) {
    switch (signal_number) {
        case SIGINT:
        case SIGQUIT:
        case SIGTERM:
        case SIGHUP: return Role::stop;
        case SIGWINCH: return Role::resize;
        case SIGCONT: return Role::resume;
        case SIGTSTP: return Role::suspend;
        // No run goes on after these (past a breakpoint, or a refused system
        // call that seems to return).
        case SIGILL:
        case SIGABRT:
        case SIGBUS:
        case SIGFPE:
        case SIGSEGV:
        case SIGTRAP:
        case SIGSYS: return Role::fault;
        case SIGUSR1:
        case SIGUSR2:
        case SIGPIPE:
        case SIGALRM:
        case SIGSTKFLT:
        case SIGXCPU:
        case SIGXFSZ:
        case SIGVTALRM:
        case SIGPROF:
        case SIGIO:
        case SIGPWR: return Role::ending;
        default: break;
    }
    // The real-time signals end the process too; the two below SIGRTMIN are
    // the C library's and are never touched.
    if (signal_number >= SIGRTMIN && signal_number <= SIGRTMAX) return Role::ending;
    return Role::untouched;
}

bool ends_by_default(Role role) { return role == Role::ending || role == Role::fault; }

std::array<struct sigaction, NSIG> g_previous{};
std::array<bool, NSIG> g_installed{};
struct sigaction g_suspend_action {};

std::uint32_t pack(CursorState cursor) {
    const auto part = [](int value) { return static_cast<std::uint32_t>(std::clamp(value, 0, 0xFFFF)); };
    return part(cursor.row) << 16 | (part(cursor.column) & 0x7FFF) << 1 | (cursor.visible ? 1u : 0u);
}

CursorState unpack(std::uint32_t packed) {
    return CursorState{static_cast<int>(packed >> 16), static_cast<int>((packed >> 1) & 0x7FFF),
                       (packed & 1) != 0};
}

// The terminal handed back from a handler: the saved mode first, as it holds
// even when nothing can be written, then the screen as it stands and the leave.
void hand_back_from_handler() {
    if (!g_armed.load()) return;
    if (g_has_modes) ::tcsetattr(g_in_fd, TCSANOW, &g_saved_mode);
    if (g_out_fd < 0) return;  // nothing was drawn, so there is nothing to hand back
    const Screen* screen = g_screen.load(std::memory_order_acquire);
    const CursorState cursor = unpack(g_cursor.load(std::memory_order_acquire));
    FixedText out(g_bytes);
    // Whatever frame the signal cut off is ended first.
    append_cut_off_end(out, screen != nullptr);
    if (screen != nullptr) append_whole_screen(out, *screen, g_colours);
    append_leave(out, cursor, g_width);
    if (write_bounded(g_out_fd, out.view()) != WriteOutcome::cut_short || screen == nullptr) return;
    // The terminal stopped reading halfway: the reset alone, should room come back for it.
    out.clear();
    append_cut_off_end(out, false);
    append_leave(out, cursor, g_width);
    write_bounded(g_out_fd, out.view());
}

void on_stop_signal(int signal_number) {
    // SIGQUIT is the Ctrl-Break key; the rest come from outside (SIGINT's key is off).
    const int source = signal_number == SIGQUIT ? stop_by_key : stop_by_outside;
    if (g_stop.fetch_or(source) != 0) {
        hand_back_from_handler();
        ::_exit(g_forced_end_status);
    }
}

void on_resize(int) { g_resize.store(1); }

void on_continue(int) { g_continued.store(1); }

void on_suspend(int) {
    const int saved_errno = errno;
    hand_back_from_handler();
    // Stop by SIGTSTP's default action, as the shell expects: blocked while this
    // handler runs, it stops the process when unblocked, until SIGCONT.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(SIGTSTP, &default_action, nullptr);
    ::raise(SIGTSTP);
    sigset_t suspend;
    sigemptyset(&suspend);
    sigaddset(&suspend, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &suspend, nullptr);
    // Resumed.
    ::sigprocmask(SIG_BLOCK, &suspend, nullptr);
    ::sigaction(SIGTSTP, &g_suspend_action, nullptr);
    if (g_armed.load() && g_has_modes) ::tcsetattr(g_in_fd, TCSANOW, &g_raw_mode);
    g_continued.store(1);
    errno = saved_errno;
}

void on_fatal_signal(int signal_number) {
    hand_back_from_handler();
    // The default action is back and the signal blocked here, so it ends the
    // program as the handler returns (a fault by re-running its instruction).
    ::raise(signal_number);
}

// A crash signal in an unattended run: a stop request when another process
// sent it (a code of 0 or below, another pid), else the program's own fault.
void on_fault_unless_sent(int signal_number, siginfo_t* info, void*) {
    if (info != nullptr && info->si_code <= 0 && info->si_pid != ::getpid()) {
        on_stop_signal(signal_number);
        return;
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
    on_fatal_signal(signal_number);
}

// The action for a signal whose default action ends the process.
struct sigaction ending_action(Role role) {
    struct sigaction action {};
    if (!g_ending_signals_stop) {
        action.sa_handler = &on_fatal_signal;
        action.sa_flags = SA_RESETHAND;
    } else if (role == Role::ending) {
        action.sa_handler = &on_stop_signal;
    } else {
        action.sa_sigaction = &on_fault_unless_sent;
        action.sa_flags = SA_SIGINFO;
    }
    return action;
}

struct sigaction action_for(Role role, const sigset_t& handled) {
    struct sigaction action {};
    switch (role) {
        case Role::stop: action.sa_handler = &on_stop_signal; break;
        case Role::resize: action.sa_handler = &on_resize; break;
        case Role::resume: action.sa_handler = &on_continue; break;
        case Role::suspend: action.sa_handler = &on_suspend; break;
        case Role::ending:
        case Role::fault: action = ending_action(role); break;
        case Role::untouched: action.sa_handler = SIG_IGN; break;
    }
    // No handler runs inside another (one buffer); no SA_RESTART, so waits wake up.
    action.sa_mask = handled;
    return action;
}

bool ignored_now(int signal_number) {
    struct sigaction current {};
    return ::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

void install_signal_handlers(const HandlerTerminal& terminal) {
    g_in_fd = terminal.in_fd;
    g_out_fd = terminal.out_fd;
    g_width = terminal.width;
    g_colours = terminal.colours;
    g_forced_end_status = terminal.run.forced_end_status;
    g_ending_signals_stop = terminal.run.ending_signals_stop;
    g_has_modes = terminal.saved_mode != nullptr && terminal.raw_mode != nullptr;
    if (g_has_modes) {
        g_saved_mode = *terminal.saved_mode;
        g_raw_mode = *terminal.raw_mode;
    }
    g_screen.store(nullptr);
    g_cursor.store(pack(CursorState{}));
    g_stop.store(0);
    g_resize.store(0);
    g_continued.store(0);

    sigset_t handled;
    sigemptyset(&handled);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        const Role role = role_of(signal_number);
        // A signal the program was started with ignored does not end it: it stays so.
        g_installed[static_cast<std::size_t>(signal_number)] =
            role != Role::untouched && !(ends_by_default(role) && ignored_now(signal_number));
        if (g_installed[static_cast<std::size_t>(signal_number)]) sigaddset(&handled, signal_number);
    }
    g_suspend_action = action_for(Role::suspend, handled);
    g_armed.store(true);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        const auto index = static_cast<std::size_t>(signal_number);
        if (!g_installed[index]) continue;
        const struct sigaction action = action_for(role_of(signal_number), handled);
        ::sigaction(signal_number, &action, &g_previous[index]);
    }
}

void remove_signal_handlers() {
    g_armed.store(false);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        const auto index = static_cast<std::size_t>(signal_number);
        if (g_installed[index]) ::sigaction(signal_number, &g_previous[index], nullptr);
        g_installed[index] = false;
    }
    g_screen.store(nullptr);
}

void publish_screen(const Screen* screen, CursorState cursor) {
    // After every printed item: release stores (plain moves) keep them in order.
    g_cursor.store(pack(cursor), std::memory_order_release);
    g_screen.store(screen, std::memory_order_release);
}

bool stop_pending() { return g_stop.load() != 0; }
void request_stop() { g_stop.fetch_or(stop_by_outside); }
void clear_stop() { g_stop.store(0); }
void forget_stop_by_key() { g_stop.fetch_and(~stop_by_key); }
bool signal_noted() { return g_stop.load() != 0 || g_resize.load() != 0 || g_continued.load() != 0; }
bool take_resize() { return g_resize.exchange(0) != 0; }
bool take_continued() { return g_continued.exchange(0) != 0; }

}  // namespace nilfile::host
