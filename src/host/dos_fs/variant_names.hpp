#pragma once
// The entries of a directory whose names are not in capitals ("readme.txt",
// "Letters.Doc"), kept whole: a name in capitals reaches them only by the
// case-insensitive match, and that needs the names themselves. Usually a few
// in a BBS file area; all of them in a directory written by Unix programs.
//
// The names lie one after another in one block (a length byte, then the
// bytes); a table of entry numbers finds them by key. Some 35 bytes per name
// of a dozen characters.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "host/dos_fs/pod_array.hpp"

namespace nilfile::host {

class VariantNames {
public:
    explicit VariantNames(MemoryBudget& budget);

    void clear();
    // A listing: names in any order, then the table is built once.
    void list(std::string_view name, std::uint32_t key);
    void end_listing();

    // An entry of this name appeared; nothing when it is there already. On
    // failure (std::bad_alloc) nothing changed.
    void add(std::string_view name, std::uint32_t key);
    void remove(std::string_view name, std::uint32_t key);
    // Of the entries equal to `capital_name` ignoring case, the first in byte order.
    std::optional<std::string_view> first_match(std::string_view capital_name, std::uint32_t key) const;
    std::size_t size() const { return live_; }

private:
    struct Entry {
        std::uint32_t offset;  // of the length byte in names_; gone when removed
        std::uint32_t key;
    };
    static constexpr std::uint32_t gone = 0xffffffffu;

    std::string_view name_of(const Entry& entry) const;
    // The slot holding the live entry of exactly this name, or none.
    std::optional<std::size_t> slot_of(std::string_view name, std::uint32_t key) const;
    void append(std::string_view name, std::uint32_t key);
    void place(std::uint32_t entry_number);
    void build_table(std::size_t slots);
    std::size_t slots_for(std::size_t entries) const;

    MemoryBudget& budget_;
    PodArray<char> names_;
    PodArray<Entry> entries_;
    PodArray<std::uint32_t> slots_;  // entry number + 1; 0 is a free slot
    std::size_t mask_ = 0;
    std::size_t live_ = 0;
};

}  // namespace nilfile::host
