#include "host/dos_fs/workers.hpp"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

namespace nilfile::host {

namespace {
// Room enough for the probe's calls and a directory listing.
constexpr std::size_t thread_stack_size = std::size_t{256} * 1024;
// How long the end waits for the threads to finish what they are doing.
constexpr std::chrono::milliseconds end_wait{200};
constexpr std::uint64_t nobody = std::numeric_limits<std::uint64_t>::max();
// How long the run's thread spins for an answer under way before it sleeps:
// a probe on a local disk takes a few microseconds.
constexpr int spins_before_sleep = 2000;

void pause_a_moment() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
}  // namespace

// The ring of probes ahead. The run's thread alone posts names (its count
// `posted`) and takes answers (`consumed`); a probe is claimed by moving
// `claimed` on, by a probe thread or, at the name's turn, by the run's thread
// itself. A slot is the poster's until its name is posted, the claimer's
// until its answer is done, and the poster's again once it is taken: no lock
// is needed on the way, only to sleep.
struct Workers::Shared {
    struct Slot {
        std::atomic<bool> done{false};
        HostName name;
        ProbeAnswer answer;
        std::uint64_t creates_before = 0;  // names this run had made when the probe began
    };

    Shared(std::size_t ring_size, int dir, std::shared_ptr<KernelFeatures> kernel)
        : directory(dir),
          features(std::move(kernel)),
          slots(std::max<std::size_t>(ring_size, 1)),
          recent(2 * slots.size()),
          wake_batch(std::max<std::size_t>(slots.size() / 4, 1)) {}

    std::mutex mutex;
    std::condition_variable call_ready;  // the call thread waits here
    std::condition_variable finished;    // the run's thread waits here
    std::atomic<bool> stopping{false};
    unsigned live = 0;
    unsigned probers = 0;
    bool call_thread = false;

    const int directory;
    const std::shared_ptr<KernelFeatures> features;

    std::shared_ptr<Call> call;  // handed over and not yet taken
    std::uint64_t calls_handed = 0, calls_done = 0;
    std::atomic<bool> call_given_up{false};

    std::vector<Slot> slots;
    std::atomic<std::uint64_t> posted{0};
    std::atomic<std::uint64_t> claimed{0};
    std::uint64_t consumed = 0;
    std::atomic<std::uint64_t> creates{0};
    std::vector<HostName> recent;  // the names made last, by create number
    // Probe threads with nothing to do sleep on `wake`.
    std::atomic<std::uint32_t> wake{0};
    std::atomic<unsigned> sleeping{0};
    const std::size_t wake_batch;
    // The slot the run's thread sleeps for.
    std::atomic<std::uint64_t> waited{nobody};

    Slot& slot(std::uint64_t seq) { return slots[seq % slots.size()]; }

    bool made_since(std::uint64_t before, const HostName& name) const {
        const std::uint64_t now = creates.load(std::memory_order_relaxed);
        if (now - before > recent.size()) return true;  // too long ago to tell
        for (std::uint64_t n = before; n < now; ++n)
            if (recent[n % recent.size()] == name) return true;
        return false;
    }

    void wake_probers() {
        wake.fetch_add(1);
        wake.notify_all();
    }

    // Takes the next name to probe; false when there is none yet.
    bool claim(std::uint64_t& seq) {
        seq = claimed.load();
        while (seq < posted.load()) {
            if (claimed.compare_exchange_weak(seq, seq + 1)) return true;
        }
        return false;
    }

    void finish(std::uint64_t seq) {
        slot(seq).done.store(true);
        if (waited.load() == seq) {
            // Taken and let go: the run's thread is either before its own
            // look at `done` or asleep on the condition.
            { const std::lock_guard lock(mutex); }
            finished.notify_all();
        }
    }
};

namespace {

class StopCancel final : public Cancel {
public:
    StopCancel(const std::atomic<bool>& stopping, const std::atomic<bool>* given_up)
        : stopping_(stopping), given_up_(given_up) {}
    bool requested() const override {
        return stopping_.load() || (given_up_ != nullptr && given_up_->load());
    }

private:
    const std::atomic<bool>& stopping_;
    const std::atomic<bool>* given_up_;
};

void call_loop(Workers::Shared& s) {
    std::unique_lock lock(s.mutex);
    while (!s.stopping) {
        if (!s.call) {
            s.call_ready.wait(lock);
            continue;
        }
        std::shared_ptr<Workers::Call> call = std::move(s.call);
        s.call.reset();
        lock.unlock();
        call->run(StopCancel(s.stopping, &s.call_given_up));
        call.reset();  // a call given up drops its result here
        lock.lock();
        ++s.calls_done;
        s.finished.notify_all();
    }
}

void probe_loop(Workers::Shared& s) {
    const StopCancel cancel(s.stopping, nullptr);
    while (!s.stopping) {
        std::uint64_t seq = 0;
        if (s.claim(seq)) {
            Workers::Shared::Slot& slot = s.slot(seq);
            slot.creates_before = s.creates.load();
            slot.answer = probe_exact(s.directory, slot.name, *s.features, cancel);
            s.finish(seq);
            continue;
        }
        // Nothing to probe: sleep until the run's thread has posted more.
        const std::uint32_t seen = s.wake.load();
        s.sleeping.fetch_add(1);
        if (s.claimed.load() >= s.posted.load() && !s.stopping) s.wake.wait(seen);
        s.sleeping.fetch_sub(1);
    }
}

struct Start {
    std::shared_ptr<Workers::Shared> shared;
    bool prober;
};

void* thread_main(void* argument) {
    std::unique_ptr<Start> start(static_cast<Start*>(argument));
    Workers::Shared& s = *start->shared;
    if (start->prober) {
        probe_loop(s);
    } else {
        call_loop(s);
    }
    const std::lock_guard lock(s.mutex);
    --s.live;
    s.finished.notify_all();
    return nullptr;
}

bool start_thread(const std::shared_ptr<Workers::Shared>& shared, bool prober) {
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) return false;
    ::pthread_attr_setstacksize(&attributes, thread_stack_size);
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto* start = new Start{shared, prober};
    pthread_t thread;
    const bool started = ::pthread_create(&thread, &attributes, thread_main, start) == 0;
    ::pthread_attr_destroy(&attributes);
    if (!started) delete start;
    return started;
}

}  // namespace

Workers::Workers(unsigned probe_threads, std::size_t ring_size, int directory,
                 std::shared_ptr<KernelFeatures> features)
    : shared_(std::make_shared<Shared>(ring_size, directory, std::move(features))) {
    // The threads inherit a mask that blocks every signal: signals stay the
    // run's thread's, whose handlers act on them.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const std::lock_guard lock(shared_->mutex);
    shared_->call_thread = start_thread(shared_, false);
    shared_->live += shared_->call_thread ? 1 : 0;
    for (unsigned i = 0; shared_->call_thread && i < probe_threads; ++i) {
        if (!start_thread(shared_, true)) break;
        ++shared_->probers;
        ++shared_->live;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

Workers::~Workers() { stop(); }

bool Workers::stop() {
    Shared& s = *shared_;
    s.stopping = true;
    s.wake_probers();
    std::unique_lock lock(s.mutex);
    s.call_ready.notify_all();
    // Threads that are only waiting end at once; one held by a call that does
    // not come back keeps the shared state alive and ends with the process.
    return s.finished.wait_for(lock, end_wait, [&] { return s.live == 0; });
}

bool Workers::started() const { return shared_->call_thread; }

unsigned Workers::probe_threads() const { return shared_->probers; }

bool Workers::run(const std::shared_ptr<Call>& call, const KeepWaiting& keep_waiting) {
    // A call given up may still hold the call thread: nothing more is handed to it.
    if (gave_up_) return false;
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    s.call = call;
    const std::uint64_t mine = ++s.calls_handed;
    s.call_ready.notify_one();
    while (s.calls_done < mine) {
        if (s.finished.wait_for(lock, wait_slice) == std::cv_status::no_timeout) continue;
        if (s.calls_done >= mine) break;
        lock.unlock();
        const bool go_on = keep_waiting();
        lock.lock();
        if (go_on || s.calls_done >= mine) continue;
        s.call_given_up = true;
        if (s.call == call) s.call.reset();  // never taken up: it is not made at all
        gave_up_ = true;
        return false;
    }
    return true;
}

std::size_t Workers::room() const {
    const Shared& s = *shared_;
    if (s.probers == 0) return 0;
    // Names are taken half a ring at a time: the threads, woken once for
    // them, probe them together, instead of being woken for every name.
    const std::size_t free = s.slots.size() - (s.posted.load(std::memory_order_relaxed) - s.consumed);
    return free >= (s.slots.size() + 1) / 2 ? free : 0;
}

void Workers::post(const HostName& name) {
    Shared& s = *shared_;
    const std::uint64_t seq = s.posted.load(std::memory_order_relaxed);
    if (s.probers == 0 || seq - s.consumed >= s.slots.size()) return;
    Shared::Slot& slot = s.slot(seq);
    slot.done.store(false, std::memory_order_relaxed);
    slot.name = name;
    s.posted.store(seq + 1);
    // Names come half a ring at a time. The first of them wakes the threads
    // when all of them sleep; later ones only when a batch waits for them,
    // not for every name.
    const std::uint64_t waiting = seq + 1 - s.claimed.load();
    const unsigned sleeping = s.sleeping.load();
    if ((waiting == 1 && sleeping == s.probers) || (sleeping > 0 && waiting >= s.wake_batch))
        s.wake_probers();
}

bool Workers::wait_for_answer(std::uint64_t seq, const KeepWaiting& keep_waiting) {
    Shared& s = *shared_;
    Shared::Slot& slot = s.slot(seq);
    for (int spin = 0; spin < spins_before_sleep; ++spin) {
        if (slot.done.load(std::memory_order_acquire)) return true;
        pause_a_moment();
    }
    s.waited.store(seq);
    std::unique_lock lock(s.mutex);
    while (!slot.done.load()) {
        if (s.finished.wait_for(lock, wait_slice) == std::cv_status::no_timeout || slot.done.load()) continue;
        lock.unlock();
        const bool go_on = keep_waiting();
        lock.lock();
        if (!go_on && !slot.done.load()) {
            s.waited.store(nobody);
            gave_up_ = true;
            return false;
        }
    }
    s.waited.store(nobody);
    return true;
}

std::optional<ProbeAnswer> Workers::take(const HostName& name, const KeepWaiting& keep_waiting) {
    Shared& s = *shared_;
    const std::uint64_t seq = s.consumed;
    if (seq == s.posted.load(std::memory_order_relaxed)) return std::nullopt;
    Shared::Slot& slot = s.slot(seq);
    if (!(slot.name == name)) {
        forget(keep_waiting);
        return std::nullopt;
    }
    std::uint64_t expected = seq;
    if (s.claimed.compare_exchange_strong(expected, seq + 1)) {
        // Not begun yet: the caller makes the probe now, at its turn.
        ++s.consumed;
        return std::nullopt;
    }
    if (!wait_for_answer(seq, keep_waiting)) return std::nullopt;
    std::optional<ProbeAnswer> answer;
    if (!s.made_since(slot.creates_before, name)) answer = slot.answer;
    ++s.consumed;
    return answer;
}

void Workers::created(const HostName& name) {
    Shared& s = *shared_;
    const std::uint64_t n = s.creates.load(std::memory_order_relaxed);
    s.recent[n % s.recent.size()] = name;
    s.creates.store(n + 1);
}

void Workers::forget(const KeepWaiting& keep_waiting) {
    Shared& s = *shared_;
    const std::uint64_t posted = s.posted.load(std::memory_order_relaxed);
    // No more claims of what is posted; those claimed already run to their end.
    std::uint64_t claimed = s.claimed.load();
    while (claimed < posted && !s.claimed.compare_exchange_weak(claimed, posted)) {
    }
    // Their slots are theirs until then.
    const std::uint64_t claimed_by_threads = std::min(claimed, posted);
    for (std::uint64_t seq = s.consumed; seq < claimed_by_threads; ++seq) {
        if (!wait_for_answer(seq, keep_waiting)) return;
    }
    s.consumed = posted;
}

}  // namespace nilfile::host
