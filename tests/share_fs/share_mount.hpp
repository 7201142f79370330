#pragma once
// A network share for one test or benchmark case: a local directory holding
// a backing directory (`back`) and its mount point (`mnt`), with the share
// server (nilfile_share_fs) mounted there. The constructor waits until the
// mount is in place; the destructor unmounts it, stops the server and
// removes both directories, and never leaves a mount behind.
//
// Where FUSE cannot be used (no /dev/fuse, no permission to mount, no
// fusermount3), nothing is mounted and unavailable() tells why; a server
// that fails otherwise is a failure(), not an absence.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nilfile::testing {

struct ShareOptions {
    int delay_ms = 0;                  // round trip added to each lookup, open, create and directory read
    std::vector<std::string> eintr{};  // names whose every lookup and open answers EINTR
    std::vector<std::string> hang{};   // names whose lookup or open never answers on its own
    bool eio_readdir = false;          // directory reads fail with EIO
    unsigned eintr_getattr_every = 0;  // every Nth getattr of a file but the root answers EINTR
    std::vector<std::string> eio_statfs{};     // directories whose statfs fails with EIO
    std::vector<std::string> hang_statfs{};    // directories whose statfs never answers on its own
    std::vector<std::string> eio_read{};       // files whose reads fail with EIO
    std::vector<std::string> hang_read{};      // files whose reads never answer on their own
    std::vector<std::string> hang_write{};     // files whose writes never answer, a signal neither
    bool eperm_mknod = false;                  // a mknod of a regular file is refused with EPERM
    std::vector<std::string> eacces_create{};  // names whose create is refused with EACCES, there or not
    std::vector<std::string> eio_flush{};      // files whose close (its flush) fails with EIO
    bool allow_other = false;                  // other users may use the share (the server runs as root)
};

class ShareMount {
public:
    explicit ShareMount(const ShareOptions& options, const std::filesystem::path& parent = {},
                        const std::filesystem::path& server = NILFILE_SHARE_FS_BINARY);
    ~ShareMount();
    ShareMount(const ShareMount&) = delete;
    ShareMount& operator=(const ShareMount&) = delete;

    bool mounted() const { return mounted_; }
    // Why nothing is mounted: FUSE cannot be used here (empty when it can).
    const std::string& unavailable() const { return unavailable_; }
    // Why nothing is mounted although FUSE can be used (empty when mounted).
    const std::string& failure() const { return failure_; }

    const std::filesystem::path& root() const { return root_; }  // holds both, on the local disk
    const std::filesystem::path& backing() const { return backing_; }
    const std::filesystem::path& mount_point() const { return mount_point_; }
    pid_t server() const { return server_; }

    // Waits until the server has reported `line` ("hang NAME": a fault struck
    // NAME for the first time). False when it does not by the deadline.
    bool wait_for_report(std::string_view line, std::chrono::milliseconds timeout);

    // Stops the server as a user would (SIGTERM) and waits for it: its exit
    // status, or -1 when it did not end by itself. The server unmounts on its
    // way out.
    int stop();

private:
    void start(const ShareOptions& options, const std::filesystem::path& server);
    bool wait_for_mount();
    void unmount();

    std::filesystem::path root_;
    std::filesystem::path backing_;
    std::filesystem::path mount_point_;
    pid_t server_ = -1;
    int report_ = -1;              // the server's standard output
    std::string reported_ = "\n";  // every line after a line end, the first too
    bool mounted_ = false;
    std::string unavailable_;
    std::string failure_;
};

// True when the statfs type of `path` is FUSE's: a mount of the share is there.
bool is_fuse_mount(const std::filesystem::path& path);

}  // namespace nilfile::testing
