#pragma once
// The call thread: it makes the calls that may wait (on a network share, the
// first look at the working directory, the listing's open), one at a time,
// while the run's thread waits in slices and asks between them whether to go
// on (it shows the screen meanwhile, and gives up on a stop request). A call
// given up runs on to its end on the call thread, which owns it; its result
// is dropped with it, and nothing more is handed to the thread.

#include <chrono>
#include <memory>

#include "host/dos_fs/posix_calls.hpp"
#include "host/dos_fs/threads.hpp"

namespace nilfile::host {

class CallThread {
public:
    // A call; it owns what it works on, and is told to give up by `cancel`.
    class Call {
    public:
        virtual ~Call() = default;
        virtual void run(const Cancel& cancel) = 0;
    };

    // Starts the thread, when the system gives one.
    CallThread();
    // Asks the thread to end, without waiting for it.
    ~CallThread();
    CallThread(const CallThread&) = delete;
    CallThread& operator=(const CallThread&) = delete;

    bool started() const;
    // Runs the call there and waits for it; false when keep_waiting said to give up.
    bool run(const std::shared_ptr<Call>& call, const KeepWaiting& keep_waiting);
    // Asks the thread to end and waits until `deadline` for it; true when it
    // has (a call that never came back holds it).
    bool stop(std::chrono::steady_clock::time_point deadline);

    // What the thread shares with the run's thread; it lasts as long as the
    // last of them.
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    bool gave_up_ = false;
};

}  // namespace nilfile::host
