#pragma once
// Where every wait of the program sleeps. A signal handler only notes what
// came (a stop request, a resize); the wait then has to wake up to act on it.
// A note made between the wait's last look and the start of its sleep would
// be missed until the sleep ended by itself (for a key, never), so the look
// is made with every signal blocked, and the signals are let in only inside
// the sleep (ppoll): one that comes after the look ends the sleep at once.

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <span>

namespace nilfile::host {

// Every signal blocked for the guard's lifetime (of the calling thread).
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

    // ppoll with the mask from before the guard: what poll returns.
    int sleep(std::span<pollfd> fds, const timespec* timeout) const;

private:
    sigset_t before_{};
};

// How long a wait may sleep: nullopt for as long as it takes.
using SleepLimit = std::optional<std::chrono::nanoseconds>;

// A poll timeout in milliseconds as a limit (negative: none).
inline SleepLimit limit_of_ms(int timeout_ms) {
    if (timeout_ms < 0) return std::nullopt;
    return std::chrono::milliseconds(timeout_ms);
}

// Sleeps until one of `fds` (none: a plain sleep) is ready, the limit passes
// or a signal is handled, unless woken() says there is something to act on
// already; woken() is asked with every signal blocked. What poll returns: -1
// with errno EINTR when woken() held or a signal ended the sleep.
template <class Woken>
int sleep_unless(std::span<pollfd> fds, SleepLimit limit, Woken woken) {
    timespec timeout{};
    if (limit) {
        const std::chrono::nanoseconds left = std::max(*limit, std::chrono::nanoseconds::zero());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        timeout.tv_sec = static_cast<time_t>(seconds.count());
        timeout.tv_nsec = static_cast<long>((left - seconds).count());
    }
    const SignalsHeld held;
    if (woken()) {
        errno = EINTR;
        return -1;
    }
    return held.sleep(fds, limit ? &timeout : nullptr);
}

// Sleeps until `deadline` (steady clock), unless woken() holds already or
// comes to hold on the way; another signal does not end it.
template <class Woken>
void sleep_until(std::chrono::steady_clock::time_point deadline, Woken woken) {
    for (auto left = deadline - std::chrono::steady_clock::now(); left > left.zero() && !woken();
         left = deadline - std::chrono::steady_clock::now())
        sleep_unless({}, left, woken);
}

}  // namespace nilfile::host
