#pragma once
// What the DOS view's threads have in common: how one is started, and how
// the run's thread waits for one of them.
//
// The threads block every signal (signals are the run's thread's, whose
// handlers act on them), never touch the console, and never hold the end of
// the run: a thread held by a call that does not come back ends with the
// process. Threads are a help, never a need: where they cannot be started,
// or would take the descriptors or the memory the run needs, there are fewer,
// down to none, and the run makes its calls itself.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "host/system/waits.hpp"
#include "host/terminal/signals.hpp"

namespace nilfile::host {

// Asked by the run's thread between the slices of a wait: false gives up.
using KeepWaiting = std::function<bool()>;
inline constexpr std::chrono::milliseconds wait_slice{50};

// Starts up to `count` detached threads running `body`, as many as leave the
// run its descriptors and its memory; how many were started.
unsigned start_threads(unsigned count, const std::function<void()>& body);

// The processors this process may run on.
unsigned usable_processors();

// One slice of a wait. On a Doorbell, a stop signal ends it at once, also
// one that came just before it (unless keep_waiting has been asked since).
inline std::cv_status wait_a_slice(std::condition_variable& signalled, std::unique_lock<std::mutex>& lock,
                                   bool) {
    return signalled.wait_for(lock, wait_slice);
}
inline std::cv_status wait_a_slice(const Doorbell& signalled, std::unique_lock<std::mutex>& lock,
                                   bool stop_asked) {
    return signalled.wait_for(lock, wait_slice, [stop_asked] { return !stop_asked && stop_pending(); });
}

// Waits on `signalled` until done() holds, asking keep_waiting (with the
// lock let go) after every slice in which nothing signalled; false when it
// said to give up and done() still does not hold.
template <class Condition, class Done>
bool wait_in_slices(std::unique_lock<std::mutex>& lock, Condition& signalled, Done done,
                    const KeepWaiting& keep_waiting) {
    bool stop_asked = false;
    while (!done()) {
        if (wait_a_slice(signalled, lock, stop_asked) == std::cv_status::no_timeout || done()) continue;
        stop_asked = stop_pending();
        lock.unlock();
        const bool go_on = keep_waiting();
        lock.lock();
        if (!go_on && !done()) return false;
    }
    return true;
}

}  // namespace nilfile::host
