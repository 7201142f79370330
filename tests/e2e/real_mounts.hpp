#pragma once
// File systems that nobody here wrote, mounted for one test: a Samba share
// served by smbd on 127.0.0.1 (a port of its own, a configuration of its own
// in a temporary directory) and reached through the smbnetfs FUSE client,
// or a FAT image made by mkfs.fat and mounted through the fusefat FUSE
// driver. Both look names up without regard to letter case, as the PC's
// disks and a Windows server do, unlike the tests' own share server.
//
// The constructor waits until the file system can be used; the destructor
// unmounts it, stops every process it started and removes the temporary
// directory, never through a mount still in place. Where it cannot be had
// (a program not installed, FUSE unusable, not root for smbd), nothing is
// started and unavailable() tells why; one that fails otherwise is a
// failure().

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace nilfile::testing {

enum class RealFs { samba, fat };

class RealMount {
public:
    explicit RealMount(RealFs kind);
    ~RealMount();
    RealMount(const RealMount&) = delete;
    RealMount& operator=(const RealMount&) = delete;

    bool mounted() const { return mounted_; }
    // Why nothing is mounted: it cannot be here (empty when it can).
    const std::string& unavailable() const { return unavailable_; }
    // Why nothing is mounted although it could be (empty when mounted).
    const std::string& failure() const { return failure_; }

    // The local directory that holds everything, listings included.
    const std::filesystem::path& root() const { return root_; }
    // The directory the program runs in: the share, or the image's root.
    const std::filesystem::path& work() const { return work_; }
    // Where another host makes its files: the share's own folder on the
    // server, or (a FAT image having no server) the mounted image itself.
    const std::filesystem::path& server_side() const { return server_side_; }
    // The path from work() up to root(), DOS-style separators left to the caller.
    const std::string& up_to_root() const { return up_to_root_; }

private:
    void start_samba();
    void start_fat();
    bool wait_until(const std::string& what, pid_t process, const std::filesystem::path& log,
                    bool (*ready)(const RealMount&));
    void stop();

    std::filesystem::path root_;
    std::filesystem::path mount_point_;
    std::filesystem::path work_;
    std::filesystem::path server_side_;
    std::string up_to_root_;
    int port_ = 0;
    pid_t server_ = -1;  // smbd, leading a process group of its own
    pid_t client_ = -1;  // smbnetfs or fusefat, leading a process group of its own
    bool mounted_ = false;
    std::string unavailable_;
    std::string failure_;
};

}  // namespace nilfile::testing
