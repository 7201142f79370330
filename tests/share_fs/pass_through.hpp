#pragma once
// The file system calls, passed through to the backing directory: every call
// the kernel sends is made on the backing file it names, and its answer (or
// its error) is sent back, through the round-trip delay for the calls a
// share pays one for, and through the fault plan for the names it fails.

#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>

#include <dirent.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "share_fs/fault_plan.hpp"
#include "share_fs/inode_table.hpp"
#include "share_fs/reply_delay.hpp"
#include "share_fs/server_options.hpp"

namespace nilfile::share_fs {

// An open directory: the stream, where it stands, and the entry read but not
// yet sent because the last answer had no room for it.
struct DirectoryStream {
    DIR* dir = nullptr;
    off_t offset = 0;
    const dirent* pending = nullptr;
    DirectoryStream() = default;
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    ~DirectoryStream() {
        if (dir != nullptr) ::closedir(dir);
    }
};

struct PassThrough {
    PassThrough(const ServerOptions& options, int backing_root, ReplyDelay& delay, FaultPlan& faults)
        : options(options), inodes(backing_root), delay(delay), faults(faults) {}

    // The open directories, by the handle the kernel holds for each (its descriptor).
    std::uint64_t add_stream(DIR* dir);
    DirectoryStream& stream(std::uint64_t handle);
    void remove_stream(std::uint64_t handle);

    const ServerOptions& options;
    InodeTable inodes;
    ReplyDelay& delay;
    FaultPlan& faults;

private:
    std::mutex streams_mutex_;
    std::map<std::uint64_t, std::unique_ptr<DirectoryStream>> streams_;
};

// The operations, with the PassThrough as the session's user data.
const fuse_lowlevel_ops& pass_through_operations();

}  // namespace nilfile::share_fs
