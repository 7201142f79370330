#include "host/dos_fs/directory_cache.hpp"

#include <algorithm>

namespace nilfile::host {

bool DirectoryCache::rebuild(const std::string& directory, Known& known) {
    known.index.clear();
    const std::int64_t started = wall_clock_ns();
    ++listings_;
    DirStamp stamp;
    DirectoryIndex& index = known.index;
    if (list_directory(directory, stamp, [&index](const char* name) { index.add(name); }) != 0)
        return false;
    known.stamp = stamp;
    const std::int64_t last_change =
        std::max(stamp.mtime_sec * 1000000000 + stamp.mtime_nsec,
                 stamp.ctime_sec * 1000000000 + stamp.ctime_nsec);
    // A stamp our own create left is no one else's change. A date far in the
    // future (a skewed clock) says nothing about the tick we listed in.
    known.unsettled = stamp != known.own_stamp && last_change > started - settle_ns &&
                      last_change < started + settle_ns;
    return true;
}

DirectoryCache::Known* DirectoryCache::current(const std::string& directory) {
    auto it = known_.find(directory);
    if (it != known_.end()) {
        DirStamp now;
        if (stamp_of(directory, now) != 0) {
            known_.erase(it);
            return nullptr;
        }
        if (now == it->second.stamp && !it->second.unsettled) return &it->second;
        if (!rebuild(directory, it->second)) {
            known_.erase(it);
            return nullptr;
        }
        return &it->second;
    }
    // The program looks into a handful of directories; a bound keeps a long
    // run that wanders through many from keeping them all.
    if (known_.size() >= max_directories) known_.clear();
    Known& fresh = known_[directory];
    if (!rebuild(directory, fresh)) {
        known_.erase(directory);
        return nullptr;
    }
    return &fresh;
}

std::optional<std::string> DirectoryCache::match(const std::string& directory,
                                                 std::string_view name, bool* listed) {
    Known* known = current(directory);
    if (listed != nullptr) *listed = known != nullptr;
    if (known == nullptr) return std::nullopt;
    if (auto found = known->index.find(name)) return std::string(*found);
    return std::nullopt;
}

void DirectoryCache::note_created(const std::string& directory, std::string_view name) {
    auto it = known_.find(directory);
    if (it == known_.end()) return;
    DirStamp now;
    if (stamp_of(directory, now) != 0) {
        known_.erase(it);
        return;
    }
    it->second.index.add(name);
    it->second.stamp = now;
    it->second.own_stamp = now;
}

void DirectoryCache::forget(const std::string& directory) { known_.erase(directory); }

}  // namespace nilfile::host
