#pragma once
// Names that a name in capitals can match only by ignoring case: those that
// hold a small letter a to z ("readme.txt", "Letters.Doc"). A name in
// capitals is its own exact match and is found by asking for it, so none is
// kept here, and a directory whose names are all in capitals costs nothing.
// Of the entries equal to a name ignoring case, the one of exactly that name
// wins, else the first in byte order, as on a FAT disk: the same rule for
// the placeholders (the working directory's index, kept current) and for
// each component of the listing's path (a listing of that directory).
//
// The working directory's index is kept current as follows. Where the file
// system reports every change (a local one: ext4, tmpfs and the like),
// change notification tells each entry that comes or goes, by anyone, and
// the directory is listed once; a notification queue that overflows lost
// some of them, and the directory is listed again.
//
// Elsewhere (a network share, FUSE, FAT) nothing reports another host's
// changes, and the directory's stamp (its times, size and link count) tells
// instead. A stamp is read at most once a second, never for each name (on a
// share each read is a round trip), and the directory is listed again when
// its stamp differs from the one its last listing saw, or was younger than
// 2 s then (a stamp may be that coarse, so a second change in its tick would
// not show), at most every 2 s: the layer's own creates change the stamp
// too. A directory so large that listing it takes more than 0.2 s is listed
// at most once per ten times its listing time, so listing stays within a
// tenth of the run.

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

class VariantIndex {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using StampReader = std::function<int(int directory, DirStamp& stamp, const Cancel& cancel)>;
    static constexpr std::chrono::seconds stamp_tick{2};
    static constexpr std::chrono::seconds stamp_interval{1};
    // What notification queued is read at most this often, and at the first
    // look after it.
    static constexpr std::chrono::milliseconds notification_interval{1};

    // The steady clock and the real stamp when empty.
    VariantIndex(Clock clock, StampReader stamp_reader);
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
    // Brings the index up to date as told above, then looks for the first
    // entry in byte order equal to `capital_name` ignoring case. May throw
    // std::bad_alloc; the directory is then listed again at the next look.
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
