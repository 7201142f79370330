#pragma once
// The entries of a directory that a name in capitals can match only by
// ignoring case: those whose names hold a small letter a to z ("readme.txt",
// "Letters.Doc"). A name in capitals is its own exact match and is found by
// asking for it, so none is kept here, and a directory whose names are all
// in capitals costs nothing.
//
// The names are kept sorted by their capital form, then byte by byte, so the
// first one equal to a name ignoring case is the first in byte order among
// those that are, as on a FAT disk.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/ascii.hpp"

namespace nilfile::host {

using nilfile::to_capital;

// Holds no small letter a to z: the name is its own capital form.
bool in_capitals(std::string_view name);

class CaseIndex {
public:
    void clear() { names_.clear(); }
    // A listing: every entry name, in any order, then end_listing().
    void list(std::string_view name);
    void end_listing();

    // An entry appeared or went (names in capitals are not kept, so for them
    // nothing changes).
    void add(std::string_view name);
    void remove(std::string_view name);

    // Of the entries equal to `capital_name` ignoring case, the first in byte order.
    std::optional<std::string_view> first_variant(std::string_view capital_name) const;

    std::size_t size() const { return names_.size(); }

private:
    std::vector<std::string> names_;
};

}  // namespace nilfile::host
