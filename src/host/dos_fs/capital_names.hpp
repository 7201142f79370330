#pragma once
// The entries of a directory whose names are already in capitals, kept as
// their 32-bit keys only: the program asks for names in capitals, so such an
// entry is found by its own exact name, and the open that follows tells for
// certain. Two names can share a key; then a name that is not there looks as
// if it might be, which costs one open that fails. The other way round must
// never happen: a key stays as often as entries that have it may be there.
//
// The keys live in one sorted array, searched by interpolation (they are
// hashes, spread evenly), four bytes per entry. Keys gained or lost since the
// last merge wait in two small tables; a merge folds them into the array in
// place, which grows by an eighth at a time.

#include <cstddef>
#include <cstdint>

#include "host/dos_fs/key_table.hpp"
#include "host/dos_fs/pod_array.hpp"

namespace nilfile::host {

class CapitalNames {
public:
    explicit CapitalNames(MemoryBudget& budget);

    void clear();
    // A listing: keys in any order, then sorted once at the end.
    void list(std::uint32_t key) { sorted_.push_back(key); }
    void end_listing();

    bool contains(std::uint32_t key) const;
    std::size_t count(std::uint32_t key) const;
    // An entry with this key appeared. On failure (std::bad_alloc) nothing changed.
    void add(std::uint32_t key);
    // After this the next add cannot fail.
    void reserve_add();
    // An entry with this key has gone; nothing when none is counted.
    void remove(std::uint32_t key);
    std::size_t size() const { return sorted_.size() + added_.size() - removed_.size(); }

private:
    std::size_t sorted_count(std::uint32_t key) const;
    void merge();
    void size_buffers();

    PodArray<std::uint32_t> sorted_;
    KeyTable added_;
    KeyTable removed_;
};

// The first position in a sorted array of keys whose key is not below `key`.
std::size_t lower_bound_of(const std::uint32_t* keys, std::size_t size, std::uint32_t key);

}  // namespace nilfile::host
