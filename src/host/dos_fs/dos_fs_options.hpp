#pragma once
// How the DOS view goes about its work; the defaults are for the program,
// the rest lets tests reach the cases that are hard to bring about for real.

#include <cstddef>
#include <limits>

#include "host/dos_fs/name_hash.hpp"
#include "host/dos_fs/stamp_watch.hpp"

namespace nilfile::host {

enum class ChangeDetection {
    notify,  // change notification, or stamps where the system has none
    stamps,  // stamps only
};

struct DosFsOptions {
    ChangeDetection changes = ChangeDetection::notify;
    // For the stamp method: the clock and the reading of a directory's
    // stamp; the real ones when empty.
    Clock clock;
    StampReader directory_stamp;
    NameHash hash = folded_name_hash;
    // The most the working directory's index may hold; more is insufficient memory.
    std::size_t index_memory_limit = std::numeric_limits<std::size_t>::max();
};

}  // namespace nilfile::host
