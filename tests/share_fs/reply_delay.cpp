#include "share_fs/reply_delay.hpp"

#include <signal.h>
#include <sys/prctl.h>

#include <utility>
#include <vector>

namespace nilfile::share_fs {

ReplyDelay::ReplyDelay(std::chrono::microseconds delay) : delay_(delay) {
    // The thread takes no signal: a stop signal goes to the thread that ends the session.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    thread_ = std::thread([this] { run(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

ReplyDelay::~ReplyDelay() { stop(); }

void ReplyDelay::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ReplyDelay::answer(std::function<void()> answer) {
    if (delay_.count() == 0) {
        answer();
        return;
    }
    schedule(Clock::now() + delay_, std::move(answer));
}

void ReplyDelay::answer_soon(std::function<void()> answer) { schedule(Clock::now(), std::move(answer)); }

void ReplyDelay::schedule(Clock::time_point when, std::function<void()> answer) {
    {
        const std::lock_guard lock(mutex_);
        waiting_.emplace(when, std::move(answer));
    }
    changed_.notify_one();
}

void ReplyDelay::run() {
    // Wake-ups as close to the deadline as the kernel can: the default slack
    // of 50 us would be a twentieth of a 1 ms round trip.
    ::prctl(PR_SET_TIMERSLACK, 1000UL);
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_) {
            // Whatever still waits is answered now, so that no caller waits for a server that has gone.
            auto left = std::move(waiting_);
            lock.unlock();
            for (auto& [when, answer] : left) answer();
            return;
        }
        if (waiting_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const Clock::time_point first = waiting_.begin()->first;
        if (Clock::now() < first) {
            changed_.wait_until(lock, first);
            continue;
        }
        // Everything due goes out together, outside the lock.
        std::vector<std::function<void()>> due;
        const Clock::time_point now = Clock::now();
        while (!waiting_.empty() && waiting_.begin()->first <= now) {
            due.push_back(std::move(waiting_.begin()->second));
            waiting_.erase(waiting_.begin());
        }
        lock.unlock();
        for (auto& answer : due) answer();
        lock.lock();
    }
}

}  // namespace nilfile::share_fs
