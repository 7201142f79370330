#pragma once
// The processors the benchmark runs on. For the two-core case the benchmark
// itself (the thread that drives the runs and drains the terminal, and so
// every thread it starts) and its launcher (and so every program it starts)
// are pinned to two processors, and given back their own sets afterwards.

#include <sched.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace nilfile::bench {

// How many processors this thread may run on.
std::size_t usable_processors();

class CpuPinning {
public:
    // Pins this thread and the processes given to the first `count`
    // processors of this thread's own set; pinned() is false when the set has
    // fewer or the kernel refused (and then nothing is changed).
    CpuPinning(std::size_t count, const std::vector<pid_t>& processes);
    ~CpuPinning();
    CpuPinning(const CpuPinning&) = delete;
    CpuPinning& operator=(const CpuPinning&) = delete;

    bool pinned() const { return pinned_; }
    // "CPUs 0 and 1"
    std::string processors() const;
    // Why it is not pinned.
    const std::string& failure() const { return failure_; }

private:
    struct Saved {
        pid_t pid;  // 0: this thread
        cpu_set_t set;
    };
    std::vector<Saved> saved_;
    std::vector<int> chosen_;
    bool pinned_ = false;
    std::string failure_;
};

}  // namespace nilfile::bench
