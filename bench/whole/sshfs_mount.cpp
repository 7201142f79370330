#include "sshfs_mount.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "share_fs/share_mount.hpp"

extern char** environ;

namespace nilfile::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Debian's sshd will not start without its privilege-separation directory,
// which the system's service makes at its start.
const fs::path privilege_directory = "/run/sshd";
// Used when it is there and executable; otherwise the configuration names sshd's built-in
// internal-sftp.
const fs::path debian_sftp_server = "/usr/lib/openssh/sftp-server";
constexpr int port_attempts = 3;

// A file that cannot be opened gives an empty text, so a failure message can be built whether or
// not the log was ever written.
std::string file_text(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    std::string said = text.str();
    while (!said.empty() && said.back() == '\n') said.pop_back();
    return said;
}

// The pointers lead into `words`, which must outlive the result and stay unchanged. The closing
// null pointer is what exec and posix_spawn look for as the end.
std::vector<char*> argv_of(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// The child's exit status once it has ended within the time given; -1 when
// it was killed or had to be.
int wait_for(pid_t child, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        // WNOHANG returns at once, so the loop can watch the deadline; the empty poll at its end
        // is a 10 ms sleep.
        const pid_t got = ::waitpid(child, &status, WNOHANG);
        if (got == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // No such child to wait for: asking again would not help.
        if (got < 0 && errno != EINTR) return -1;
        if (Clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            // The killed child is still reaped, so no zombie stays and its process id is not left
            // pending.
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        ::poll(nullptr, 0, 10);
    }
}

// Runs a program to its end in a session of its own (so that nothing it
// starts can ask for a password at this terminal), input from /dev/null,
// output to `log`. Its exit status, -1 when it could not run or overran.
int run_logged(const std::vector<std::string>& words, const fs::path& log, std::chrono::seconds timeout) {
    std::vector<char*> argv = argv_of(words);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Appending lets several runs share one log, as the two version queries in mount do.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // Must come after the open above: file actions run in order, and this copies the log's
    // descriptor to standard error.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = -1;
    // posix_spawn does not search PATH, so the first word must be a path to the program. It
    // returns an error number rather than setting errno, and `child` is only meaningful when that
    // is 0.
    const int spawned = ::posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    return wait_for(child, timeout);
}

// A port on 127.0.0.1 that nothing listens on just now.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("cannot open a socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    ::close(fd);
    if (!bound) throw std::runtime_error("cannot find a free port on 127.0.0.1");
    return ntohs(address.sin_port);
}

// A completed connect is proof enough that something listens; nothing is sent and the connection
// is closed at once.
bool accepts_connections(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Gives the first thing found missing, or an empty text when all is there. These are conditions of
// the machine, so the constructor keeps the answer apart from a failure.
std::string why_unavailable(const SshTools& tools) {
    if (::geteuid() != 0) return "not root, so no sshd of the benchmark's own can let root in";
    if (::access(tools.sshd.c_str(), X_OK) != 0)
        return "no " + tools.sshd.string() + " (Debian package openssh-server)";
    if (::access(tools.sshfs.c_str(), X_OK) != 0)
        return "no " + tools.sshfs.string() + " (Debian package sshfs)";
    if (::access(tools.ssh_keygen.c_str(), X_OK) != 0)
        return "no " + tools.ssh_keygen.string() + " (Debian package openssh-client)";
    if (::access(tools.fusermount.c_str(), X_OK) != 0)
        return "no " + tools.fusermount.string() + " (Debian package fuse3)";
    // Opened rather than just looked for, since the device node can exist and still refuse.
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::string("cannot open /dev/fuse: ") + std::strerror(errno);
    ::close(fd);
    return {};
}

// A mount (live or with its server gone) stands on the mount point.
bool mount_present(const fs::path& mount_point) {
    struct stat point {};
    struct stat above {};
    // ENOTCONN is what a FUSE mount answers once its server has died: the mount is still there and
    // has to be removed.
    if (::lstat(mount_point.c_str(), &point) != 0) return errno == ENOTCONN;
    // A mounted file system has a device number of its own, so one that differs from the parent
    // directory's shows a mount.
    return ::lstat(mount_point.parent_path().c_str(), &above) == 0 && point.st_dev != above.st_dev;
}

}  // namespace

// Standard exceptions are caught inside, so the constructor still completes and the destructor
// runs to clear away a half-made setup. Callers learn the outcome from the object's state, not
// from a throw.
SshfsMount::SshfsMount(const fs::path& parent, const SshTools& tools) : tools_(tools) {
    unavailable_ = why_unavailable(tools_);
    if (!unavailable_.empty()) return;
    try {
        // mkdtemp writes the chosen name over the X's, so it needs a string it may change.
        std::string pattern = (parent / "nilfile-sshfs-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a directory in " + pattern);
        // Set only once the directory exists: an empty root_ tells the destructor that there is
        // nothing to remove.
        root_ = pattern;
        backing_ = root_ / "back";
        mount_point_ = root_ / "mnt";
        fs::create_directory(backing_);
        fs::create_directory(mount_point_);
        // An existing directory belongs to the system and is left as it is. The flag makes the
        // destructor remove only one made here. Permissions are set explicitly because the umask
        // could have narrowed them.
        if (!fs::exists(privilege_directory)) {
            fs::create_directory(privilege_directory);
            fs::permissions(privilege_directory, fs::perms::owner_all | fs::perms::group_read |
                                                     fs::perms::group_exec | fs::perms::others_read |
                                                     fs::perms::others_exec);
            made_privilege_directory_ = true;
        }
        // Another program may take the free port first: then sshd cannot listen, and another is tried.
        for (int attempt = 1; attempt <= port_attempts && sshd_ < 0 && failure_.empty(); ++attempt) {
            const int port = free_port();
            if (!make_keys_and_config(port) || !start_sshd()) break;
            if (wait_for_sshd(port)) {
                mounted_ = mount(port);
            } else if (failure_.find("Address already in use") != std::string::npos &&
                       attempt < port_attempts) {
                failure_.clear();
            }
        }
    } catch (const std::exception& e) {
        failure_ = e.what();
    }
}

bool SshfsMount::make_keys_and_config(int port) {
    for (const char* key : {"host_key", "user_key"}) {
        // Keys survive from an earlier attempt; only the configuration is written anew, as it
        // holds the port.
        if (fs::exists(root_ / key)) continue;
        if (run_logged({tools_.ssh_keygen.string(), "-q", "-t", "ed25519", "-N", "", "-C", "nilfile-bench",
                        "-f", (root_ / key).string()},
                       root_ / "ssh-keygen.log", 30s) != 0) {
            failure_ = "ssh-keygen failed: " + file_text(root_ / "ssh-keygen.log");
            return false;
        }
    }
    std::ofstream config(root_ / "sshd_config", std::ios::trunc);
    // Only root, only with the benchmark's own key; no PAM. The key's file lies under the
    // scratch directory, which may sit in a directory anyone can write to (/tmp): sshd's
    // strict check of the path would refuse it.
    config << "ListenAddress 127.0.0.1\n"
           << "Port " << port << "\n"
           << "HostKey " << (root_ / "host_key").string() << "\n"
           << "PidFile " << (root_ / "sshd.pid").string() << "\n"
           << "AuthorizedKeysFile " << (root_ / "user_key.pub").string() << "\n"
           << "AllowUsers root\n"
           << "PermitRootLogin prohibit-password\n"
           << "AuthenticationMethods publickey\n"
           << "PubkeyAuthentication yes\n"
           << "PasswordAuthentication no\n"
           << "KbdInteractiveAuthentication no\n"
           << "UsePAM no\n"
           << "StrictModes no\n"
           << "Subsystem sftp "
           << (::access(debian_sftp_server.c_str(), X_OK) == 0 ? debian_sftp_server.string()
                                                               : "internal-sftp")
           << "\n";
    // Writes are buffered, so a full disk may show only at the flush. It also puts the file on
    // disk before sshd reads it.
    if (!config.flush()) {
        failure_ = "cannot write " + (root_ / "sshd_config").string();
        return false;
    }
    return true;
}

// sshd in the foreground, tied to this thread: should the benchmark die
// without stopping it, sshd is stopped as by a user.
bool SshfsMount::start_sshd() {
    // The words and their argv are built before the fork, because allocating memory in the child
    // is not async-signal-safe.
    const std::vector<std::string> words = {tools_.sshd.string(), "-D", "-e", "-f",
                                            (root_ / "sshd_config").string()};
    std::vector<char*> argv = argv_of(words);
    // Emptied at each start, so that the constructor's search for "Address already in use" sees
    // only the latest attempt. The close-on-exec flag does not pass to the copies dup2 makes, so
    // sshd keeps just its standard output and error.
    const int log = ::open((root_ / "sshd.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0) {
        failure_ = "cannot write " + (root_ / "sshd.log").string();
        return false;
    }
    // Taken before the fork for the child to compare with.
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here to exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the benchmark died before prctl took effect, the death signal would never come. A
        // changed parent id shows this, and the child leaves.
        if (::getppid() != parent) ::_exit(127);
        const int input = ::open("/dev/null", O_RDONLY);
        if (input < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(log, STDOUT_FILENO) < 0 ||
            ::dup2(log, STDERR_FILENO) < 0)
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(log);
    if (child < 0) {
        failure_ = "cannot start " + tools_.sshd.string();
        return false;
    }
    sshd_ = child;
    return true;
}

// Tries to connect about every 10 ms and, between tries, looks whether sshd has ended, so that a
// bad start is reported at once rather than after 10 s.
bool SshfsMount::wait_for_sshd(int port) {
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
        if (accepts_connections(port)) return true;
        int status = 0;
        if (::waitpid(sshd_, &status, WNOHANG) == sshd_) {
            // The child is reaped and its id may be given to another process, so it must not be
            // signalled later. The -1 also lets the constructor try another port.
            sshd_ = -1;
            const std::string how = WIFEXITED(status) ? "with status " + std::to_string(WEXITSTATUS(status))
                                                      : "by signal " + std::to_string(WTERMSIG(status));
            failure_ = "sshd ended at its start, " + how + ": " + file_text(root_ / "sshd.log");
            return false;
        }
        ::poll(nullptr, 0, 10);
    }
    // sshd_ stays set here: the process still runs, and stop_sshd has to end it.
    failure_ = "sshd did not listen on port " + std::to_string(port) +
               " within 10 s: " + file_text(root_ / "sshd.log");
    return false;
}

bool SshfsMount::mount(int port) {
    const fs::path log = root_ / "sshfs.log";
    // The host key is new in each setup, so ssh would ask whether to accept it, and in a session
    // without a terminal nobody could answer. Using /dev/null for known hosts keeps the throwaway
    // key out of root's own file.
    const int status = run_logged({tools_.sshfs.string(), "-p", std::to_string(port), "-o",
                                   "IdentityFile=" + (root_ / "user_key").string() +
                                       ",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null",
                                   "root@127.0.0.1:" + backing_.string(), mount_point_.string()},
                                  log, 30s);
    // sshfs goes to the background once it has mounted, so status 0 comes back while it keeps
    // serving. The mount point is looked at as well, so success does not rest on the status alone.
    if (status != 0 || !nilfile::testing::is_fuse_mount(mount_point_)) {
        failure_ = "sshfs did not mount (status " + std::to_string(status) + "): " + file_text(log);
        return false;
    }
    // The exit statuses are ignored: the versions are only for the report, and without them the
    // mount is just as usable.
    run_logged({tools_.sshfs.string(), "--version"}, root_ / "versions.log", 10s);
    run_logged({tools_.sshd.string(), "-V"}, root_ / "versions.log", 10s);
    std::istringstream said(file_text(root_ / "versions.log"));
    for (std::string line; std::getline(said, line);) {
        if (!line.starts_with("SSHFS version") && !line.starts_with("OpenSSH")) continue;
        if (!versions_.empty()) versions_ += ", ";
        // Keeps the part before the first comma, so "OpenSSH_x, OpenSSL y" gives "OpenSSH_x"; a
        // line without a comma is kept whole.
        versions_ += line.substr(0, line.find(','));
    }
    return true;
}

void SshfsMount::unmount() {
    // Decided by what is mounted, not by mounted_, so a mount left by a failed setup is removed
    // too, and a second call does nothing.
    if (mount_point_.empty() || !mount_present(mount_point_)) return;
    const fs::path log = root_ / "fusermount.log";
    run_logged({tools_.fusermount.string(), "-u", "-q", mount_point_.string()}, log, 30s);
    // Still in use by someone: detached now, gone when the last user lets go.
    if (mount_present(mount_point_))
        run_logged({tools_.fusermount.string(), "-u", "-z", "-q", mount_point_.string()}, log, 30s);
}

void SshfsMount::stop_sshd() {
    if (sshd_ < 0) return;
    ::kill(sshd_, SIGTERM);
    // Also reaps the child; after this its id must not be used again, hence the -1.
    wait_for(sshd_, 5s);  // and killed when it does not end by then
    sshd_ = -1;
}

SshfsMount::~SshfsMount() {
    // The mount goes while sshd still answers, so that sshfs can finish its open work instead of
    // losing its connection.
    unmount();
    mounted_ = false;
    stop_sshd();
    std::error_code ignored;
    // fs::remove takes only an empty directory, so it fails quietly if something else has put
    // files there.
    if (made_privilege_directory_) fs::remove(privilege_directory, ignored);
    if (root_.empty()) return;
    // Never through a mount that could not be removed: then only what is local goes.
    if (mount_present(mount_point_)) {
        // The backing directory is reached by its local path, so emptying it does not touch the
        // stuck mount. The root directory, with its keys and logs, stays behind in this case.
        fs::remove_all(backing_, ignored);
    } else {
        fs::remove_all(root_, ignored);
    }
}

}  // namespace nilfile::bench
