#pragma once
// The working directory's entries of other case, kept current: the case
// index, and how the layer learns that the directory changed behind its back.
//
// Where the file system reports every change (a local one: ext4, tmpfs and
// the like), change notification tells each entry that comes or goes, by
// anyone, and the index is listed once. A notification queue that overflows
// lost some of them: the directory is listed again, never taken as it was.
//
// Elsewhere (a network share, FUSE, FAT) nothing reports another host's
// changes, and the directory's stamp (its times, size and link count) tells
// instead: the directory is listed again when the stamp shows a change the
// layer did not make itself. A stamp may be as coarse as 2 s, so a change in
// the same tick as an earlier one leaves it as it was: while the stamp has
// been seen for less than 2 s before the last listing began, the directory
// is listed again at most every 2 s. The stamp after each of the layer's own
// creates is read afresh, and the one before the next look is compared with
// it, so a change someone else makes between two creates is seen.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "host/dos_fs/case_index.hpp"
#include "host/dos_fs/dos_name.hpp"
#include "host/dos_fs/posix_calls.hpp"

namespace nilfile::host {

class VariantIndex {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using StampReader = std::function<int(int directory, DirStamp& stamp)>;
    // How long a stamp may hide a second change made in its tick.
    static constexpr std::chrono::seconds stamp_tick{2};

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
    // Brings the index up to date, then looks for the first entry in byte
    // order equal to `capital_name` ignoring case. May throw std::bad_alloc;
    // the index is then listed again at the next look.
    Variant first_variant(const HostName& capital_name, const Cancel& cancel);
    // The layer made an entry itself.
    void created();
    // An entry the index offered has gone: the next look lists the directory again.
    void forget() { listed_ = false; }

    std::uint64_t listings() const { return listings_; }
    bool notified() const { return watch_ >= 0; }
    std::size_t size() const { return index_.size(); }

private:
    int make_current(const Cancel& cancel);
    int list(const Cancel& cancel);
    // Applies what notification queued; false when the index can no longer be trusted.
    bool catch_up();
    int stamps_current(const Cancel& cancel);
    void stop_watching();

    Clock clock_;
    StampReader stamp_of_;
    int directory_ = -1;
    int watch_ = -1;
    CaseIndex index_;
    bool listed_ = false;
    std::uint64_t listings_ = 0;
    // The stamp method: the stamp last seen, when it was first seen, and when
    // the last listing began.
    DirStamp stamp_;
    std::chrono::steady_clock::time_point stamp_seen_{};
    std::chrono::steady_clock::time_point listed_at_{};
};

}  // namespace nilfile::host
