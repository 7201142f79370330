#pragma once
// A small hash table of 32-bit keys, duplicates allowed: the buffer in which
// the index collects the keys it gains or loses between two merges into its
// sorted array. Open addressing with linear probing; 0 marks a free slot, so
// keys are never 0.

#include <cstddef>
#include <cstdint>
#include <span>

#include "host/dos_fs/pod_array.hpp"

namespace nilfile::host {

class KeyTable {
public:
    explicit KeyTable(MemoryBudget& budget) : slots_(budget) {}

    // Empty, with room for `keys` keys before it is full. On failure
    // (std::bad_alloc) the table is empty and keeps its old room.
    void reset(std::size_t keys);
    void clear();
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool full() const { return size_ >= room_; }

    void insert(std::uint32_t key);  // not when full
    bool erase_one(std::uint32_t key);
    std::size_t count(std::uint32_t key) const;
    bool contains(std::uint32_t key) const;
    // The keys, sorted, moved to the front of the table's own memory. The
    // table must be cleared before its next use.
    std::span<const std::uint32_t> take_sorted();

private:
    std::size_t home(std::uint32_t key) const { return key & mask_; }

    PodArray<std::uint32_t> slots_;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
    std::size_t room_ = 0;
};

}  // namespace nilfile::host
