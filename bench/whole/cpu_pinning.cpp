/*
 * Narrows the processor sets of the calling thread and of given processes, and restores them when
 * the object is destroyed. The constructor takes the lowest processors of the thread's own set and
 * applies them to one process after another, recording each old set as it goes. The destructor
 * works from that record alone, so a constructor that stopped halfway is undone too.
 */
#include "cpu_pinning.hpp"

#include <cerrno>
#include <cstring>

namespace nilfile::bench {
namespace {

std::vector<int> processors_in(const cpu_set_t& set) {
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

cpu_set_t set_of(const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus) CPU_SET(cpu, &set);
    return set;
}

}  // namespace

std::size_t usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<std::size_t>(CPU_COUNT(&set));
}

CpuPinning::CpuPinning(std::size_t count, const std::vector<pid_t>& processes) {
    cpu_set_t own;
    CPU_ZERO(&own);
    if (::sched_getaffinity(0, sizeof own, &own) != 0) {
        failure_ = std::string("cannot read this process's processors: ") + std::strerror(errno);
        return;
    }
    const std::vector<int> cpus = processors_in(own);
    if (cpus.size() < count) {
        failure_ = cpus.size() == 1 ? std::string("only one processor here")
                                    : "only " + std::to_string(cpus.size()) + " processors here";
        return;
    }
    // From an own set of 2, 3 and 6 a count of 2 takes 2 and 3; the size check above keeps the end
    // iterator in range.
    chosen_.assign(cpus.begin(), cpus.begin() + static_cast<std::ptrdiff_t>(count));
    const cpu_set_t pinned = set_of(chosen_);
    std::vector<pid_t> all = {0};
    all.insert(all.end(), processes.begin(), processes.end());
    for (pid_t pid : all) {
        Saved saved{pid, {}};
        CPU_ZERO(&saved.set);
        if (::sched_getaffinity(pid, sizeof saved.set, &saved.set) != 0 ||
            ::sched_setaffinity(pid, sizeof pinned, &pinned) != 0) {
            failure_ = "cannot pin process " + std::to_string(pid) + ": " + std::strerror(errno);
            return;  // the destructor gives back what was changed
        }
        // Reached only when both calls succeeded, so the destructor restores just the sets that
        // were really replaced.
        saved_.push_back(saved);
    }
    pinned_ = true;
}

CpuPinning::~CpuPinning() {
    for (const Saved& s : saved_) ::sched_setaffinity(s.pid, sizeof s.set, &s.set);
}

std::string CpuPinning::processors() const {
    std::string text = chosen_.size() == 1 ? "CPU " : "CPUs ";
    for (std::size_t i = 0; i < chosen_.size(); ++i) {
        // Three processors read "CPUs 0, 1 and 2": the last one is joined by "and", those before
        // it by commas.
        if (i > 0) text += i + 1 == chosen_.size() ? " and " : ", ";
        text += std::to_string(chosen_[i]);
    }
    return text;
}

}  // namespace nilfile::bench
