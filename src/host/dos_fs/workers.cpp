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
}  // namespace

struct Workers::Shared {
    struct Slot {
        enum class State { empty, posted, running, done };
        State state = State::empty;
        std::uint64_t seq = 0;
        HostName name;
        ProbeAnswer answer;
        std::uint64_t creates_before = 0;  // names this run had made when the probe began
    };

    Shared(std::size_t ring_size, int dir, std::shared_ptr<KernelFeatures> kernel)
        : directory(dir),
          features(std::move(kernel)),
          slots(std::max<std::size_t>(ring_size, 1)),
          recent(2 * slots.size()),
          wake_batch(std::max<std::size_t>(slots.size() / 8, 1)) {}

    std::mutex mutex;
    std::condition_variable call_ready;   // the call thread waits here
    std::condition_variable probe_ready;  // probe threads wait here
    std::condition_variable finished;     // the run's thread waits here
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
    std::uint64_t posted = 0, claimed = 0, consumed = 0;
    std::uint64_t waiting_for = nobody;  // the slot the run's thread waits for
    unsigned idle_probers = 0;
    std::vector<HostName> recent;  // the names made last, by create number
    std::uint64_t creates = 0;
    const std::size_t wake_batch;

    Slot& slot(std::uint64_t seq) { return slots[seq % slots.size()]; }

    bool made_since(std::uint64_t before, const HostName& name) const {
        if (creates - before > recent.size()) return true;  // too long ago to tell
        for (std::uint64_t n = before; n < creates; ++n)
            if (recent[n % recent.size()] == name) return true;
        return false;
    }

    void empty_ring() {
        for (std::uint64_t seq = consumed; seq < posted; ++seq) slot(seq).state = Slot::State::empty;
        // Numbers are never used twice, so a probe still under way for one
        // of these can never take a slot posted after.
        consumed = claimed = posted;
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
    using State = Workers::Shared::Slot::State;
    const StopCancel cancel(s.stopping, nullptr);
    std::unique_lock lock(s.mutex);
    while (!s.stopping) {
        if (s.claimed == s.posted) {
            ++s.idle_probers;
            s.probe_ready.wait(lock);
            --s.idle_probers;
            continue;
        }
        const std::uint64_t seq = s.claimed++;
        Workers::Shared::Slot& slot = s.slot(seq);
        slot.state = State::running;
        const HostName name = slot.name;
        const std::uint64_t creates_before = s.creates;
        lock.unlock();
        const ProbeAnswer answer = probe_exact(s.directory, name, *s.features, cancel);
        lock.lock();
        if (slot.seq != seq || slot.state != State::running) continue;  // no longer wanted
        slot.answer = answer;
        slot.creates_before = creates_before;
        slot.state = State::done;
        if (s.waiting_for == seq) s.finished.notify_all();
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
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->call_ready.notify_all();
    shared_->probe_ready.notify_all();
    // Threads that are only waiting end at once; one held by a call that does
    // not come back keeps the shared state alive and ends with the process.
    return shared_->finished.wait_for(lock, end_wait, [&] { return shared_->live == 0; });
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
    const std::lock_guard lock(shared_->mutex);
    return shared_->probers == 0 ? 0 : shared_->slots.size() - (shared_->posted - shared_->consumed);
}

void Workers::post(const HostName& name) {
    Shared& s = *shared_;
    const std::lock_guard lock(s.mutex);
    if (s.probers == 0 || s.posted - s.consumed >= s.slots.size()) return;
    Shared::Slot& slot = s.slot(s.posted);
    slot.state = Shared::Slot::State::posted;
    slot.seq = s.posted++;
    slot.name = name;
    // Idle threads are woken a few names at a time, not for each one.
    if (s.idle_probers > 0 && s.posted - s.claimed >= s.wake_batch) s.probe_ready.notify_all();
}

std::optional<ProbeAnswer> Workers::take(const HostName& name, const KeepWaiting& keep_waiting) {
    using State = Shared::Slot::State;
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    if (s.consumed == s.posted) return std::nullopt;
    Shared::Slot& slot = s.slot(s.consumed);
    if (!(slot.name == name)) {
        s.empty_ring();
        return std::nullopt;
    }
    if (slot.state == State::posted) {
        // Not begun yet: the caller makes the probe now, at its turn.
        slot.state = State::empty;
        s.claimed = ++s.consumed;
        if (s.idle_probers > 0 && s.posted > s.claimed) s.probe_ready.notify_all();
        return std::nullopt;
    }
    s.waiting_for = s.consumed;
    while (slot.state == State::running) {
        if (s.finished.wait_for(lock, wait_slice) == std::cv_status::no_timeout) continue;
        if (slot.state != State::running) break;
        lock.unlock();
        const bool go_on = keep_waiting();
        lock.lock();
        if (!go_on && slot.state == State::running) {
            s.waiting_for = nobody;
            gave_up_ = true;
            return std::nullopt;
        }
    }
    s.waiting_for = nobody;
    std::optional<ProbeAnswer> answer;
    if (!s.made_since(slot.creates_before, name)) answer = slot.answer;
    slot.state = State::empty;
    ++s.consumed;
    return answer;
}

void Workers::created(const HostName& name) {
    Shared& s = *shared_;
    const std::lock_guard lock(s.mutex);
    s.recent[s.creates % s.recent.size()] = name;
    ++s.creates;
}

void Workers::forget() {
    const std::lock_guard lock(shared_->mutex);
    shared_->empty_ring();
}

}  // namespace nilfile::host
