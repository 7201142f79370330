#include "host/dos_fs/call_thread.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace nilfile::host {

struct CallThread::Shared {
    std::mutex mutex;
    std::condition_variable handed;  // the call thread waits here
    Doorbell ended;                  // the run's thread waits here, as a stop signal ends its sleep
    std::shared_ptr<Call> call;      // handed over and not yet taken
    std::uint64_t calls_handed = 0, calls_done = 0;
    bool live = false;
    std::atomic<bool> stopping{false};
    std::atomic<bool> given_up{false};
};

namespace {

class GiveUp final : public Cancel {
public:
    explicit GiveUp(const CallThread::Shared& shared) : shared_(shared) {}
    bool requested() const override { return shared_.stopping || shared_.given_up; }

private:
    const CallThread::Shared& shared_;
};

void call_loop(CallThread::Shared& s) {
    std::unique_lock lock(s.mutex);
    while (!s.stopping) {
        if (!s.call) {
            s.handed.wait(lock);
            continue;
        }
        std::shared_ptr<CallThread::Call> call = std::move(s.call);
        s.call.reset();
        lock.unlock();
        call->run(GiveUp(s));
        call.reset();  // a call given up drops its result here
        lock.lock();
        ++s.calls_done;
        s.ended.notify_all();
    }
    s.live = false;
    s.ended.notify_all();
}

}  // namespace

CallThread::CallThread() : shared_(std::make_shared<Shared>()) {
    const std::lock_guard lock(shared_->mutex);
    shared_->live = start_threads(1, [shared = shared_] { call_loop(*shared); }) == 1;
    if (!shared_->live) shared_->ended.close();
}

CallThread::~CallThread() {
    shared_->stopping = true;
    const std::lock_guard lock(shared_->mutex);
    shared_->handed.notify_all();
}

bool CallThread::started() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->live;
}

bool CallThread::run(const std::shared_ptr<Call>& call, const KeepWaiting& keep_waiting) {
    // A call given up may still hold the thread: nothing more is handed to it.
    if (gave_up_) return false;
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    s.call = call;
    const std::uint64_t mine = ++s.calls_handed;
    s.handed.notify_one();
    if (wait_in_slices(
            lock, s.ended, [&] { return s.calls_done >= mine; }, keep_waiting))
        return true;
    s.given_up = true;
    if (s.call == call) s.call.reset();  // never taken up: it is not made at all
    gave_up_ = true;
    return false;
}

bool CallThread::stop(std::chrono::steady_clock::time_point deadline) {
    Shared& s = *shared_;
    s.stopping = true;
    std::unique_lock lock(s.mutex);
    s.handed.notify_all();
    return s.ended.wait_until(lock, deadline, [&] { return !s.live; });
}

}  // namespace nilfile::host
