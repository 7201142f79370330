#pragma once
// The directory indexes of the directories this layer has looked into, each
// kept as long as it still describes its directory.
//
// Staying current. Every use of an index costs one stat of its directory; the
// index is rebuilt when the directory's stamp (device, inode, size, link count,
// and mtime and ctime to the nanosecond) differs from the one taken when the
// index was built. The layer's own creates add their name to the index and
// take the new stamp, so creating placeholders one after another never forces
// a rebuild. File systems date changes by a coarse clock, so a change by
// someone else made in the same clock tick as the listing could leave the
// stamp as it was: an index whose directory changed less than `settle_ns`
// before the listing is therefore listed again at every use until that window
// has passed. A change by someone else in the same tick as one of our own
// creates can stay unseen until the directory changes again; the callers
// guard against the harm (an exclusive create never replaces anything, and a
// name the index offers that is gone makes them rebuild and look again).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/dos_fs/directory_index.hpp"
#include "host/dos_fs/posix_calls.hpp"

namespace nilfile::host {

class DirectoryCache {
public:
    static constexpr std::int64_t settle_ns = 50'000'000;

    // The name of the entry of `directory` that `name` matches (exact first,
    // then ignoring case), or nothing when none does or the directory cannot
    // be listed. `listed` tells whether the directory could be listed: then
    // it is known to exist.
    std::optional<std::string> match(const std::string& directory, std::string_view name,
                                     bool* listed = nullptr);
    // Our own create of `name` in `directory` succeeded.
    void note_created(const std::string& directory, std::string_view name);
    // Drops what is known of `directory`; the next match lists it again.
    void forget(const std::string& directory);
    // How many times a directory has been listed (for tests and benchmarks).
    std::uint64_t listings() const { return listings_; }

private:
    struct Known {
        DirectoryIndex index;
        DirStamp stamp;
        std::optional<DirStamp> own_stamp;  // the stamp right after our latest create
        bool unsettled = false;
    };
    Known* current(const std::string& directory);
    bool rebuild(const std::string& directory, Known& known);

    static constexpr std::size_t max_directories = 64;
    std::unordered_map<std::string, Known> known_;
    std::uint64_t listings_ = 0;
};

}  // namespace nilfile::host
