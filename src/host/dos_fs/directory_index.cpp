/*
 * Files one directory's names under hashed keys in two stores, one for names in capitals and one
 * for the rest. Listing, adding and removing pick the store by the same test, so a removal looks
 * where the addition went.
 */
#include "host/dos_fs/directory_index.hpp"

namespace nilfile::host {

// Both stores draw on budget_, so the limit covers them together; declared before them, it also
// outlives them.
DirectoryIndex::DirectoryIndex(NameHash hash, std::size_t memory_limit)
    : budget_(memory_limit), hash_(hash), capitals_(budget_), variants_(budget_) {}

std::uint32_t DirectoryIndex::key_of(std::string_view name) const {
    // 0 marks a free slot in the index's tables.
    const std::uint32_t key = hash_(name);
    // Names hashing to 0 and to 1 share key 1, which at worst makes may_hold answer true for an
    // absent name.
    return key == 0 ? 1 : key;
}

void DirectoryIndex::clear() {
    capitals_.clear();
    variants_.clear();
}

void DirectoryIndex::list(std::string_view name) {
    const std::uint32_t key = key_of(name);
    if (in_capitals(name)) {
        capitals_.list(key);
    } else {
        variants_.list(name, key);
    }
}

void DirectoryIndex::end_listing() {
    capitals_.end_listing();
    variants_.end_listing();
}

std::uint32_t DirectoryIndex::add(std::string_view name) {
    const std::uint32_t key = key_of(name);
    if (in_capitals(name)) {
        capitals_.add(key);
    } else {
        variants_.add(name, key);
    }
    return key;
}

void DirectoryIndex::reserve_add() { capitals_.reserve_add(); }

std::uint32_t DirectoryIndex::remove(std::string_view name) {
    const std::uint32_t key = key_of(name);
    if (in_capitals(name)) {
        capitals_.remove(key);
    } else {
        variants_.remove(name, key);
    }
    return key;
}

}  // namespace nilfile::host
