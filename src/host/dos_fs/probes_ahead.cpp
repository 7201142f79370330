#include "host/dos_fs/probes_ahead.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace nilfile::host {

struct ProbesAhead::Shared {
    struct Told {
        enum class State {
            queued,   // for a thread to probe
            probing,  // a thread has it: its answer is the thread's until done
            done,     // answered
            passed,   // never probed: taken at its turn first, or no file name
        };
        State state = State::passed;
        bool stale = false;  // this run made the name after the probe began
        HostName handed;
        PlaceholderName parsed;
        Probe answer;
    };

    Shared(int dir, std::shared_ptr<KernelFeatures> kernel, std::size_t depth)
        : directory(dir), features(std::move(kernel)), queue(std::max<std::size_t>(depth, 2)) {}

    Told& at(std::uint64_t seq) { return queue[seq % queue.size()]; }
    bool probing(std::uint64_t from, std::uint64_t to) {
        for (std::uint64_t seq = from; seq < to; ++seq)
            if (at(seq).state == Told::State::probing) return true;
        return false;
    }

    const int directory;
    const std::shared_ptr<KernelFeatures> features;
    std::mutex mutex;
    std::condition_variable work;  // idle threads wait here
    std::condition_variable done;  // the run's thread waits here
    std::vector<Told> queue;       // a ring: the names told from `first` to `last`
    std::uint64_t first = 0, last = 0;
    std::uint64_t next = 0;  // the next name a thread looks at
    // What the run's thread waits for: one name's answer, or every probe under way.
    const Told* waited = nullptr;
    bool waits_for_all = false;
    unsigned idle = 0, live = 0;
    std::atomic<bool> stopping{false};
};

namespace {

using State = ProbesAhead::Shared::Told::State;

class Stopping final : public Cancel {
public:
    explicit Stopping(const std::atomic<bool>& stopping) : stopping_(stopping) {}
    bool requested() const override { return stopping_; }

private:
    const std::atomic<bool>& stopping_;
};

void probe_loop(ProbesAhead::Shared& s) {
    const Stopping cancel(s.stopping);
    std::unique_lock lock(s.mutex);
    while (!s.stopping) {
        s.next = std::max(s.next, s.first);  // what the run's thread took itself is passed over
        if (s.next == s.last) {
            ++s.idle;
            s.work.wait(lock);
            --s.idle;
            continue;
        }
        ProbesAhead::Shared::Told& told = s.at(s.next++);
        if (told.state != State::queued) continue;
        told.state = State::probing;
        lock.unlock();
        told.answer = probe_name(s.directory, told.parsed.name.c_str(), *s.features, cancel);
        lock.lock();
        told.state = State::done;
        if (s.waited == &told || s.waits_for_all) s.done.notify_all();
    }
    --s.live;
    s.done.notify_all();
}

// An answer made ahead that the probe at the turn might not give.
bool stands(const ProbesAhead::Shared::Told& told) {
    if (told.state != State::done || told.stale) return false;
    const Probe& answer = told.answer;
    if (answer.found == Probe::Found::missing) return false;
    const int error = answer.error;
    return error != EMFILE && error != ENFILE && error != ENOMEM && error != EINTR;
}

}  // namespace

ProbesAhead::ProbesAhead(int directory, std::shared_ptr<KernelFeatures> features, unsigned threads,
                         std::size_t depth)
    : shared_(std::make_shared<Shared>(directory, std::move(features), depth)) {
    const std::lock_guard lock(shared_->mutex);
    threads_ = start_threads(threads, [shared = shared_] { probe_loop(*shared); });
    shared_->live = threads_;
}

ProbesAhead::~ProbesAhead() {
    shared_->stopping = true;
    const std::lock_guard lock(shared_->mutex);
    shared_->work.notify_all();
}

std::size_t ProbesAhead::room() const {
    // Only the run's thread moves `first` and `last`.
    const Shared& s = *shared_;
    if (threads_ == 0) return 0;
    const std::size_t free = s.queue.size() - (s.last - s.first);
    return free >= s.queue.size() / 2 ? free : 0;
}

void ProbesAhead::post(std::string_view handed, const PlaceholderName& parsed) {
    Shared& s = *shared_;
    const std::lock_guard lock(s.mutex);
    if (threads_ == 0 || s.last - s.first >= s.queue.size()) return;
    Shared::Told& told = s.at(s.last++);
    told.state = parsed.error == 0 ? State::queued : State::passed;
    told.stale = false;
    told.parsed = parsed;
    if (!told.handed.assign(handed)) told.state = State::passed;
    if (s.idle > 0) s.work.notify_one();
}

ProbesAhead::Told ProbesAhead::take(std::string_view handed, const KeepWaiting& keep_waiting) {
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    if (s.first == s.last) return {};
    Shared::Told& told = s.at(s.first);
    if (told.handed.view() != handed) {
        // Not the name told next: what was told does not follow the turns.
        forget(lock, keep_waiting);
        return {};
    }
    if (told.state == State::queued) told.state = State::passed;  // the turn makes the probe itself
    s.waited = &told;
    const bool answered = wait_in_slices(
        lock, s.done, [&] { return told.state != State::probing; }, keep_waiting);
    s.waited = nullptr;
    if (!answered) {
        gave_up_ = true;
        return {};
    }
    Told result{true, told.parsed, std::nullopt};
    if (stands(told)) result.answer = told.answer;
    ++s.first;
    return result;
}

void ProbesAhead::created(const HostName& name) {
    Shared& s = *shared_;
    const std::lock_guard lock(s.mutex);
    for (std::uint64_t seq = s.first; seq < s.last; ++seq) {
        Shared::Told& told = s.at(seq);
        if (told.parsed.error == 0 && told.parsed.name == name) told.stale = true;
    }
}

void ProbesAhead::forget(std::unique_lock<std::mutex>& lock, const KeepWaiting& keep_waiting) {
    Shared& s = *shared_;
    for (std::uint64_t seq = s.first; seq < s.last; ++seq) {
        if (s.at(seq).state == State::queued) s.at(seq).state = State::passed;
    }
    // A name being probed is its thread's until the probe is done.
    s.waits_for_all = true;
    const bool finished = wait_in_slices(
        lock, s.done, [&] { return !s.probing(s.first, s.last); }, keep_waiting);
    s.waits_for_all = false;
    if (!finished) {
        gave_up_ = true;
        return;
    }
    s.first = s.last;
}

bool ProbesAhead::stop(std::chrono::steady_clock::time_point deadline) {
    Shared& s = *shared_;
    s.stopping = true;
    std::unique_lock lock(s.mutex);
    s.work.notify_all();
    return s.done.wait_until(lock, deadline, [&] { return s.live == 0; });
}

}  // namespace nilfile::host
