#pragma once
// Probes ahead: the probes of later entries' names, made by a few threads
// before their turns, in any order. Names go in the order of their turns
// into a ring under one mutex; each thread takes a few at a time, and the
// run's thread hands names over and takes answers out a batch at a time, so
// the lock is taken a few times for many names.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "host/dos_fs/dos_name.hpp"
#include "host/dos_fs/posix_calls.hpp"
#include "host/system/threads.hpp"

namespace nilfile::host {

class ProbesAhead {
public:
    // Starts up to `threads` threads that probe in `directory` (a descriptor
    // that must stay open while they run), for up to `depth` names told
    // ahead. On a local disk each thread takes a few names at a time, and the
    // run's thread waits for the one under way at its turn by looking again
    // for some 50 us before it sleeps; on a share each name is taken alone.
    ProbesAhead(int directory, std::shared_ptr<KernelFeatures> features, unsigned threads, std::size_t depth,
                bool local);
    ~ProbesAhead();  // asks the threads to end, without waiting for them
    ProbesAhead(const ProbesAhead&) = delete;
    ProbesAhead& operator=(const ProbesAhead&) = delete;

    unsigned threads() const { return threads_; }
    // Returns how many more names may be told now, `held_out` answers being
    // taken out and not yet used: none until a quarter of the ring is free,
    // so that names come in batches and the threads stay ahead of the turns.
    std::size_t room(std::size_t held_out) const;
    // Tells the name of a later entry as handed and as parsed (one that is
    // no file name here is told too, and never probed).
    void post(std::string_view handed, const PlaceholderName& parsed, std::size_t held_out);

    // A name told ahead, and what became of it.
    struct Name {
        enum class State {
            queued,   // for a thread to probe
            probing,  // a thread has it: its answer is the thread's until done
            done,     // answered, and the answer may stand for the probe at the turn
            passed,   // never probed (its turn came first, or it is no file name), or
                      // answered in a way the probe at the turn might not answer
        };
        State state = State::passed;
        bool stale = false;  // this run made the name after the probe began
        void made_now(const HostName& made) {
            if (parsed.error == 0 && parsed.name == made) stale = true;
        }
        HostName handed;
        PlaceholderName parsed;
        Probe answer;
    };
    // Hands the names told over, then replaces `ready` by the names at the
    // head of the ring that are answered, waiting for the first when it is
    // under way (one not begun is left to its turn); returns false when
    // keep_waiting gave up.
    bool take_answers(std::vector<Name>& ready, const KeepWaiting& keep_waiting);
    // Drops every name told, once no thread probes one (the names told do
    // not follow the turns); returns false when keep_waiting gave up.
    bool abandon(const KeepWaiting& keep_waiting);
    // This run made a name: answers begun before do not stand for it.
    void created(const HostName& name);

    // Asks the threads to end and waits until `deadline`; returns true when
    // every one has (a probe that never came back holds its thread).
    bool stop(std::chrono::steady_clock::time_point deadline);

    // What the threads share with the run's thread; it lasts as long as the last of them.
    struct Shared;

private:
    // Returns how many more names the ring holds.
    std::size_t free(std::size_t held_out) const;
    // Moves the names told into the ring, under its lock.
    void hand_over();

    std::shared_ptr<Shared> shared_;
    unsigned threads_ = 0;
    std::vector<Name> told_;  // told and not yet handed over
};

}  // namespace nilfile::host
