#pragma once
// The file system calls, passed through to the backing directory: every call
// the kernel sends is made on the backing file it names, and its answer (or
// its error) is sent back, through the round-trip delay for the calls a
// share pays one for, and through the fault plan for the names it fails.

#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>

#include "share_fs/fault_plan.hpp"
#include "share_fs/inode_table.hpp"
#include "share_fs/reply_delay.hpp"
#include "share_fs/server_options.hpp"

namespace nilfile::share_fs {

struct PassThrough {
    PassThrough(const ServerOptions& options, int backing_root, ReplyDelay& delay, FaultPlan& faults)
        : options(options), inodes(backing_root), delay(delay), faults(faults) {}

    const ServerOptions& options;
    InodeTable inodes;
    ReplyDelay& delay;
    FaultPlan& faults;
};

// The operations, with the PassThrough as the session's user data.
const fuse_lowlevel_ops& pass_through_operations();

}  // namespace nilfile::share_fs
