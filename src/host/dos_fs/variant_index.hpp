#pragma once
// The working directory's index of the names a name in capitals matches
// only ignoring case (those with a small letter a to z), kept current by
// change notification where it reports every change, else by the stamp.
// Of the entries equal to a name ignoring case, the exact one wins, else the
// first in byte order, as on a FAT disk.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos_fs/dos_name.hpp"
#include "host/dos_fs/posix_calls.hpp"

namespace nilfile::host {

// The names, sorted by their capital form, then byte by byte.
class CaseIndex {
public:
    void clear() { names_.clear(); }
    // A listing: every entry name, in any order, then end_listing().
    void list(std::string_view name);
    void end_listing();
    // An entry appeared or went (names in capitals are not kept).
    void add(std::string_view name);
    void remove(std::string_view name);
    // Returns the first in byte order of the entries equal to `capital_name` ignoring case.
    std::optional<std::string_view> first_variant(std::string_view capital_name) const;
    std::size_t size() const { return names_.size(); }

private:
    std::vector<std::string> names_;
};

class VariantIndex {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using StampReader = std::function<int(int directory, DirStamp& stamp, const Cancel& cancel)>;
    using EventReader = std::function<int(int watch, const std::function<void(const DirectoryEvent&)>& seen)>;
    // Where nothing notifies: a stamp may be this coarse, so the directory
    // is listed again while its stamp is younger than this, at most this
    // often (or ten times as long as a listing takes, when that is more);
    // and the stamp is read at most every stamp_interval.
    static constexpr std::chrono::seconds stamp_tick{2};
    static constexpr std::chrono::seconds stamp_interval{1};
    // What notification queued is read at the first look this long or more
    // after the last read: in batches, never once per create.
    static constexpr std::chrono::milliseconds notification_interval{1};

    // The steady clock, the real stamp and the real events when empty.
    VariantIndex(Clock clock, StampReader stamp_reader, EventReader event_reader);
    ~VariantIndex();
    VariantIndex(const VariantIndex&) = delete;
    VariantIndex& operator=(const VariantIndex&) = delete;

    // The directory to follow: its held descriptor, its path (for the
    // notification) and whether notification covers every change of it.
    void follow(int directory, const std::string& path, bool notifies);

    struct Variant {
        int error = 0;       // errno of a look at the directory that failed
        bool found = false;  // an entry equal to the name ignoring case
        HostName name;       // its name, when found
    };
    // Brings the index up to date, then returns the first entry in byte
    // order equal to `capital_name` ignoring case. May throw std::bad_alloc;
    // the directory is then listed again at the next look.
    Variant first_variant(const HostName& capital_name, const Cancel& cancel);
    // An entry the index offered has gone: the next look lists the directory again.
    void list_again() { listed_ = false; }

    std::uint64_t listings() const { return listings_; }
    bool notified() const { return watch_ >= 0; }
    std::size_t size() const { return index_.size(); }

private:
    using Instant = std::chrono::steady_clock::time_point;
    int notified_current(const Cancel& cancel);
    // Applies what notification queued; false when the index can no longer be trusted.
    bool catch_up();
    int stamps_current(const Cancel& cancel);
    int read_stamp(Instant now, const Cancel& cancel);
    bool listing_due(Instant now) const;
    int list(const Cancel& cancel);
    void stop_watching();

    Clock clock_;
    StampReader stamp_of_;
    EventReader events_of_;
    int directory_ = -1;
    int watch_ = -1;
    CaseIndex index_;
    bool listed_ = false;
    std::uint64_t listings_ = 0;
    // The stamp method: the stamp last read, when, and since when it has
    // read so; the stamp the last listing saw, when it began and how long it took.
    DirStamp stamp_;
    bool stamp_known_ = false;
    Instant stamp_read_at_{}, stamp_seen_{};
    DirStamp listed_stamp_;
    Instant listed_at_{};
    Instant caught_up_at_{};  // the notification method: when its queue was read last
    std::chrono::steady_clock::duration listing_took_{};
};

}  // namespace nilfile::host
