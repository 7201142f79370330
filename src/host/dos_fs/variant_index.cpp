#include "host/dos_fs/variant_index.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "files/ascii.hpp"

namespace nilfile::host {

namespace {

// The order of the index: by capital form, then by the bytes themselves.
int compare_capitals(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(to_capital(a[i]));
        const auto y = static_cast<unsigned char>(to_capital(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool before(std::string_view a, std::string_view b) {
    const int folded = compare_capitals(a, b);
    return folded != 0 ? folded < 0 : a < b;
}

bool in_capitals(std::string_view name) {
    return std::none_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

std::vector<std::string>::iterator place_of(std::vector<std::string>& names, std::string_view name) {
    return std::lower_bound(names.begin(), names.end(), name,
                            [](const std::string& entry, std::string_view n) { return before(entry, n); });
}

}  // namespace

void CaseIndex::list(std::string_view name) {
    if (!in_capitals(name)) names_.emplace_back(name);
}

void CaseIndex::end_listing() {
    std::sort(names_.begin(), names_.end(),
              [](const std::string& a, const std::string& b) { return before(a, b); });
    names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
}

void CaseIndex::add(std::string_view name) {
    if (in_capitals(name)) return;
    const auto at = place_of(names_, name);
    if (at == names_.end() || *at != name) names_.emplace(at, name);
}

void CaseIndex::remove(std::string_view name) {
    if (in_capitals(name)) return;
    const auto at = place_of(names_, name);
    if (at != names_.end() && *at == name) names_.erase(at);
}

std::optional<std::string_view> CaseIndex::first_variant(std::string_view capital_name) const {
    // Every entry equal to a name in capitals ignoring case comes after it,
    // since the name is the least of them byte by byte.
    const auto at =
        std::lower_bound(names_.begin(), names_.end(), capital_name,
                         [](const std::string& entry, auto key) { return compare_capitals(entry, key) < 0; });
    if (at == names_.end() || compare_capitals(*at, capital_name) != 0) return std::nullopt;
    return std::string_view(*at);
}

VariantIndex::VariantIndex(Clock clock, StampReader stamp_reader, EventReader event_reader)
    : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      stamp_of_(stamp_reader ? std::move(stamp_reader) : StampReader(stamp_of_directory)),
      events_of_(event_reader ? std::move(event_reader) : EventReader(read_directory_events)) {}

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
    variant.error = watch_ >= 0 ? notified_current(cancel) : stamps_current(cancel);
    if (variant.error != 0) return variant;
    if (const auto found = index_.first_variant(capital_name.view()))
        variant.found = variant.name.assign(*found);
    return variant;
}

int VariantIndex::notified_current(const Cancel& cancel) {
    if (listed_) {
        // Read in batches: a read per look would cost a call per create.
        const Instant now = clock_();
        if (now - caught_up_at_ < notification_interval) return 0;
        caught_up_at_ = now;
        if (catch_up()) return 0;
    }
    if (watch_ < 0) return stamps_current(cancel);  // the watch ended
    // What is queued from before is in the listing anyway; what comes during
    // it is applied after it, in order.
    bool ended = false;
    auto drop = [&](const DirectoryEvent& event) { ended |= event.kind == DirectoryEvent::ended; };
    if (events_of_(watch_, drop) != 0 || ended) {
        stop_watching();
        return stamps_current(cancel);
    }
    if (const int error = list(cancel)) return error;
    // An overflow during the listing may have lost a change the listing did
    // not see either: the listing answers this look, and the next lists again.
    catch_up();
    caught_up_at_ = clock_();
    return 0;
}

bool VariantIndex::catch_up() {
    bool lost = false;
    bool ended = false;
    auto apply = [&](const DirectoryEvent& event) {
        switch (event.kind) {
            case DirectoryEvent::appeared: index_.add(event.name); break;
            case DirectoryEvent::went: index_.remove(event.name); break;
            case DirectoryEvent::overflow: lost = true; break;
            case DirectoryEvent::ended: ended = true; break;
        }
    };
    listed_ = false;  // until every event is applied: a failed add leaves it to a new listing
    if (events_of_(watch_, apply) != 0) ended = true;
    if (ended) stop_watching();
    listed_ = !lost && !ended;
    return listed_;
}

int VariantIndex::stamps_current(const Cancel& cancel) {
    const Instant now = clock_();
    if (!stamp_known_ || now - stamp_read_at_ >= stamp_interval) {
        if (const int error = read_stamp(now, cancel)) return error;
    }
    if (!listing_due(now)) return 0;
    listed_stamp_ = stamp_;
    listed_at_ = now;
    const int error = list(cancel);
    listing_took_ = clock_() - now;
    return error;
}

int VariantIndex::read_stamp(Instant now, const Cancel& cancel) {
    DirStamp fresh;
    if (stamp_of_(directory_, fresh, cancel) != 0) return errno;
    if (!stamp_known_ || !(fresh == stamp_)) {
        stamp_ = fresh;
        stamp_seen_ = now;
    }
    stamp_known_ = true;
    stamp_read_at_ = now;
    return 0;
}

bool VariantIndex::listing_due(Instant now) const {
    if (!listed_) return true;
    const auto least_gap = std::max<std::chrono::steady_clock::duration>(stamp_tick, 10 * listing_took_);
    if (now - listed_at_ < least_gap) return false;
    const bool changed = !(stamp_ == listed_stamp_);
    const bool young = listed_at_ - stamp_seen_ < stamp_tick;
    return changed || young;
}

int VariantIndex::list(const Cancel& cancel) {
    listed_ = false;
    index_.clear();
    ++listings_;
    if (list_directory(
            directory_, ".", [this](std::string_view name) { index_.list(name); }, cancel) != 0) {
        const int error = errno;
        index_.clear();
        return error;
    }
    index_.end_listing();
    listed_ = true;
    return 0;
}

}  // namespace nilfile::host
