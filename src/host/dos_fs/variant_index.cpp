#include "host/dos_fs/variant_index.hpp"

#include <cerrno>
#include <utility>

namespace nilfile::host {

VariantIndex::VariantIndex(Clock clock, StampReader stamp_reader)
    : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      stamp_of_(stamp_reader ? std::move(stamp_reader) : StampReader(stamp_of_directory)) {}

VariantIndex::~VariantIndex() { stop_watching(); }

void VariantIndex::follow(int directory, const std::string& path, bool notifies) {
    directory_ = directory;
    stop_watching();
    // Without notification (none here, or its instances or watches used up)
    // the stamps tell.
    if (notifies) watch_ = watch_directory(path.c_str());
    listed_ = false;
}

void VariantIndex::stop_watching() {
    if (watch_ >= 0) close_descriptor(watch_);
    watch_ = -1;
}

VariantIndex::Variant VariantIndex::first_variant(const HostName& capital_name, const Cancel& cancel) {
    Variant variant;
    variant.error = make_current(cancel);
    if (variant.error != 0) return variant;
    if (const auto found = index_.first_variant(capital_name.view())) {
        variant.found = variant.name.assign(*found);
    }
    return variant;
}

int VariantIndex::make_current(const Cancel& cancel) {
    if (watch_ >= 0 && listed_ && catch_up()) return 0;
    if (watch_ < 0) return stamps_current(cancel);
    // What is queued from before is in the listing anyway; what comes during
    // it is applied after it, in order.
    bool ended = false;
    auto drop = [&](const DirectoryEvent& event) { ended |= event.kind == DirectoryEvent::ended; };
    if (read_directory_events(watch_, drop) != 0 || ended) {
        stop_watching();
        return stamps_current(cancel);
    }
    if (const int error = list(cancel)) return error;
    // An overflow during the listing may have lost a change the listing did
    // not see either: the listing answers this look, and the next lists again.
    catch_up();
    return 0;
}

bool VariantIndex::catch_up() {
    bool lost = false;
    bool ended = false;
    auto apply = [&](const DirectoryEvent& event) {
        switch (event.kind) {
            case DirectoryEvent::appeared: index_.add({event.name, event.length}); break;
            case DirectoryEvent::went: index_.remove({event.name, event.length}); break;
            case DirectoryEvent::overflow: lost = true; break;
            case DirectoryEvent::ended: ended = true; break;
        }
    };
    listed_ = false;  // until every event is applied: a failed add leaves it to a new listing
    if (read_directory_events(watch_, apply) != 0) ended = true;
    if (ended) stop_watching();
    listed_ = !lost && !ended;
    return listed_;
}

int VariantIndex::stamps_current(const Cancel& cancel) {
    DirStamp now_stamp;
    if (stamp_of_(directory_, now_stamp) != 0) return errno;
    const auto now = clock_();
    if (!(now_stamp == stamp_)) {
        // Someone else changed the directory: the layer's own changes leave
        // the stamp it reads right after them.
        stamp_ = now_stamp;
        stamp_seen_ = now;
        listed_ = false;
    }
    const bool settled = listed_at_ - stamp_seen_ >= stamp_tick;
    if (listed_ && (settled || now - listed_at_ < stamp_tick)) return 0;
    listed_at_ = now;
    return list(cancel);
}

void VariantIndex::created() {
    if (watch_ >= 0) return;  // its event comes with the others
    DirStamp after;
    if (stamp_of_(directory_, after) != 0) {
        listed_ = false;
        return;
    }
    if (!(after == stamp_)) {
        stamp_ = after;
        stamp_seen_ = clock_();
    }
}

int VariantIndex::list(const Cancel& cancel) {
    listed_ = false;
    index_.clear();
    ++listings_;
    auto add = [this](const char* name, std::size_t length) { index_.list({name, length}); };
    if (list_directory(directory_, add, cancel) != 0) {
        const int error = errno;
        index_.clear();
        return error;
    }
    index_.end_listing();
    listed_ = true;
    return 0;
}

}  // namespace nilfile::host
