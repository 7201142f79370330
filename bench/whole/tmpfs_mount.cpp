#include "tmpfs_mount.hpp"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nilfile::bench {

TmpfsMount::TmpfsMount(const std::filesystem::path& parent) : path_(parent / "tmpfs") {
    if (::geteuid() != 0) {
        unavailable_ = "not root, so no tmpfs of the benchmark's own can be mounted";
        return;
    }
    std::filesystem::create_directory(path_);
    // No limit on inodes: the counting runs hold a directory of the listing's files each at once.
    if (::mount("nilfile-bench", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755,nr_inodes=0") !=
        0) {
        unavailable_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

TmpfsMount::~TmpfsMount() {
    // Still in use (it should not be): detached now, gone when the last user lets go.
    if (mounted_ && ::umount2(path_.c_str(), 0) != 0) ::umount2(path_.c_str(), MNT_DETACH);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

}  // namespace nilfile::bench
