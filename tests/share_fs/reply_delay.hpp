#pragma once
// The share's round trip: answers that leave a fixed time after the request
// came. The work is done when the request comes; only its answer waits, on a
// thread of its own, so that any number of requests wait out their delays at
// the same time and no request thread is ever held up.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace nilfile::share_fs {

class ReplyDelay {
public:
    using Clock = std::chrono::steady_clock;

    explicit ReplyDelay(std::chrono::microseconds delay);
    ~ReplyDelay();
    ReplyDelay(const ReplyDelay&) = delete;
    ReplyDelay& operator=(const ReplyDelay&) = delete;

    // Sends `answer` once the delay has passed (right away, on the calling
    // thread, when there is no delay).
    void answer(std::function<void()> answer);
    // Sends `answer` from the delay's own thread as soon as it can: for an
    // answer that must not be sent from where it is decided.
    void answer_soon(std::function<void()> answer);
    // Sends every answer still waiting, at once, and stops: before the
    // session the answers belong to ends.
    void stop();

private:
    void schedule(Clock::time_point when, std::function<void()> answer);
    void run();

    const std::chrono::microseconds delay_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<Clock::time_point, std::function<void()>> waiting_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace nilfile::share_fs
