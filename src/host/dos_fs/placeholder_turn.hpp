#pragma once
// A placeholder's turn, from its probe to the create that follows: the entry
// whose turn it is (its name as handed and as parsed, the file made at the
// turn), the recent turns that choose create first or probes ahead, and the
// answers made ahead, taken out of the probes' ring a batch at a time. The
// caller asks the working directory; this keeps what the turns learn.

#include <bit>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "host/dos_fs/dos_name.hpp"
#include "host/dos_fs/posix_calls.hpp"
#include "host/dos_fs/probes_ahead.hpp"
#include "host/dos_fs/working_directory.hpp"
#include "host/system/threads.hpp"

namespace nilfile::host {

// Whether the last turns made their placeholders: a pass that mostly creates
// creates first, and one that mostly finds its names probes ahead.
class RecentTurns {
public:
    void record(bool made) {
        made_ = static_cast<std::uint16_t>(made_ << 1 | (made ? 1u : 0u));
        if (turns_ < 16) ++turns_;
    }
    bool mostly_made() const { return 2 * made() > turns_; }
    bool mostly_found() const { return turns_ >= 4 && 2 * made() < turns_; }

private:
    unsigned made() const { return static_cast<unsigned>(std::popcount(made_)); }
    std::uint16_t made_ = 0;  // newest lowest
    unsigned turns_ = 0;      // of the last 16
};

class PlaceholderTurn {
public:
    // Begins the turn of `handed`, its name parsed once (when it was told
    // ahead, then); returns why the name is no file name here, or the answer
    // made ahead when one stands for its probe (waiting for one under way).
    struct Entered {
        bool gave_up = false;       // a wait for a probe ahead was given up: the run is ending
        bool told = false;          // the name was told ahead
        std::uint16_t refused = 0;  // a DOS code; the entry whose turn it is stays the last one
        std::optional<Probe> answer;
    };
    Entered enter(std::string_view handed, const KeepWaiting& keep_waiting);
    // Returns the name of the entry whose turn it is, after the blank rule.
    const HostName& name() const { return parsed_.name; }
    // Returns whether the working directory is to create first at this turn.
    bool create_first() const { return recent_.mostly_made(); }
    // Keeps what the working directory made at this turn, if anything.
    void turned(const std::optional<Made>& made);

    // The create of `handed` that follows: returns the name parsed (as at
    // the probe when it is that entry's) and the file the probe's turn made
    // for it, or why it could not be made. A placeholder made for any other
    // create stays made, for no one.
    struct Handed {
        PlaceholderName parsed;
        std::optional<Made> made;
    };
    Handed hand_over(std::string_view handed);
    // This run made a name: answers made ahead before do not stand for it.
    void made_now(const HostName& name);
    // Closes a placeholder made at a turn whose create never came.
    void drop_made();

    // Returns whether probes ahead pay now: while most names turn out to
    // exist, not where they would only contend with the creates.
    bool ahead_pays() const { return recent_.mostly_found(); }
    bool ahead_tried() const { return ahead_tried_; }
    // Starts the probe threads (see ProbesAhead); none when they cannot be had.
    void start_ahead(int directory, std::shared_ptr<KernelFeatures> features, unsigned threads,
                     std::size_t depth, bool local);
    // Returns how many more names may be told ahead now.
    std::size_t room_ahead() const { return ahead_ ? ahead_->room(held_out()) : 0; }
    // Tells the name of a later entry, in the order of the turns.
    void expect(std::string_view handed);
    unsigned probe_threads() const { return ahead_ ? ahead_->threads() : 0; }
    // Asks the probe threads to end and waits until `deadline`; returns true when none is left.
    bool stop(std::chrono::steady_clock::time_point deadline) { return !ahead_ || ahead_->stop(deadline); }

private:
    // Returns how many answers are taken out and not yet used.
    std::size_t held_out() const { return ready_.size() - ready_at_; }
    // Returns the next answer taken out when it is for `handed`; else nothing,
    // and a name that is not the one told next drops every name told.
    const ProbesAhead::Name* told(std::string_view handed, const KeepWaiting& keep_waiting);

    bool entered_ = false;  // an entry has had its turn, and handed_ holds its name
    HostName handed_;
    PlaceholderName parsed_;
    std::optional<Made> made_;
    RecentTurns recent_;
    bool ahead_tried_ = false;
    bool gave_up_ = false;
    std::unique_ptr<ProbesAhead> ahead_;
    std::vector<ProbesAhead::Name> ready_;
    std::size_t ready_at_ = 0;
};

}  // namespace nilfile::host
