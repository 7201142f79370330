#pragma once
// Telling that the working directory changed without change notification:
// by its stamp (device, inode, size, link count, and the times of its last
// modification and change to the nanosecond), one fstat of the directory's
// descriptor per look. The layer's own creates take the stamp afresh, so
// creating placeholders one after another never forces a listing.
//
// File systems date changes by a coarse clock, so someone else's change made
// in the same clock tick as the listing could leave the stamp as it was: an
// index whose directory changed less than `settle_ns` before the listing is
// listed again at every look until that window has passed. A change by
// someone else in the same tick as one of our own creates can stay unseen
// until the directory changes again; the layer guards against the harm (the
// create is exclusive and never replaces anything, and an entry the index
// offers that has gone makes it list again and look once more).

#include <cstdint>
#include <functional>
#include <optional>

#include "host/dos_fs/posix_calls.hpp"
#include "host/dos_fs/timestamps.hpp"

namespace nilfile::host {

// Where the stamp method gets the time and a directory's stamp; tests put
// their own, to place a listing in a clock tick of their choosing.
using Clock = std::function<Timestamp()>;
using StampReader = std::function<int(int directory, DirStamp& stamp)>;

class StampWatch {
public:
    static constexpr std::int64_t settle_ns = 50'000'000;

    StampWatch(Clock clock, StampReader reader);

    // Just before a listing: the stamp the listing will go with; -1 with errno.
    int before_listing(int directory);
    void after_listing();
    // Whether the index listed last still describes the directory.
    bool current(int directory);
    // Our own create went through.
    void created(int directory);

private:
    Clock clock_;
    StampReader reader_;
    DirStamp stamp_;
    std::optional<DirStamp> own_stamp_;  // the stamp right after our latest create
    Timestamp listed_at_;
    bool unsettled_ = false;
    bool known_ = false;
};

}  // namespace nilfile::host
