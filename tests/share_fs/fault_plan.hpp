#pragma once
// The faults the server injects on purpose, for the tests: calls on a name
// that answer EINTR for ever, calls on a name that never answer, directory
// reads that fail. A name's first fault is reported on standard output
// ("eintr NAME", "hang NAME"), so that a test knows when the program it
// watches has reached the call.
//
// A call that hangs is held unanswered. The one way it ends is the one a
// share mounted interruptible gives: when the caller gets a signal, the
// kernel sends an interrupt and the call answers EINTR (a process killed
// while it waits therefore always ends). When the server stops, whatever is
// still held answers EIO.

#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "share_fs/reply_delay.hpp"
#include "share_fs/server_options.hpp"

namespace nilfile::share_fs {

class FaultPlan {
public:
    FaultPlan(const ServerOptions& options, ReplyDelay& delay);
    FaultPlan(const FaultPlan&) = delete;
    FaultPlan& operator=(const FaultPlan&) = delete;

    // Called by a lookup or open of `name`: true when a fault took the call
    // (it has been answered or is held), and the caller must do nothing more.
    bool takes(fuse_req_t request, std::string_view name);
    bool readdir_fails() const { return eio_readdir_; }
    // Answers every held call with EIO: the server is stopping.
    void release_all();

private:
    struct Held {
        bool registered = false;   // its interrupt handler is in place
        bool interrupted = false;  // the caller got a signal
    };
    void hold(fuse_req_t request, std::string_view name);
    static void on_interrupt(fuse_req_t request, void* plan);
    void interrupted(fuse_req_t request);
    void report_first(std::string_view fault, std::string_view name);

    const std::set<std::string, std::less<>> eintr_;
    const std::set<std::string, std::less<>> hang_;
    const bool eio_readdir_;
    ReplyDelay& delay_;
    std::mutex mutex_;
    std::unordered_map<fuse_req_t, Held> held_;
    std::set<std::string, std::less<>> reported_;
};

}  // namespace nilfile::share_fs
