#include "share_fs/share_mount.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace nilfile::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr long fuse_super_magic = 0x65735546;
// The server's exit status when the kernel refused the mount.
constexpr int server_not_mounted = 3;

fs::path find_fusermount() {
    const char* path = std::getenv("PATH");
    std::istringstream directories(std::string(path != nullptr ? path : "") + ":/usr/bin:/bin");
    for (std::string directory; std::getline(directories, directory, ':');) {
        if (directory.empty()) continue;
        fs::path candidate = fs::path(directory) / "fusermount3";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Why this process cannot mount a FUSE file system; empty when it can.
std::string why_no_fuse(const fs::path& fusermount) {
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::string("cannot open /dev/fuse: ") + std::strerror(errno);
    ::close(fd);
    if (fusermount.empty()) return "no fusermount3 (Debian package fuse3)";
    struct stat status {};
    if (::geteuid() != 0 && (::stat(fusermount.c_str(), &status) != 0 || (status.st_mode & S_ISUID) == 0))
        return "not root, and fusermount3 is not set-user-ID";
    return {};
}

// Starts the server with standard output and error on the descriptors
// given. It is tied to this thread: should the test or benchmark die without
// stopping it (a timeout's SIGKILL), the server is stopped as by a user and
// takes its mount with it.
pid_t spawn_server(const std::vector<std::string>& words, int output, int errors) {
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child != 0) return child;
    // Only async-signal-safe calls from here to exec.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);  // the parent has gone already
    const int input = ::open("/dev/null", O_RDONLY);
    if (input < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 ||
        ::dup2(errors, STDERR_FILENO) < 0)
        ::_exit(127);
    if (input > STDERR_FILENO) ::close(input);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// The exit status of a program run to its end with no input or output, -1
// when it could not run or was killed.
int run_quietly(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The child's status once it has ended within the time given (-2 when it has not).
int wait_ended(pid_t child, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(child, &status, WNOHANG);
        if (got == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (got < 0 && errno != EINTR) return -1;
        if (Clock::now() >= deadline) return -2;
        ::poll(nullptr, 0, 5);
    }
}

// A mount (live or with its server gone) stands on the mount point.
bool mount_present(const fs::path& mount_point, const fs::path& parent) {
    struct stat point {};
    struct stat above {};
    if (::lstat(mount_point.c_str(), &point) != 0) return errno == ENOTCONN;  // its server has gone
    return ::lstat(parent.c_str(), &above) == 0 && point.st_dev != above.st_dev;
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The server's command line for the options, without its operands.
std::vector<std::string> server_words(const ShareOptions& options, const fs::path& server) {
    std::vector<std::string> words = {server.string(), "--delay-ms", std::to_string(options.delay_ms)};
    const auto each = [&words](const char* option, const std::vector<std::string>& names) {
        for (const std::string& name : names) words.insert(words.end(), {option, name});
    };
    each("--eintr", options.eintr);
    each("--hang", options.hang);
    each("--eio-statfs", options.eio_statfs);
    each("--hang-statfs", options.hang_statfs);
    each("--eio-read", options.eio_read);
    each("--hang-read", options.hang_read);
    each("--eacces-create", options.eacces_create);
    each("--eio-flush", options.eio_flush);
    each("--hang-write", options.hang_write);
    if (options.eintr_getattr_every != 0)
        words.insert(words.end(), {"--eintr-getattr-every", std::to_string(options.eintr_getattr_every)});
    for (const auto& [set, option] :
         {std::pair{options.eio_readdir, "--eio-readdir"}, std::pair{options.eperm_mknod, "--eperm-mknod"},
          std::pair{options.allow_other, "--allow-other"}})
        if (set) words.emplace_back(option);
    return words;
}

}  // namespace

bool is_fuse_mount(const fs::path& path) {
    struct statfs status {};
    return ::statfs(path.c_str(), &status) == 0 && status.f_type == fuse_super_magic;
}

ShareMount::ShareMount(const ShareOptions& options, const fs::path& parent, const fs::path& server) {
    std::string pattern =
        ((parent.empty() ? fs::temp_directory_path() : parent) / "nilfile-share-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a directory in " + pattern);
    root_ = pattern;
    backing_ = root_ / "back";
    mount_point_ = root_ / "mnt";
    fs::create_directory(backing_);
    fs::create_directory(mount_point_);
    start(options, server);
}

void ShareMount::start(const ShareOptions& options, const fs::path& server) {
    unavailable_ = server.empty() ? "the share server was not built (Debian package libfuse3-dev)"
                                  : why_no_fuse(find_fusermount());
    if (!unavailable_.empty()) return;
    std::vector<std::string> words = server_words(options, server);
    words.insert(words.end(), {backing_.string(), mount_point_.string()});

    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const int log = ::open((root_ / "server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    server_ = log < 0 ? -1 : spawn_server(words, report[1], log);
    ::close(report[1]);
    if (log >= 0) ::close(log);
    report_ = report[0];
    if (server_ < 0) {
        failure_ = "cannot start " + server.string();
        return;
    }
    mounted_ = wait_for_mount();
}

bool ShareMount::wait_for_mount() {
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
        if (is_fuse_mount(mount_point_)) return true;
        const int status = wait_ended(server_, 0ms);
        if (status != -2) {
            server_ = -1;
            const std::string said = file_text(root_ / "server.log");
            if (status == server_not_mounted) {
                unavailable_ = "the kernel refused the mount: " + said;
            } else {
                failure_ = "the share server ended with status " + std::to_string(status) + ": " + said;
            }
            return false;
        }
        ::poll(nullptr, 0, 5);
    }
    failure_ = "the share was not mounted within 10 s: " + file_text(root_ / "server.log");
    return false;
}

bool ShareMount::wait_for_report(std::string_view line, std::chrono::milliseconds timeout) {
    std::string wanted(1, '\n');
    wanted.append(line).append(1, '\n');
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (reported_.find(wanted) != std::string::npos) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (report_ < 0 || left.count() <= 0) return false;
        pollfd in{report_, POLLIN, 0};
        if (::poll(&in, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[512];
        const ssize_t got = ::read(report_, buffer, sizeof buffer);
        if (got > 0) {
            reported_.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            ::close(report_);  // the server has gone
            report_ = -1;
        }
    }
}

int ShareMount::stop() {
    if (server_ < 0) return -1;
    ::kill(server_, SIGTERM);
    const int status = wait_ended(server_, 5s);
    if (status == -2) return -1;
    server_ = -1;
    mounted_ = false;
    return status;
}

void ShareMount::unmount() {
    const fs::path fusermount = find_fusermount();
    if (!fusermount.empty() && mount_present(mount_point_, root_)) {
        run_quietly({fusermount.string(), "-u", "-q", mount_point_.string()});
        // Still in use by someone: detached now, gone when the last user lets go.
        if (mount_present(mount_point_, root_))
            run_quietly({fusermount.string(), "-u", "-z", "-q", mount_point_.string()});
    }
    if (server_ > 0) {
        // Unmounted, the server ends by itself; otherwise it is asked to, then made to.
        if (wait_ended(server_, 2s) == -2) {
            ::kill(server_, SIGTERM);
            if (wait_ended(server_, 2s) == -2) {
                ::kill(server_, SIGKILL);
                wait_ended(server_, 10s);
            }
        }
        server_ = -1;
    }
    // A server that was killed leaves its mount dead; lazily unmounted, it goes.
    if (!fusermount.empty() && mount_present(mount_point_, root_))
        run_quietly({fusermount.string(), "-u", "-z", "-q", mount_point_.string()});
    mounted_ = false;
}

ShareMount::~ShareMount() {
    unmount();
    if (report_ >= 0) ::close(report_);
    std::error_code ignored;
    // Never through a mount that could not be removed: then only what is local goes.
    if (mount_present(mount_point_, root_)) {
        fs::remove_all(backing_, ignored);
    } else {
        fs::remove_all(root_, ignored);
    }
}

}  // namespace nilfile::testing
