#pragma once
// sshfs over loopback for the sshfs case: an sshd of the benchmark's own on
// 127.0.0.1 (a free port, its own host key, a configuration of its own that
// lets root in with one key of its own and nothing else), and the backing
// directory mounted through it with sshfs as a new user would mount it: its
// default options, plus that key and no check of the host key. The
// constructor waits until the mount is in place; the destructor unmounts it,
// stops sshd and removes everything it made, and so does a failure half-way.
//
// Where it cannot run here (not root, no sshd, sshfs or ssh-keygen, no FUSE),
// nothing is started and unavailable() tells why; a failure of what could
// run is a failure().

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace nilfile::bench {

struct SshTools {
    std::filesystem::path sshd;
    std::filesystem::path sshfs;
    std::filesystem::path ssh_keygen;
    std::filesystem::path fusermount;
};

class SshfsMount {
public:
    SshfsMount(const std::filesystem::path& parent, const SshTools& tools);
    ~SshfsMount();
    SshfsMount(const SshfsMount&) = delete;
    SshfsMount& operator=(const SshfsMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& unavailable() const { return unavailable_; }
    const std::string& failure() const { return failure_; }

    const std::filesystem::path& backing() const { return backing_; }
    const std::filesystem::path& mount_point() const { return mount_point_; }
    // "SSHFS version 3.7.3, OpenSSH_9.2p1 Debian-2+deb12u10"
    const std::string& versions() const { return versions_; }

private:
    bool make_keys_and_config(int port);
    bool start_sshd();
    bool wait_for_sshd(int port);
    bool mount(int port);
    void unmount();
    void stop_sshd();

    SshTools tools_;
    std::filesystem::path root_;
    std::filesystem::path backing_;
    std::filesystem::path mount_point_;
    pid_t sshd_ = -1;
    bool made_privilege_directory_ = false;
    bool mounted_ = false;
    std::string unavailable_;
    std::string failure_;
    std::string versions_;
};

}  // namespace nilfile::bench
