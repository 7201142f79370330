// A stop signal that comes just before a wait goes to sleep: it must end
// the wait at once, not be left pending until the sleep ends by itself (for
// a key, never). The window is placed by a seam, not left to luck: this
// program's own poll, ppoll, nanosleep, clock_nanosleep and timed condition
// waits stand in front of the C library's, and when armed they raise the
// signal at the moment the sleep is about to begin, after every look the wait
// made before it. A handler that runs there (its signal was not blocked) has
// noted a stop that the sleep would then miss; that sleep is not made (the
// test would wait for ever) and the case fails. A probe ahead is held, as on
// a share whose server does not answer, by a stand-in for the look at a
// name's kind that the probe makes first. Each case runs in a child process
// of its own, since the handlers are the whole process's.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "dos_fs_temp_dir.hpp"
#include "host/command_line.hpp"
#include "host/dos_fs/dos_file_system.hpp"
#include "host/dos_fs/placeholder_turn.hpp"
#include "host/system/threads.hpp"
#include "host/terminal/fd_io.hpp"
#include "host/terminal/signals.hpp"
#include "host/terminal/terminal_host.hpp"
#include "host/unattended/signal_keyboard.hpp"

namespace {

// The seam: the signal to raise at the next sleep of the thread that armed
// it, and what it found.
std::atomic<int> g_raise_at_sleep{0};
std::atomic<pthread_t> g_armed_thread{};
std::atomic<bool> g_reached{false};
std::atomic<bool> g_missed{false};

bool sleeps(const timespec* timeout) {
    return timeout == nullptr || timeout->tv_sec != 0 || timeout->tv_nsec != 0;
}

// True when the caller must not sleep: the handler has already run, so the
// sleep would begin with a stop pending that nothing wakes.
bool stop_noted_before_the_sleep(const timespec* timeout) {
    if (!sleeps(timeout) || g_raise_at_sleep == 0 || !::pthread_equal(g_armed_thread, ::pthread_self()))
        return false;
    const int signal_number = g_raise_at_sleep.exchange(0);
    if (signal_number == 0) return false;
    g_reached = true;
    ::raise(signal_number);
    if (!nilfile::host::stop_pending()) return false;
    g_missed = true;
    errno = EINTR;
    return true;
}

template <class Function>
Function* next(const char* name) {
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

// The name whose look the probe thread is held in, until it is let go.
std::atomic<const char*> g_held_name{nullptr};
std::atomic<bool> g_probe_held{false};
std::atomic<bool> g_probe_let_go{false};

timespec of_ms(int ms) { return timespec{ms / 1000, static_cast<long>(ms % 1000) * 1000000}; }

}  // namespace

extern "C" int poll(pollfd* fds, nfds_t count, int timeout_ms) {
    static auto* const real = next<int(pollfd*, nfds_t, int)>("poll");
    const timespec timeout = of_ms(timeout_ms);
    if (stop_noted_before_the_sleep(timeout_ms < 0 ? nullptr : &timeout)) return -1;
    return real(fds, count, timeout_ms);
}

extern "C" int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
    static auto* const real = next<int(pollfd*, nfds_t, const timespec*, const sigset_t*)>("ppoll");
    if (stop_noted_before_the_sleep(timeout)) return -1;
    return real(fds, count, timeout, mask);
}

extern "C" int nanosleep(const timespec* duration, timespec* left) {
    static auto* const real = next<int(const timespec*, timespec*)>("nanosleep");
    if (stop_noted_before_the_sleep(duration)) return -1;
    return real(duration, left);
}

// A condition variable's sleep, which a signal does not end: the stop is
// noted and the sleep is left to end by itself.
extern "C" int pthread_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock,
                                      const timespec* until) {
    static auto* const real =
        next<int(pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*)>("pthread_cond_clockwait");
    stop_noted_before_the_sleep(until);
    return real(condition, mutex, clock, until);
}

extern "C" int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex,
                                      const timespec* until) {
    static auto* const real =
        next<int(pthread_cond_t*, pthread_mutex_t*, const timespec*)>("pthread_cond_timedwait");
    stop_noted_before_the_sleep(until);
    return real(condition, mutex, until);
}

extern "C" int clock_nanosleep(clockid_t clock, int flags, const timespec* until, timespec* left) {
    static auto* const real = next<int(clockid_t, int, const timespec*, timespec*)>("clock_nanosleep");
    if (stop_noted_before_the_sleep(until)) return EINTR;
    return real(clock, flags, until, left);
}

// The look at a name (its kind) that a probe makes before it opens the
// name, where the kernel has no open of regular files only.
extern "C" int fstatat(int directory, const char* name, struct stat* status, int flags) noexcept {
    static auto* const real = next<int(int, const char*, struct stat*, int)>("fstatat");
    const char* held = g_held_name;
    if (held != nullptr && std::strcmp(name, held) == 0) {
        g_probe_held = true;
        g_probe_held.notify_all();
        g_probe_let_go.wait(false);
    }
    return real(directory, name, status, flags);
}

namespace nilfile::host {
namespace {

using std::chrono::hours;

// What a case's child tells.
enum Outcome { ended_by_the_stop = 0, missed = 1, not_ended = 2, never_slept = 3, no_setup = 4 };

// Arms the seam, makes the wait, and says how it went: `ended` tells
// whether the wait came back because of the stop.
Outcome through_the_seam(const std::function<bool()>& wait) {
    g_armed_thread = ::pthread_self();
    g_raise_at_sleep = SIGTERM;
    const bool ended = wait();
    if (g_missed) return missed;
    if (!g_reached) return never_slept;
    return ended && stop_pending() ? ended_by_the_stop : not_ended;
}

// A pseudo-terminal of 25 x 80, the terminal host on it.
std::unique_ptr<TerminalHost> terminal_host(int& master) {
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return nullptr;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ::ioctl(slave, TIOCSWINSZ, &size);
    return TerminalHost::open(slave, slave, STDERR_FILENO);
}

class StopRequests final : public FileWaits {
public:
    void show_screen() override {}
    bool stop_requested() override { return stop_pending(); }
};

Outcome key_wait() {
    int master = -1;
    const auto host = terminal_host(master);
    if (!host) return no_setup;
    return through_the_seam([&] { return !host->wait_for_key(); });
}

Outcome credit_pause_on_a_terminal() {
    int master = -1;
    const auto host = terminal_host(master);
    if (!host) return no_setup;
    return through_the_seam([&] {
        host->let_time_pass(hours(1));
        return true;
    });
}

Outcome credit_pause_of_an_unattended_run() {
    SignalKeyboard keyboard(exit_stopped);
    return through_the_seam([&] {
        keyboard.let_time_pass(hours(1));
        return true;
    });
}

Outcome listing_that_is_a_fifo() {
    const testing_support::TempDir dir;
    dir.make_fifo("slow.lst");
    // Held open for writing, so that the listing waits for data, not for a writer.
    const int writer = ::open(dir.at("slow.lst").c_str(), O_RDWR | O_NONBLOCK);
    SignalKeyboard keyboard(exit_stopped);
    DosFileSystem fs(dir.path());
    StopRequests waits;
    fs.watch_waits(waits);
    const OpenResult opened = fs.open_existing("SLOW.LST");
    if (writer < 0 || opened.status.failed) return no_setup;
    return through_the_seam([&] {
        fs.wait_readable(opened.handle, hours(1));
        return true;
    });
}

Outcome transcript_whose_reader_takes_nothing() {
    int ends[2];
    if (::pipe(ends) != 0) return no_setup;
    // Filled up without blocking, then written as the transcript writes: blocking.
    const int flags = ::fcntl(ends[1], F_GETFL);
    ::fcntl(ends[1], F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, 'x');
    while (::write(ends[1], block.data(), block.size()) > 0) {
    }
    ::fcntl(ends[1], F_SETFL, flags);
    SignalKeyboard keyboard(exit_stopped);
    return through_the_seam([&] {
        const WriteResult result =
            write_patiently(ends[1], "row\n", WritePatience{waits_for_ever, &stop_pending});
        return result.outcome == WriteOutcome::cut_short;
    });
}

// A call that waits until it is let go, as one on a share that does not answer.
class HeldCall final : public CallThread::Call {
public:
    void run(const std::atomic<bool>&) override { let_go_.get_future().wait(); }
    void let_go() { let_go_.set_value(); }

private:
    std::promise<void> let_go_;
};

Outcome call_thread_of_the_dos_view() {
    SignalKeyboard keyboard(exit_stopped);
    CallThread calls;
    if (!calls.started()) return no_setup;
    const auto call = std::make_shared<HeldCall>();
    const Outcome outcome =
        through_the_seam([&] { return !calls.run(call, [] { return !stop_pending(); }); });
    call->let_go();
    return outcome;
}

// The run's thread at the turn of a name whose probe ahead is under way on
// a share that does not answer: it waits for the probe's answer.
Outcome probe_ahead_that_does_not_answer() {
    SignalKeyboard keyboard(exit_stopped);
    const testing_support::TempDir dir;
    const int directory = hold_directory(dir.path().c_str(), NeverCancel{});
    if (directory < 0) return no_setup;
    auto features = std::make_shared<KernelFeatures>();
    features->regular_only_open = false;  // the kind is looked at first
    PlaceholderTurn turn;
    turn.start_ahead(directory, features, 1, 8, false);
    if (turn.probe_threads() != 1) return no_setup;
    g_held_name = "HELD.TXT";
    turn.expect("FIRST.TXT");
    turn.expect("HELD.TXT");
    // The first turn hands both names to the thread, and is its own probe's.
    const KeepWaiting keep_waiting = [] { return !stop_pending(); };
    if (turn.enter("FIRST.TXT", keep_waiting).gave_up) return no_setup;
    g_probe_held.wait(false);
    const Outcome outcome = through_the_seam([&] { return turn.enter("HELD.TXT", keep_waiting).gave_up; });
    g_probe_let_go = true;
    g_probe_let_go.notify_all();
    turn.stop(std::chrono::steady_clock::now() + hours(1));
    ::close(directory);
    return outcome;
}

struct WaitCase {
    const char* name;
    Outcome (*run)();
};

void PrintTo(const WaitCase& wait, std::ostream* out) { *out << wait.name; }

class AStopJustBeforeTheSleep : public ::testing::TestWithParam<WaitCase> {};

TEST_P(AStopJustBeforeTheSleep, EndsTheWaitAtOnce) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(GetParam().run());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    switch (WEXITSTATUS(status)) {
        case ended_by_the_stop: break;
        case missed: ADD_FAILURE() << "the wait went to sleep with the stop already noted"; break;
        case not_ended: ADD_FAILURE() << "the wait did not end on the stop"; break;
        case never_slept: ADD_FAILURE() << "the wait never went to sleep"; break;
        default: ADD_FAILURE() << "the case could not be set up (" << WEXITSTATUS(status) << ")"; break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Waits, AStopJustBeforeTheSleep,
    ::testing::Values(WaitCase{"KeyAtThePrompt", &key_wait},
                      WaitCase{"CreditPauseOnATerminal", &credit_pause_on_a_terminal},
                      WaitCase{"CreditPauseOfAnUnattendedRun", &credit_pause_of_an_unattended_run},
                      WaitCase{"ListingThatIsAFifo", &listing_that_is_a_fifo},
                      WaitCase{"TranscriptWhoseReaderTakesNothing", &transcript_whose_reader_takes_nothing},
                      WaitCase{"CallThreadOfTheDosView", &call_thread_of_the_dos_view},
                      WaitCase{"ProbeAheadThatDoesNotAnswer", &probe_ahead_that_does_not_answer}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nilfile::host
