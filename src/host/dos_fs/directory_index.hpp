#pragma once
// The names of one directory, found without regard to the case of ASCII
// letters, as on a FAT disk. Built once from a directory listing and kept
// current by adding the names this layer creates, so that looking up a name
// costs a hash probe instead of a pass over the directory.
//
// Names live in one character buffer and the table holds small indices, so a
// directory of a million entries costs a few tens of bytes per entry.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nilfile::host {

class DirectoryIndex {
public:
    void clear();
    // Adds a directory entry's name; adding a name that is already there does nothing.
    void add(std::string_view name);
    // The entry that `name` names: the entry of exactly that name if there is
    // one, otherwise the first in byte order that equals it ignoring case.
    // The view lasts until the next add or clear.
    std::optional<std::string_view> find(std::string_view name) const;
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::uint32_t offset;
        std::uint32_t hash;  // of the case-folded name
        std::uint32_t length;
    };
    std::string_view name_of(const Entry& e) const { return {names_.data() + e.offset, e.length}; }
    void grow();
    void place(std::uint32_t entry_index);

    std::string names_;
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> slots_;  // entry index + 1; 0 is an empty slot
};

// Equality of ASCII letters without regard to case; other bytes as they are.
bool equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace nilfile::host
