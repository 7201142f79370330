#pragma once
// Where every wait of the program sleeps. A handler's note made between a
// wait's last look and its sleep would be missed until the sleep ended (for a
// key, never), so the look is made with every signal blocked and the signals
// are let in only inside the sleep (ppoll).

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>

namespace nilfile::host {

// How long a wait may sleep: nullopt for as long as it takes.
using SleepLimit = std::optional<std::chrono::nanoseconds>;

// Every signal blocked for the guard's lifetime (of the calling thread).
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

    // ppoll with the mask from before the guard: what poll returns.
    int sleep(std::span<pollfd> fds, SleepLimit limit) const;

private:
    sigset_t before_{};
};

// A poll timeout in milliseconds as a limit (negative: none).
inline SleepLimit limit_of_ms(int timeout_ms) {
    if (timeout_ms < 0) return std::nullopt;
    return std::chrono::milliseconds(timeout_ms);
}

// What poll returns for a sleep on fds (none: a plain sleep) up to limit; -1 and
// EINTR when a signal ended it or woken(), asked with signals blocked, held.
template <class Woken>
int sleep_unless(std::span<pollfd> fds, SleepLimit limit, Woken woken) {
    const SignalsHeld held;
    if (woken()) {
        errno = EINTR;
        return -1;
    }
    return held.sleep(fds, limit);
}

// Sleeps until `deadline` (steady clock), unless woken() holds already or
// comes to hold on the way; another signal does not end it.
template <class Woken>
void sleep_until(std::chrono::steady_clock::time_point deadline, Woken woken) {
    for (auto left = deadline - std::chrono::steady_clock::now(); left > left.zero() && !woken();
         left = deadline - std::chrono::steady_clock::now())
        sleep_unless({}, left, woken);
}

// A condition variable whose sleep a signal ends, for the run's thread waiting
// on another thread's work: a pipe, or without one (no descriptor to spare)
// sleeps of unheard_ms at most. Notified from any thread; one waiter at a time.
class Doorbell {
public:
    static constexpr std::chrono::milliseconds unheard_ms{10};

    Doorbell();
    ~Doorbell();
    Doorbell(const Doorbell&) = delete;
    Doorbell& operator=(const Doorbell&) = delete;

    void notify_all() const;
    // Gives its descriptors back, as if there had been none.
    void close();

    // Lets the lock go for a sleep as sleep_unless's: no_timeout when a notification
    // (also one made since the last wait) ended it.
    template <class Woken>
    std::cv_status wait_for(std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds time,
                            Woken woken) const {
        pollfd bell{ends_[0], POLLIN, 0};
        const bool heard = ends_[0] >= 0;
        lock.unlock();
        const int rung =
            sleep_unless(std::span(&bell, heard ? 1 : 0),
                         heard ? time : std::min<std::chrono::nanoseconds>(time, unheard_ms), woken);
        if (rung > 0) drain();
        lock.lock();
        return rung > 0 ? std::cv_status::no_timeout : std::cv_status::timeout;
    }
    // Waits until done() holds or the deadline passes: what done() says then.
    template <class Done>
    bool wait_until(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline,
                    Done done) const {
        while (!done()) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= left.zero()) return false;
            wait_for(lock, left, [] { return false; });
        }
        return true;
    }

private:
    void drain() const;

    int ends_[2] = {-1, -1};
};

}  // namespace nilfile::host
