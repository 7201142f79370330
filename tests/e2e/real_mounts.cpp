#include "e2e/real_mounts.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "share_fs/share_mount.hpp"

namespace nilfile::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A program on PATH or in the system's own directories (smbd is in /usr/sbin); empty when none.
fs::path find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream directories(std::string(path != nullptr ? path : "") +
                                   ":/usr/sbin:/usr/bin:/sbin:/bin");
    for (std::string directory; std::getline(directories, directory, ':');) {
        if (directory.empty()) continue;
        fs::path candidate = fs::path(directory) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Why a program of a Debian package cannot be had here; empty when it can.
std::string missing(const std::vector<std::pair<const char*, const char*>>& programs) {
    for (const auto& [program, package] : programs)
        if (find_program(program).empty())
            return std::string("no ") + program + " (Debian package " + package + ")";
    return {};
}

std::string why_no_fuse() {
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::string("cannot open /dev/fuse: ") + std::strerror(errno);
    ::close(fd);
    return {};
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A TCP port on 127.0.0.1 that nothing listens on just now.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    if (fd >= 0) ::close(fd);
    if (!bound) throw std::runtime_error("no free port on 127.0.0.1");
    return ntohs(address.sin_port);
}

bool accepts_connections(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected =
        fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return connected;
}

// Starts a program as the leader of a process group of its own, so that
// everything it starts in turn can be stopped with it, with no input and its
// output in `log`. It is tied to this thread: should the test die without
// stopping it, it is stopped as by a user.
pid_t spawn(const std::vector<std::string>& words, const std::vector<std::string>& environment,
            const fs::path& log) {
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (const std::string& setting : environment) envp.push_back(const_cast<char*>(setting.c_str()));
    envp.push_back(nullptr);
    const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output < 0) return -1;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child != 0) {
        ::close(output);
        return child;
    }
    // Only async-signal-safe calls from here to exec.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    const int input = ::open("/dev/null", O_RDONLY);
    if (input < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 ||
        ::dup2(output, STDERR_FILENO) < 0)
        ::_exit(127);
    ::close_range(STDERR_FILENO + 1, ~0U, 0);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

// True once the child has ended (it is left to be reaped), within the time given.
bool ended_within(pid_t child, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return errno != EINTR;
        if (info.si_pid == child) return true;
        if (Clock::now() >= deadline) return false;
        ::poll(nullptr, 0, 5);
    }
}

// The exit status of a child that has ended, or -1 when a signal ended it.
int reap(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ends a process group started here: its leader is given `grace` to end on
// its own, then the group is asked to end, then made to, whatever it left
// behind included. The leader is reaped last, so that the group's number
// cannot have gone to anyone else meanwhile.
void end_group(pid_t leader, std::chrono::milliseconds grace) {
    if (!ended_within(leader, grace)) {
        ::kill(-leader, SIGTERM);
        if (!ended_within(leader, 5s)) ::kill(-leader, SIGKILL);
    }
    ::kill(-leader, SIGKILL);
    reap(leader);
}

// The program's status once it has run to its end, its output in `log`.
int run_to_end(const std::vector<std::string>& words, const fs::path& log) {
    const pid_t child = spawn(words, {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}, log);
    return child < 0 ? -1 : reap(child);
}

bool mount_present(const fs::path& mount_point) {
    struct stat point {};
    struct stat above {};
    if (::lstat(mount_point.c_str(), &point) != 0) return errno == ENOTCONN;  // its driver has gone
    return ::lstat(mount_point.parent_path().c_str(), &above) == 0 && point.st_dev != above.st_dev;
}

// Unmounts a FUSE mount (as root: nothing is mounted otherwise), detached
// when still in use, gone when its last user lets go.
void unmount(const fs::path& mount_point) {
    if (mount_present(mount_point) && ::umount2(mount_point.c_str(), 0) != 0)
        ::umount2(mount_point.c_str(), MNT_DETACH);
}

// Where the server keeps its state, each under the key of its configuration.
constexpr std::pair<const char*, const char*> samba_directories[] = {
    {"private dir", "private"},   {"lock directory", "lock"}, {"state directory", "state"},
    {"cache directory", "cache"}, {"pid directory", "pid"},   {"ncalrpc dir", "ncalrpc"}};

// The server's configuration: the share `share`, open to guests (who work as
// the user nobody), looked up without regard to case as Windows clients
// expect, on 127.0.0.1 only; every file it keeps in `root`.
std::string samba_configuration(const fs::path& root, int port) {
    std::ostringstream conf;
    conf << "[global]\n"
         << "  interfaces = 127.0.0.1\n  bind interfaces only = yes\n"
         << "  smb ports = " << port << "\n"
         << "  disable netbios = yes\n  server role = standalone server\n"
         << "  server min protocol = SMB2\n"
         << "  map to guest = Bad User\n  guest account = nobody\n"
         << "  load printers = no\n  printing = bsd\n  printcap name = /dev/null\n  disable spoolss = yes\n";
    for (const auto& [key, directory] : samba_directories)
        conf << "  " << key << " = " << (root / "samba" / directory).string() << "\n";
    conf << "  passdb backend = tdbsam:" << (root / "samba" / "private" / "passdb.tdb").string() << "\n"
         << "  log file = " << (root / "smbd.log").string() << "\n"
         << "[share]\n"
         << "  path = " << (root / "share").string() << "\n"
         << "  read only = no\n  guest ok = yes\n  guest only = yes\n"
         << "  case sensitive = no\n  preserve case = yes\n";
    return conf.str();
}

}  // namespace

RealMount::RealMount(RealFs kind) {
    unavailable_ = why_no_fuse();
    if (unavailable_.empty()) {
        unavailable_ = kind == RealFs::samba ? missing({{"smbd", "samba"}, {"smbnetfs", "smbnetfs"}})
                                             : missing({{"mkfs.fat", "dosfstools"}, {"fusefat", "fusefat"}});
    }
    if (unavailable_.empty() && ::geteuid() != 0)
        unavailable_ = kind == RealFs::samba ? "not root, and smbd serves a share only when run as root"
                                             : "not root, and the image is mounted as root only";
    if (!unavailable_.empty()) return;
    std::string pattern = (fs::temp_directory_path() / "nilfile-realfs-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a directory " + pattern);
    root_ = pattern;
    mount_point_ = root_ / "mnt";
    fs::create_directory(mount_point_);
    if (kind == RealFs::samba) {
        start_samba();
    } else {
        start_fat();
    }
}

void RealMount::start_samba() {
    // The server works as nobody for its guests, who must reach the share.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    server_side_ = root_ / "share";
    fs::create_directory(server_side_);
    fs::permissions(server_side_, fs::perms::all);
    for (const auto& entry : samba_directories) fs::create_directories(root_ / "samba" / entry.second);
    fs::create_directory(root_ / "home");
    port_ = free_port();
    write_file(root_ / "smb.conf", samba_configuration(root_, port_));
    const std::vector<std::string> environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                                  "HOME=" + (root_ / "home").string(), "LANG=C.UTF-8"};
    server_ = spawn({find_program("smbd").string(), "--foreground", "--no-process-group", "-s",
                     (root_ / "smb.conf").string()},
                    environment, root_ / "smbd.out");
    if (!wait_until("smbd listening on 127.0.0.1:" + std::to_string(port_), server_, root_ / "smbd.out",
                    [](const RealMount& m) { return accepts_connections(m.port_); }))
        return;
    // The client reaches the server's own port when the host is named with it.
    work_ = mount_point_ / ("127.0.0.1:" + std::to_string(port_)) / "share";
    up_to_root_ = "../../..";
    write_file(root_ / "home" / "smbnetfs.conf", "# every setting on the command line\n");
    client_ = spawn({find_program("smbnetfs").string(), mount_point_.string(), "-f", "-o",
                     "config=" + (root_ / "home" / "smbnetfs.conf").string() +
                         ",smb_query_browsers=false,log_file=" + (root_ / "smbnetfs.log").string()},
                    environment, root_ / "smbnetfs.out");
    mounted_ = wait_until("the share mounted through smbnetfs", client_, root_ / "smbnetfs.out",
                          [](const RealMount& m) {
                              struct stat status {};
                              return is_fuse_mount(m.mount_point_) && ::stat(m.work_.c_str(), &status) == 0 &&
                                     S_ISDIR(status.st_mode);
                          });
}

void RealMount::start_fat() {
    const fs::path image = root_ / "fat.img";
    if (run_to_end({find_program("mkfs.fat").string(), "-C", image.string(), "8192"}, root_ / "mkfs.out") !=
        0) {
        failure_ = "mkfs.fat failed: " + file_text(root_ / "mkfs.out");
        return;
    }
    work_ = mount_point_;
    server_side_ = mount_point_;
    up_to_root_ = "..";
    client_ =
        spawn({find_program("fusefat").string(), "-f", "-o", "rw+", image.string(), mount_point_.string()},
              {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}, root_ / "fusefat.out");
    mounted_ = wait_until("the image mounted through fusefat", client_, root_ / "fusefat.out",
                          [](const RealMount& m) { return is_fuse_mount(m.mount_point_); });
}

bool RealMount::wait_until(const std::string& what, pid_t process, const fs::path& log,
                           bool (*ready)(const RealMount&)) {
    if (process < 0) {
        failure_ = "cannot start the program for " + what;
        return false;
    }
    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline) {
        if (ready(*this)) return true;
        if (ended_within(process, 0ms)) {
            failure_ = "no " + what + ": the program ended, saying: " + file_text(log);
            return false;
        }
        ::poll(nullptr, 0, 20);
    }
    failure_ = "no " + what + " within 20 s; the program said: " + file_text(log);
    return false;
}

void RealMount::stop() {
    if (!mount_point_.empty()) unmount(mount_point_);
    // Unmounted, the client ends by itself.
    if (client_ > 0) end_group(client_, 5s);
    if (server_ > 0) end_group(server_, 0ms);
    client_ = server_ = -1;
    // A driver that was killed leaves its mount dead; detached, it goes.
    if (!mount_point_.empty() && mount_present(mount_point_)) unmount(mount_point_);
    mounted_ = false;
}

RealMount::~RealMount() {
    stop();
    if (root_.empty()) return;
    std::error_code ignored;
    // Never through a mount that could not be removed.
    if (!mount_present(mount_point_)) fs::remove_all(root_, ignored);
}

}  // namespace nilfile::testing
