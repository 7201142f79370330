#pragma once
// A scratch directory for the DOS file system tests (the tests' own
// temporary directory), made and inspected with plain POSIX calls behind the
// layer's back, and watched for what opens its files; and a child process
// for what a test must not do to itself (become another user, filter its
// system calls).

#include <grp.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace nilfile::host::testing_support {

class TempDir {
public:
    const std::string& path() const { return path_; }
    std::string at(const std::string& relative) const { return path_ + "/" + relative; }

    void write(const std::string& relative, const std::string& content) const {
        std::ofstream(at(relative), std::ios::binary) << content;
    }
    std::string read(const std::string& relative) const {
        std::ifstream in(at(relative), std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }
    void make_dir(const std::string& relative) const { ::mkdir(at(relative).c_str(), 0777); }
    void make_link(const std::string& target, const std::string& relative) const {
        [[maybe_unused]] const int rc = ::symlink(target.c_str(), at(relative).c_str());
    }
    void make_fifo(const std::string& relative) const { ::mkfifo(at(relative).c_str(), 0666); }
    bool exists(const std::string& relative) const {
        struct stat st;
        return ::lstat(at(relative).c_str(), &st) == 0;
    }
    std::vector<std::string> entries(const std::string& relative = ".") const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(at(relative)))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    nilfile::testing::TempDir made_{"nilfile-dosfs"};
    std::string path_ = made_.path().string();
};

// Whether anything opened the file at `path` while `work` ran: change
// notification reports every open of it.
inline bool opened_meanwhile(const std::string& path, const std::function<void()>& work) {
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, path.c_str(), IN_OPEN) < 0) {
        ADD_FAILURE() << "cannot watch " << path;
    }
    work();
    alignas(struct inotify_event) char events[4096];
    const ssize_t got = ::read(watch, events, sizeof events);
    ::close(watch);
    return got > 0;
}

// Runs `body` in a child process once `become` has made it what the test
// needs (another user, a filter of system calls); what `body` returns comes
// back. Nothing when `become` failed or the child did not end by itself.
inline std::optional<std::string> in_child(const std::function<bool()>& become,
                                           const std::function<std::string()>& body) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        if (!become()) ::_exit(77);
        const std::string out = body();
        [[maybe_unused]] const ssize_t written = ::write(pipe_fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string out;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// The same as the user nobody, so that permissions and ownership count
// (root passes them all).
inline std::optional<std::string> as_nobody(const std::function<std::string()>& body) {
    return in_child(
        [] { return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0; }, body);
}

}  // namespace nilfile::host::testing_support
