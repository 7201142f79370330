#include "host/dos_fs/stamp_watch.hpp"

#include <algorithm>
#include <utility>

namespace nilfile::host {

StampWatch::StampWatch(Clock clock, StampReader reader)
    : clock_(clock ? std::move(clock) : Clock(wall_clock)),
      reader_(reader ? std::move(reader) : StampReader(stamp_of_directory)) {}

int StampWatch::before_listing(int directory) {
    known_ = false;
    if (reader_(directory, stamp_) != 0) return -1;
    listed_at_ = clock_();
    return 0;
}

void StampWatch::after_listing() {
    const Timestamp last_change = std::max(stamp_.modified, stamp_.changed);
    // A stamp our own create left is no one else's change. A date far from
    // the listing (a skewed clock) says nothing about the tick we listed in.
    unsettled_ = stamp_ != own_stamp_ && closer_than(last_change, listed_at_, settle_ns);
    known_ = true;
}

bool StampWatch::current(int directory) {
    if (!known_ || unsettled_) return false;
    DirStamp now;
    return reader_(directory, now) == 0 && now == stamp_;
}

void StampWatch::created(int directory) {
    DirStamp now;
    if (reader_(directory, now) != 0) {
        known_ = false;
        return;
    }
    stamp_ = now;
    own_stamp_ = now;
}

}  // namespace nilfile::host
