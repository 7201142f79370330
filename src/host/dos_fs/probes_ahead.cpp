#include "host/dos_fs/probes_ahead.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <utility>

namespace nilfile::host {

using State = ProbesAhead::Name::State;

struct ProbesAhead::Shared {
    Shared(int dir, std::shared_ptr<KernelFeatures> kernel, std::size_t depth, bool local_disk)
        : directory(dir),
          features(std::move(kernel)),
          queue(std::max<std::size_t>(depth, 2)),
          local(local_disk) {}

    Name& at(std::uint64_t seq) { return queue[seq % queue.size()]; }

    const int directory;
    const std::shared_ptr<KernelFeatures> features;
    std::mutex mutex;
    std::condition_variable work;  // idle threads wait here
    Doorbell done;                 // the run's thread waits here, as a stop signal ends its sleep
    std::vector<Name> queue;       // a ring: the names handed over, from `first` to `last`
    const bool local;
    std::size_t batch = 1;              // names a thread takes at a time
    std::uint64_t first = 0, last = 0;  // moved by the run's thread alone
    std::uint64_t next = 0;             // the next name a thread looks at
    // The run's thread waits for the probes before this one to be done (0:
    // it does not wait); only a thread that has one of them rings for it.
    std::uint64_t waited_until = 0;
    unsigned idle = 0, live = 0;
    std::atomic<bool> stopping{false};
};

namespace {

// Up to some 50 microseconds of looking again before the run's thread sleeps.
constexpr int spins_before_sleep = 20;
// The most names a thread takes at a time.
constexpr std::size_t most_at_once = 4;
// Names told are handed to the threads this many at a time (or at a turn).
constexpr std::size_t hand_over_at = 16;

void pause_a_moment() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Names taken to probe together, and the probing of them with the lock let go.
struct Claimed {
    std::array<ProbesAhead::Name*, most_at_once> names{};
    std::size_t count = 0;
    std::uint64_t from = 0;  // where the first stands in the order handed over

    // Takes up to `most` queued names from `next` on; false when there is none.
    bool claim(ProbesAhead::Shared& s, std::size_t most) {
        count = 0;
        s.next = std::max(s.next, s.first);
        for (; s.next < s.last && count < most; ++s.next) {
            ProbesAhead::Name& name = s.at(s.next);
            if (name.state != State::queued) continue;
            name.state = State::probing;
            if (count == 0) from = s.next;
            names[count++] = &name;
        }
        return count > 0;
    }
    void probe(ProbesAhead::Shared& s, std::unique_lock<std::mutex>& lock) {
        const FlagCancel cancel(s.stopping);
        lock.unlock();
        for (std::size_t i = 0; i < count; ++i)
            names[i]->answer = probe_name(s.directory, names[i]->parsed.name.c_str(), *s.features, cancel);
        lock.lock();
        for (std::size_t i = 0; i < count; ++i) names[i]->state = State::done;
    }
};

void probe_loop(ProbesAhead::Shared& s) {
    Claimed mine;
    std::unique_lock lock(s.mutex);
    while (!s.stopping) {
        if (!mine.claim(s, s.batch)) {
            ++s.idle;
            s.work.wait(lock);
            --s.idle;
            continue;
        }
        mine.probe(s, lock);
        if (mine.from < s.waited_until) s.done.notify_all();
    }
    // The last to end rings for stop().
    if (--s.live == 0) s.done.notify_all();
}

// While a local probe under way at the head is made, a run's thread that has
// one thread alone probing for it (a machine of two processors) makes the
// next ones that the thread has not taken yet, rather than wait: so both
// processors probe. Several threads keep ahead by themselves. When there is
// nothing to make, a local probe is done sooner than going to sleep and being
// woken would take.
void help_while_probing(ProbesAhead::Shared& s, std::unique_lock<std::mutex>& lock,
                        const ProbesAhead::Name& head) {
    Claimed mine;
    const bool helps = s.live == 1;
    for (int spin = 0; spin < spins_before_sleep && head.state == State::probing;) {
        if (helps && mine.claim(s, 1)) {
            mine.probe(s, lock);
            continue;
        }
        ++spin;
        lock.unlock();
        for (int i = 0; i < 64; ++i) pause_a_moment();
        lock.lock();
    }
}

// Whether an answer made ahead stands for the probe at the turn: not one
// that the probe then might not give.
bool stands(const ProbesAhead::Name& name) {
    if (name.state != State::done || name.stale) return false;
    const Probe& answer = name.answer;
    if (answer.found == Probe::Found::missing) return false;
    return answer.error != EMFILE && answer.error != ENFILE && answer.error != ENOMEM &&
           answer.error != EINTR;
}

}  // namespace

ProbesAhead::ProbesAhead(int directory, std::shared_ptr<KernelFeatures> features, unsigned threads,
                         std::size_t depth, bool local)
    : shared_(std::make_shared<Shared>(directory, std::move(features), depth, local)) {
    told_.reserve(shared_->queue.size());
    const std::lock_guard lock(shared_->mutex);
    threads_ = start_threads(threads, [shared = shared_] { probe_loop(*shared); });
    shared_->live = threads_;
    // As many names at a time as there are threads: one thread alone hands
    // each answer over at once.
    if (local) shared_->batch = std::clamp<std::size_t>(threads_, 1, most_at_once);
}

ProbesAhead::~ProbesAhead() {
    shared_->stopping = true;
    const std::lock_guard lock(shared_->mutex);
    shared_->work.notify_all();
}

std::size_t ProbesAhead::free(std::size_t held_out) const {
    // Only the run's thread moves `first` and `last`.
    const Shared& s = *shared_;
    const std::size_t held = told_.size() + (s.last - s.first) + held_out;
    return s.queue.size() - std::min(held, s.queue.size());
}

std::size_t ProbesAhead::room(std::size_t held_out) const {
    const std::size_t free_now = threads_ == 0 ? 0 : free(held_out);
    return free_now >= shared_->queue.size() / 4 ? free_now : 0;
}

void ProbesAhead::post(std::string_view handed, const PlaceholderName& parsed, std::size_t held_out) {
    if (threads_ == 0 || free(held_out) == 0) return;
    Name& name = told_.emplace_back();
    const bool kept = name.handed.assign(handed);
    name.state = kept && parsed.error == 0 ? State::queued : State::passed;
    name.parsed = parsed;
    // Handed over a few at a time, so that the threads always have names
    // ahead of the turns to probe.
    if (told_.size() >= hand_over_at) {
        const std::lock_guard lock(shared_->mutex);
        hand_over();
    }
}

void ProbesAhead::hand_over() {
    Shared& s = *shared_;
    for (const Name& name : told_) s.at(s.last++) = name;
    if (!told_.empty() && s.idle > 0) s.work.notify_all();
    told_.clear();
}

bool ProbesAhead::take_answers(std::vector<Name>& ready, const KeepWaiting& keep_waiting) {
    Shared& s = *shared_;
    ready.clear();
    std::unique_lock lock(s.mutex);
    hand_over();
    if (s.first == s.last) return true;
    // The name at the head is the turn's: not begun, it is probed at the
    // turn; under way, it is waited for.
    Name& head = s.at(s.first);
    if (head.state == State::queued) head.state = State::passed;
    if (s.local) help_while_probing(s, lock, head);
    s.waited_until = s.first + 1;
    const bool answered = wait_in_slices(
        lock, s.done, [&] { return head.state != State::probing; }, keep_waiting);
    s.waited_until = 0;
    if (!answered) return false;
    // It and every answer after it that is there already come out at once.
    do {
        Name& name = ready.emplace_back(s.at(s.first++));
        if (!stands(name)) name.state = State::passed;
    } while (s.first < s.last &&
             (s.at(s.first).state == State::done || s.at(s.first).state == State::passed));
    return true;
}

void ProbesAhead::created(const HostName& name) {
    for (Name& told : told_) told.made_now(name);
    Shared& s = *shared_;
    const std::lock_guard lock(s.mutex);
    for (std::uint64_t seq = s.first; seq < s.last; ++seq) s.at(seq).made_now(name);
}

bool ProbesAhead::abandon(const KeepWaiting& keep_waiting) {
    told_.clear();
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    for (std::uint64_t seq = s.first; seq < s.last; ++seq) {
        if (s.at(seq).state == State::queued) s.at(seq).state = State::passed;
    }
    // A name being probed is its thread's until the probe is done.
    s.waited_until = s.last;
    const auto none_under_way = [&] {
        for (std::uint64_t seq = s.first; seq < s.last; ++seq)
            if (s.at(seq).state == State::probing) return false;
        return true;
    };
    const bool finished = wait_in_slices(lock, s.done, none_under_way, keep_waiting);
    s.waited_until = 0;
    if (finished) s.first = s.last;
    return finished;
}

bool ProbesAhead::stop(std::chrono::steady_clock::time_point deadline) {
    Shared& s = *shared_;
    s.stopping = true;
    std::unique_lock lock(s.mutex);
    s.work.notify_all();
    return s.done.wait_until(lock, deadline, [&] { return s.live == 0; });
}

}  // namespace nilfile::host
