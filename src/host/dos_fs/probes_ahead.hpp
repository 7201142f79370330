#pragma once
// Probes ahead: the probes of later entries' names, made by a few threads
// before their turns. A probe changes nothing, so it may be made early and
// in any order; at its entry's turn the run's thread takes the answer, and
// uses it as if the probe had been made then, unless it cannot stand for
// the probe at the turn:
// - it found the name missing (the turn asks again: the name may have been
//   made since, by anyone);
// - it failed for want of a resource (descriptors, memory) that the turn
//   may well have;
// - this run has made the same name since the probe began.
//
// Names are told in the order of their turns into a queue under one mutex;
// each thread takes a few at a time, and the run's thread hands names over
// and takes answers out a batch at a time, so that the lock is taken a few
// times for many names.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "host/dos_fs/dos_name.hpp"
#include "host/dos_fs/posix_calls.hpp"
#include "host/dos_fs/threads.hpp"

namespace nilfile::host {

class ProbesAhead {
public:
    // Starts up to `threads` threads that probe in `directory` (a descriptor
    // that must stay open while they run), for up to `depth` names told
    // ahead. A local probe takes microseconds: each thread takes a few names
    // at a time, so that the threads do not crowd the lock, and the run's
    // thread waits for one under way without going to sleep. A probe on a
    // share waits for its round trips: each name is taken alone.
    ProbesAhead(int directory, std::shared_ptr<KernelFeatures> features, unsigned threads, std::size_t depth,
                bool local);
    // Asks the threads to end, without waiting for them.
    ~ProbesAhead();
    ProbesAhead(const ProbesAhead&) = delete;
    ProbesAhead& operator=(const ProbesAhead&) = delete;

    unsigned threads() const { return threads_; }
    // How many more names may be told now: none until a quarter of the
    // queue is free, so that names come in batches, and the threads, woken
    // once for a batch if they sleep, stay ahead of the turns.
    std::size_t room() const;
    // The name of a later entry as handed, and as parsed (a name that is no
    // file name here is told too, and never probed).
    void post(std::string_view handed, const PlaceholderName& parsed);

    // At an entry's turn: whether its name was told (then `parsed` is that
    // name as parsed), and the answer made ahead, when there is one that
    // stands for the probe at the turn (waiting for one under way).
    struct Told {
        bool told = false;
        PlaceholderName parsed;
        std::optional<Probe> answer;
    };
    Told take(std::string_view handed, const KeepWaiting& keep_waiting);
    // This run made a name: answers begun before do not stand for it.
    void created(const HostName& name);
    // True once keep_waiting gave up a wait: the run is ending.
    bool gave_up() const { return gave_up_; }

    // Asks the threads to end and waits until `deadline` for them; true when
    // every one has (a probe that never came back holds its thread).
    bool stop(std::chrono::steady_clock::time_point deadline);

    // A name told ahead, and what became of it.
    struct Name {
        enum class State {
            queued,   // for a thread to probe
            probing,  // a thread has it: its answer is the thread's until done
            done,     // answered
            passed,   // never probed: its turn came first, or it is no file name
        };
        State state = State::passed;
        bool stale = false;  // this run made the name after the probe began
        HostName handed;
        PlaceholderName parsed;
        Probe answer;
    };
    // What the threads share with the run's thread (in probes_ahead.cpp);
    // it lasts as long as the last of them.
    struct Shared;

private:
    // How many more names the queue holds.
    std::size_t free() const;
    // Moves the names told into the queue, under its lock.
    void hand_over();
    // Hands the names told over and takes the answers at the head of the
    // queue out, waiting for the first when it is under way; false when
    // given up.
    bool refill(const KeepWaiting& keep_waiting);
    // Until no told name is being probed; then nothing is told any more.
    void forget(const KeepWaiting& keep_waiting);

    std::shared_ptr<Shared> shared_;
    unsigned threads_ = 0;
    bool gave_up_ = false;
    // The run's own: names told and not yet handed over, and answers taken
    // out and not yet used (from ready_at_ on).
    std::vector<Name> told_;
    std::vector<Name> ready_;
    std::size_t ready_at_ = 0;
};

}  // namespace nilfile::host
