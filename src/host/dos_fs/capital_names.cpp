#include "host/dos_fs/capital_names.hpp"

#include <algorithm>

namespace nilfile::host {

namespace {
// Keys gained between merges: enough that a directory growing from nothing
// to a million entries is merged a few dozen times, not thousands.
constexpr std::size_t min_added = 1024;
constexpr std::size_t added_share = 8;  // up to an eighth of the sorted keys
constexpr std::size_t removed_room = 256;
}  // namespace

std::size_t lower_bound_of(const std::uint32_t* keys, std::size_t size, std::uint32_t key) {
    // Interpolation: the keys are hashes, so the position of a key is about
    // key / 2^32 of the way; a few rounds narrow the range to a cache line or
    // two. Keys that are not spread evenly (a test's colliding hash) fall
    // back to halving after those rounds.
    std::size_t low = 0, high = size;  // the answer lies in [low, high]
    for (int round = 0; round < 4 && high - low > 16; ++round) {
        const std::uint32_t first = keys[low], last = keys[high - 1];
        if (key <= first) return low;
        if (key > last) return high;
        const std::uint64_t span = high - low - 1;
        const std::size_t guess =
            low + static_cast<std::size_t>(static_cast<std::uint64_t>(key - first) * span / (last - first));
        if (keys[guess] < key) {
            low = guess + 1;
        } else {
            high = guess;
        }
    }
    return static_cast<std::size_t>(std::lower_bound(keys + low, keys + high, key) - keys);
}

CapitalNames::CapitalNames(MemoryBudget& budget) : sorted_(budget), added_(budget), removed_(budget) {}

void CapitalNames::clear() {
    sorted_.clear();
    added_.clear();
    removed_.clear();
}

void CapitalNames::end_listing() {
    std::sort(sorted_.begin(), sorted_.end());
    size_buffers();
}

void CapitalNames::size_buffers() {
    added_.reset(std::max(min_added, sorted_.size() / added_share));
    removed_.reset(removed_room);
}

std::size_t CapitalNames::sorted_count(std::uint32_t key) const {
    const std::uint32_t* keys = sorted_.data();
    std::size_t at = lower_bound_of(keys, sorted_.size(), key);
    std::size_t found = 0;
    while (at < sorted_.size() && keys[at] == key) {
        ++found;
        ++at;
    }
    return found;
}

std::size_t CapitalNames::count(std::uint32_t key) const {
    return sorted_count(key) + added_.count(key) - removed_.count(key);
}

bool CapitalNames::contains(std::uint32_t key) const {
    if (removed_.empty()) {
        const std::size_t at = lower_bound_of(sorted_.data(), sorted_.size(), key);
        return (at < sorted_.size() && sorted_[at] == key) || added_.contains(key);
    }
    return count(key) > 0;
}

void CapitalNames::reserve_add() {
    if (added_.full()) merge();
}

void CapitalNames::add(std::uint32_t key) {
    reserve_add();
    added_.insert(key);
}

void CapitalNames::remove(std::uint32_t key) {
    if (count(key) == 0) return;
    if (added_.erase_one(key)) return;
    if (removed_.full()) merge();
    removed_.insert(key);
}

void CapitalNames::merge() {
    // The only allocation comes first: a failure leaves everything as it was.
    sorted_.make_room(added_.size());
    std::uint32_t* keys = sorted_.data();
    const std::size_t old_size = sorted_.size();

    // Every key removed is one counted in the sorted array (a removal of a key
    // still waiting to be added cancels that addition instead).
    const std::span<const std::uint32_t> gone = removed_.take_sorted();
    std::size_t kept = gone.empty() ? old_size : 0;
    std::size_t next_gone = 0;
    for (std::size_t i = 0; i < old_size && !gone.empty(); ++i) {
        while (next_gone < gone.size() && gone[next_gone] < keys[i]) ++next_gone;
        if (next_gone < gone.size() && gone[next_gone] == keys[i]) {
            ++next_gone;
            continue;
        }
        keys[kept++] = keys[i];
    }

    // The new keys merge in from the back, so no key is overwritten before it moved.
    const std::span<const std::uint32_t> fresh = added_.take_sorted();
    std::size_t from_old = kept, from_fresh = fresh.size(), to = kept + fresh.size();
    while (from_fresh > 0) {
        if (from_old > 0 && keys[from_old - 1] > fresh[from_fresh - 1]) {
            keys[--to] = keys[--from_old];
        } else {
            keys[--to] = fresh[--from_fresh];
        }
    }
    sorted_.set_size(kept + fresh.size());
    // Both tables start again empty (their keys were moved about above).
    size_buffers();
}

}  // namespace nilfile::host
