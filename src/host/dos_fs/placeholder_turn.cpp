#include "host/dos_fs/placeholder_turn.hpp"

#include <algorithm>
#include <new>
#include <utility>

namespace nilfile::host {

PlaceholderTurn::Entered PlaceholderTurn::enter(std::string_view handed, const KeepWaiting& keep_waiting) {
    const ProbesAhead::Name* ahead = told(handed, keep_waiting);
    PlaceholderName parsed = ahead != nullptr ? ahead->parsed : parse_placeholder(handed);
    // A name that is no file name here is refused before it is looked for.
    if (gave_up_ || parsed.error != 0) return {gave_up_, ahead != nullptr, parsed.error, std::nullopt};
    drop_made();  // a placeholder made at an earlier turn whose create never came stays made
    entered_ = handed_.assign(handed);
    parsed_ = parsed;
    if (ahead == nullptr || ahead->state != ProbesAhead::Name::State::done || ahead->stale)
        return {false, ahead != nullptr, 0, std::nullopt};
    recent_.record(false);
    return {false, true, 0, ahead->answer};
}

const ProbesAhead::Name* PlaceholderTurn::told(std::string_view handed, const KeepWaiting& keep_waiting) {
    if (!ahead_ || gave_up_) return nullptr;
    if (ready_at_ == ready_.size()) {
        ready_at_ = 0;
        if (!ahead_->take_answers(ready_, keep_waiting)) gave_up_ = true;
    }
    if (gave_up_ || ready_at_ == ready_.size()) return nullptr;
    if (ready_[ready_at_].handed.view() == handed) return &ready_[ready_at_++];
    // Not the name told next: what was told does not follow the turns.
    ready_.clear();
    ready_at_ = 0;
    if (!ahead_->abandon(keep_waiting)) gave_up_ = true;
    return nullptr;
}

void PlaceholderTurn::turned(const std::optional<Made>& made) {
    recent_.record(made.has_value());
    made_ = made;
    if (made && made->error == 0) made_now(parsed_.name);
}

PlaceholderTurn::Handed PlaceholderTurn::hand_over(std::string_view handed) {
    // The create that follows this entry's probe takes what its turn made:
    // the same name, parsed once when it comes as it was handed to the probe.
    Handed out{entered_ && handed_.view() == handed ? parsed_ : parse_placeholder(handed), std::nullopt};
    if (out.parsed.error != 0) return out;
    // Any other create comes between: what the probe made stays made, for no one.
    if (!entered_ || !(parsed_.name == out.parsed.name)) drop_made();
    out.made = std::exchange(made_, std::nullopt);
    return out;
}

void PlaceholderTurn::made_now(const HostName& name) {
    if (!ahead_) return;
    for (auto at = ready_.begin() + static_cast<std::ptrdiff_t>(ready_at_); at != ready_.end(); ++at)
        at->made_now(name);
    ahead_->created(name);
}

void PlaceholderTurn::drop_made() {
    if (made_ && made_->fd >= 0) close_descriptor(made_->fd);
    made_.reset();
}

void PlaceholderTurn::start_ahead(int directory, std::shared_ptr<KernelFeatures> features, unsigned threads,
                                  std::size_t depth, bool local) {
    ahead_tried_ = true;
    try {
        ready_.reserve(std::max<std::size_t>(depth, 2));
        ahead_ = std::make_unique<ProbesAhead>(directory, std::move(features), threads, depth, local);
    } catch (const std::bad_alloc&) {
        // Without probes ahead every probe is made at its turn.
    }
    if (ahead_ && ahead_->threads() == 0) ahead_.reset();
}

void PlaceholderTurn::expect(std::string_view handed) {
    if (ahead_) ahead_->post(handed, parse_placeholder(handed), held_out());
}

}  // namespace nilfile::host
