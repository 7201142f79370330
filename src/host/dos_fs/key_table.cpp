/*
 * Stores non-zero keys in a power-of-two array of slots, each key at the slot its low bits choose
 * or at the next free one after it, wrapping at the end. reset must come before the first insert,
 * and the caller checks full before inserting. take_sorted destroys the hash layout, so clear or
 * reset has to follow before the table is used again.
 */
#include "host/dos_fs/key_table.hpp"

#include <algorithm>
#include <cstring>

namespace nilfile::host {

void KeyTable::reset(std::size_t keys) {
    // At most half full, so that probe runs stay short.
    std::size_t slots = 16;
    while (slots < keys * 2) slots *= 2;
    if (slots > slots_.capacity()) {
        try {
            slots_.set_capacity(slots);
        } catch (...) {
            // The old slots, mask_ and room_ still belong together here, so emptying them leaves a
            // usable table.
            clear();
            throw;
        }
    }
    // resize zeroes only what lies beyond the current size, so the size drops to 0 first to have
    // every slot zeroed.
    slots_.clear();
    slots_.resize(slots);
    mask_ = slots - 1;
    room_ = slots / 2;
    size_ = 0;
}

void KeyTable::clear() {
    if (!slots_.empty()) std::memset(slots_.data(), 0, slots_.size() * sizeof(std::uint32_t));
    size_ = 0;
}

void KeyTable::insert(std::uint32_t key) {
    std::size_t slot = home(key);
    while (slots_[slot] != 0) slot = (slot + 1) & mask_;
    slots_[slot] = key;
    ++size_;
}

bool KeyTable::erase_one(std::uint32_t key) {
    // Also covers a table never reset, which has no slots to read.
    if (size_ == 0) return false;
    std::size_t hole = home(key);
    while (slots_[hole] != key) {
        if (slots_[hole] == 0) return false;
        hole = (hole + 1) & mask_;
    }
    // Backward-shift deletion: move up every later key of the run that may
    // not jump over the hole, so that no probe run is broken.
    for (std::size_t next = (hole + 1) & mask_; slots_[next] != 0; next = (next + 1) & mask_) {
        const std::size_t wanted = home(slots_[next]);
        // A key stays when its home lies after the hole, up to its own slot, counted around the
        // end. With 16 slots, keys 3, 19 and 4 sit in slots 3, 4 and 5; erasing 3 moves 19 to slot
        // 3 and 4 to slot 4, and slot 5 becomes free.
        const bool stays =
            hole <= next ? (hole < wanted && wanted <= next) : (hole < wanted || wanted <= next);
        if (stays) continue;
        slots_[hole] = slots_[next];
        hole = next;
    }
    slots_[hole] = 0;
    --size_;
    return true;
}

std::size_t KeyTable::count(std::uint32_t key) const {
    if (size_ == 0) return 0;
    std::size_t found = 0;
    // Duplicates may lie apart within a run, so the walk goes on to its free slot.
    for (std::size_t slot = home(key); slots_[slot] != 0; slot = (slot + 1) & mask_)
        if (slots_[slot] == key) ++found;
    return found;
}

bool KeyTable::contains(std::uint32_t key) const {
    if (size_ == 0) return false;
    for (std::size_t slot = home(key); slots_[slot] != 0; slot = (slot + 1) & mask_)
        if (slots_[slot] == key) return true;
    return false;
}

std::span<const std::uint32_t> KeyTable::take_sorted() {
    std::uint32_t* slots = slots_.data();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (slots[i] != 0) slots[kept++] = slots[i];
    std::sort(slots, slots + kept);
    return {slots, kept};
}

}  // namespace nilfile::host
