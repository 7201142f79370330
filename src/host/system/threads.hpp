#pragma once
// The host's threads: how they are started (every signal blocked; fewer,
// down to none, where they would take the descriptors or memory the run
// needs), how the run's thread waits for one, and a thread for calls that
// may wait.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "host/system/waits.hpp"
#include "host/terminal/signals.hpp"

namespace nilfile::host {

// Asked by the run's thread between the slices of a wait: false gives up.
using KeepWaiting = std::function<bool()>;
inline constexpr std::chrono::milliseconds wait_slice{50};

// Starts up to `count` detached threads running `body`; returns how many started.
unsigned start_threads(unsigned count, const std::function<void()>& body);

// Returns how many processors this process may run on.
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
// lock let go) after every slice in which nothing signalled; returns false
// when it said to give up and done() still does not hold.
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

// The thread that makes the calls that may wait, one at a time, while the
// run's thread waits in slices (showing the screen, giving up on a stop
// request). A call given up runs on to its end there and drops its result;
// nothing more is handed to the thread.
class CallThread {
public:
    // A call; it owns what it works on, and gives up once `give_up` holds
    // (its caller gave up, or the thread is asked to end).
    class Call {
    public:
        virtual ~Call() = default;
        virtual void run(const std::atomic<bool>& give_up) = 0;
    };

    CallThread();   // starts the thread, when the system gives one
    ~CallThread();  // asks it to end, without waiting
    CallThread(const CallThread&) = delete;
    CallThread& operator=(const CallThread&) = delete;

    // Returns whether the thread is there.
    bool started() const;
    // Runs the call there and waits for it; returns false when keep_waiting gave up.
    bool run(const std::shared_ptr<Call>& call, const KeepWaiting& keep_waiting);
    // Asks the thread to end and waits until `deadline`; returns true when it
    // has (a call that never came back holds it).
    bool stop(std::chrono::steady_clock::time_point deadline);

    // What the thread shares with the run's thread; it lasts as long as the last of them.
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    bool gave_up_ = false;
};

}  // namespace nilfile::host
