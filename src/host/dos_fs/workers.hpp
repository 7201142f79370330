#pragma once
// The DOS view's threads: they make the calls that may wait, so that the
// run's own thread never waits in one it cannot leave, and they probe the
// names of later entries ahead of their turns.
//
// - One call thread takes the calls the run's thread hands it, one at a
//   time, while the run's thread waits in slices and asks between them
//   whether to go on (it shows the screen meanwhile, and gives up on a stop
//   request). A call given up runs on to its end on the call thread, which
//   owns it; its result is dropped with it.
// - Probe threads take names from a bounded ring, in order, and leave each
//   answer in the name's slot for the run's thread to take at its turn.
//
// The threads block every signal (signals are the run's thread's), never
// touch the console, and never hold the end of the run: stopping them does
// not wait for a call that does not come back; such a thread ends with the
// process.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "host/dos_fs/dos_name.hpp"
#include "host/dos_fs/posix_calls.hpp"
#include "host/dos_fs/probe.hpp"

namespace nilfile::host {

class Workers {
public:
    // A call for the call thread; it owns what it works on.
    class Call {
    public:
        virtual ~Call() = default;
        virtual void run(const Cancel& cancel) = 0;
    };
    // Asked by a waiting run's thread between its slices: false gives the call up.
    using KeepWaiting = std::function<bool()>;
    // How long the run's thread waits before it asks again.
    static constexpr std::chrono::milliseconds wait_slice{50};

    // Starts the call thread and `probe_threads` probe threads, which probe
    // in `directory` (a descriptor that must stay open while they run). As
    // many as the system gives; without a call thread, started() is false.
    Workers(unsigned probe_threads, std::size_t ring_size, int directory,
            std::shared_ptr<KernelFeatures> features);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    bool started() const;
    unsigned probe_threads() const;
    // Asks the threads to end and waits a moment for them; true when every
    // one has (a call that never came back holds its thread).
    bool stop();

    // Runs the call on the call thread and waits for it; false when
    // keep_waiting said to give up.
    bool run(const std::shared_ptr<Call>& call, const KeepWaiting& keep_waiting);
    // True when a call was given up: it may still be running.
    bool gave_up() const { return gave_up_; }

    // Probes ahead. Room for how many more names the ring has.
    std::size_t room() const;
    // A name whose probe will come, after those posted before it.
    void post(const HostName& name);
    // At the turn of the oldest name posted: its answer when a probe thread
    // made it (waiting for one that is under way), nothing when the name is
    // not the one posted (the ring is then emptied) or the probe was not
    // begun (the caller makes it). An answer begun before this run made a
    // name of the same spelling is not handed out.
    std::optional<ProbeAnswer> take(const HostName& name, const KeepWaiting& keep_waiting);
    // This run made a name; answers begun before it are checked against it.
    void created(const HostName& name);
    // Empties the ring, once the probes under way are done.
    void forget(const KeepWaiting& keep_waiting);

    // What the threads share with the run's thread (in workers.cpp). Each
    // thread holds it, so it lasts as long as the last of them.
    struct Shared;

private:
    // Until the answer in the slot of `seq` is done; false when given up.
    bool wait_for_answer(std::uint64_t seq, const KeepWaiting& keep_waiting);

    std::shared_ptr<Shared> shared_;
    bool gave_up_ = false;
};

}  // namespace nilfile::host
