#pragma once
// The names of one directory, found without regard to the case of ASCII
// letters, as on a FAT disk: built from a listing, then kept current by the
// changes the layer learns of, so that looking up a name costs no pass over
// the directory.
//
// The program looks up names in capitals. An entry named in capitals is its
// own exact match, so the index keeps only a key for it; entries with small
// letters are kept whole for the case-insensitive match. See
// capital_names.hpp and variant_names.hpp.

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "host/dos_fs/capital_names.hpp"
#include "host/dos_fs/name_hash.hpp"
#include "host/dos_fs/pod_array.hpp"
#include "host/dos_fs/variant_names.hpp"

namespace nilfile::host {

class DirectoryIndex {
public:
    explicit DirectoryIndex(NameHash hash = folded_name_hash,
                            std::size_t memory_limit = std::numeric_limits<std::size_t>::max());
    DirectoryIndex(const DirectoryIndex&) = delete;
    DirectoryIndex& operator=(const DirectoryIndex&) = delete;

    void clear();
    // A fresh listing: clear, then every entry, then end_listing. Each may
    // fail with std::bad_alloc; the index is then of no use until cleared.
    void list(std::string_view name);
    void end_listing();

    // An entry of this name appeared; the key it is filed under. On failure
    // (std::bad_alloc) nothing changed.
    std::uint32_t add(std::string_view name);
    // After this, adding one name in capitals cannot fail.
    void reserve_add();
    // An entry of this name has gone; the key it was filed under.
    std::uint32_t remove(std::string_view name);

    std::uint32_t key_of(std::string_view name) const;
    // For a name in capitals: an entry of exactly this name may be there.
    // False means it is not.
    bool may_hold(std::uint32_t key) const { return capitals_.contains(key); }
    // For a name in capitals: of the entries not in capitals that equal it
    // ignoring case, the first in byte order. The view lasts until the next change.
    std::optional<std::string_view> first_variant(std::string_view capital_name, std::uint32_t key) const {
        return variants_.first_match(capital_name, key);
    }

    std::size_t size() const { return capitals_.size() + variants_.size(); }
    // Bytes the index holds, all its arrays together.
    std::size_t memory_bytes() const { return budget_.used(); }

private:
    MemoryBudget budget_;
    NameHash hash_;
    CapitalNames capitals_;
    VariantNames variants_;
};

}  // namespace nilfile::host
