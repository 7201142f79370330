#pragma once
// A clock that counts in the slices of the DOS view's own waits: a wait of
// that kind on a thread of its own, whose every slice is counted, for as long
// as the clock lives. Tests of how soon the run's thread takes what a thread
// of the DOS view has done count how many slices pass meanwhile.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/system/threads.hpp"

namespace nilfile::host::testing_support {

class SliceClock {
public:
    SliceClock()
        : thread_([this] {
              std::unique_lock lock(mutex_);
              wait_in_slices(
                  lock, never_, [this] { return ended_; },
                  [this] {
                      ++slices_;
                      return true;
                  });
          }) {}
    ~SliceClock() {
        {
            const std::lock_guard lock(mutex_);
            ended_ = true;
        }
        never_.notify_all();
        thread_.join();
    }
    SliceClock(const SliceClock&) = delete;
    SliceClock& operator=(const SliceClock&) = delete;
    int slices() const { return slices_; }

private:
    std::mutex mutex_;
    std::condition_variable never_;
    bool ended_ = false;
    std::atomic<int> slices_{0};
    std::thread thread_;
};

}  // namespace nilfile::host::testing_support
