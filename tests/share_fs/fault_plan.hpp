#pragma once
// The faults the server injects on purpose, for the tests: calls on a name
// that answer EINTR for ever, calls on a name that never answer, directory
// reads that fail, getattr calls that answer EINTR now and then, a statfs of
// a directory that fails or never answers, reads of a file that fail or
// never answer, writes of a file held past every signal, a mknod of a
// regular file refused, a create of a name refused for want of permission,
// and the close of a file that fails. A fault that strikes
// for the first time is reported on standard output ("eintr NAME", "hang
// NAME", "hang-statfs NAME", "eintr-getattr"...), so that a test knows when
// the program it watches has reached the call.
//
// A call that hangs is held unanswered. The one way it ends is the one a
// share mounted interruptible gives: when the caller gets a signal, the
// kernel sends an interrupt and the call answers EINTR (a process killed
// while it waits therefore always ends). A write that hangs is held past
// every signal, as by a server that has read a request and never answers
// it: its caller waits in the kernel until the server stops. When the
// server stops, whatever is still held answers EIO.

#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>

#include <atomic>
#include <cstdint>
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
    using Names = std::set<std::string, std::less<>>;

    FaultPlan(const ServerOptions& options, ReplyDelay& delay);
    FaultPlan(const FaultPlan&) = delete;
    FaultPlan& operator=(const FaultPlan&) = delete;

    // Each is called by the operation it names, before it does anything: true
    // when a fault took the call (it has been answered or is held), and the
    // caller must do nothing more.
    // A lookup, open, create or mknod of `name`.
    bool takes(fuse_req_t request, std::string_view name);
    // A lookup of `name`: as `takes`, and a name whose create is refused for
    // want of permission is not found until its create has been refused.
    bool takes_lookup(fuse_req_t request, std::string_view name);
    // A create or mknod of `name`.
    bool takes_create(fuse_req_t request, std::string_view name);
    // The flush of the open file `handle` (its close).
    bool takes_flush(fuse_req_t request, std::uint64_t handle);
    // A getattr of the file numbered `ino`.
    bool takes_getattr(fuse_req_t request, fuse_ino_t ino);
    // A statfs of the directory `name`.
    bool takes_statfs(fuse_req_t request, std::string_view name);
    // A read of the open file `handle`.
    bool takes_read(fuse_req_t request, std::uint64_t handle);
    // A write of the open file `handle`.
    bool takes_write(fuse_req_t request, std::uint64_t handle);

    // The file `name` was opened (or made) as `handle`: true when its reads,
    // writes or close have a fault (they must then reach the server one by one, as
    // the caller makes them, and not through the page cache); the handle was
    // released.
    bool opened(std::uint64_t handle, std::string_view name);
    void released(std::uint64_t handle);

    bool refuses_mknod() const { return eperm_mknod_; }
    bool readdir_fails() const { return eio_readdir_; }
    // Answers every held call with EIO: the server is stopping.
    void release_all();

private:
    struct Held {
        bool registered = false;   // its interrupt handler is in place
        bool interrupted = false;  // the caller got a signal
    };
    // Answers with EIO, or holds, when `name` is in one of the two sets.
    bool fails_or_holds(fuse_req_t request, std::string_view name, const Names& eio,
                        std::string_view eio_fault, const Names& hang, std::string_view hang_fault);
    void hold(fuse_req_t request, std::string_view fault, std::string_view name);
    // The name of the open file `handle` when it has a fault, else empty.
    std::string name_with_faults(std::uint64_t handle);
    static void on_interrupt(fuse_req_t request, void* plan);
    void interrupted(fuse_req_t request);
    void report_first(std::string_view fault, std::string_view name);

    const Names eintr_;
    const Names hang_;
    const bool eio_readdir_;
    const unsigned eintr_getattr_every_;
    const Names eio_statfs_;
    const Names hang_statfs_;
    const Names eio_read_;
    const Names hang_read_;
    const Names hang_write_;
    const bool eperm_mknod_;
    const Names eacces_create_;
    const Names eio_flush_;
    ReplyDelay& delay_;
    std::atomic<std::uint64_t> getattrs_{0};
    std::mutex mutex_;
    std::unordered_map<fuse_req_t, Held> held_;
    std::unordered_map<std::uint64_t, std::string> open_with_faults_;  // by handle
    std::set<std::string, std::less<>> reported_;
    Names refused_;  // names whose create has been refused for want of permission
};

}  // namespace nilfile::share_fs
