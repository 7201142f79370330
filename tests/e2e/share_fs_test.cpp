// The network share the end-to-end tests and the benchmark run on, tested
// on its own: calls pass through to the backing directory both ways, nothing
// made behind the mount is hidden by a cache or reported by inotify, special
// files show as what they are, the faults strike as asked, and stopping the
// server leaves no mount behind.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/share_test.hpp"

namespace nilfile::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string contents_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The errno of open() on the path, 0 when it opened.
int open_error(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

class Share : public ShareTest {};

TEST_F(Share, IsAFuseMountOfTheBackingDirectory) {
    if (!mounted()) return;
    EXPECT_TRUE(is_fuse_mount(share().mount_point()));
    EXPECT_FALSE(is_fuse_mount(share().backing()));
}

TEST_F(Share, CallsThroughTheMountReachTheBackingDirectory) {
    if (!mounted()) return;
    const fs::path mnt = share().mount_point();
    const fs::path back = share().backing();
    write_text(mnt / "A.TXT", "written through the mount");
    EXPECT_EQ(contents_of(back / "A.TXT"), "written through the mount");
    fs::create_directory(mnt / "SUB");
    fs::rename(mnt / "A.TXT", mnt / "SUB" / "B.TXT");
    EXPECT_EQ(names_in(back / "SUB"), std::set<std::string>{"B.TXT"});
    fs::resize_file(mnt / "SUB" / "B.TXT", 7);
    EXPECT_EQ(contents_of(back / "SUB" / "B.TXT"), "written");
    fs::permissions(mnt / "SUB" / "B.TXT", fs::perms::owner_read);
    EXPECT_EQ(fs::status(back / "SUB" / "B.TXT").permissions(), fs::perms::owner_read);
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (mnt / "SUB" / "B.TXT").c_str(), times, 0), 0);
    struct stat status {};
    ASSERT_EQ(::stat((back / "SUB" / "B.TXT").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtime, 1000000000);
    fs::create_hard_link(mnt / "SUB" / "B.TXT", mnt / "C.TXT");
    EXPECT_EQ(fs::hard_link_count(back / "C.TXT"), 2u);
    // What is in a directory moved through the mount is found where it went,
    // and an open file whose name is gone is still read.
    const int open_file = ::open((mnt / "SUB" / "B.TXT").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(open_file, 0);
    fs::rename(mnt / "SUB", mnt / "MOVED");
    EXPECT_EQ(fs::file_size(mnt / "MOVED" / "B.TXT"), 7u);
    fs::remove(mnt / "MOVED" / "B.TXT");
    fs::remove(mnt / "MOVED");
    char text[16] = {};
    EXPECT_EQ(::pread(open_file, text, sizeof text, 0), 7);
    EXPECT_STREQ(text, "written");
    ::close(open_file);
    fs::remove(mnt / "C.TXT");
    EXPECT_TRUE(fs::is_empty(back));
    // An exclusive create through the mount never replaces what is there.
    write_text(back / "KEEP.TXT", "kept");
    EXPECT_LT(::open((mnt / "KEEP.TXT").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666), 0);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(::mknod((mnt / "KEEP.TXT").c_str(), S_IFREG | 0666, 0), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(::mknod((mnt / "NEW.TXT").c_str(), S_IFREG | 0666, 0), 0);
    EXPECT_TRUE(fs::is_regular_file(back / "NEW.TXT"));
    EXPECT_EQ(contents_of(back / "KEEP.TXT"), "kept");
}

// A share holds more files than its server may have open: a file the
// kernel knows costs the server no descriptor.
TEST_F(Share, MoreFilesAreKnownThanTheServerMayHaveOpen) {
    if (!mounted()) return;
    constexpr rlim_t most_open = 64;
    const rlimit limit{most_open, most_open};
    ASSERT_EQ(::prlimit(share().server(), RLIMIT_NOFILE, &limit, nullptr), 0);
    std::vector<int> held;
    for (rlim_t i = 0; i < 4 * most_open; ++i) {
        const std::string name = "F" + std::to_string(i);
        write_text(share().backing() / name, name);
        // Kept open: the kernel knows every one of them at once.
        const int fd = ::open((share().mount_point() / name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << name << ": " << std::strerror(errno);
        held.push_back(fd);
        if (held.size() > most_open / 2) {
            ::close(held.front());
            held.erase(held.begin());
        }
    }
    for (int fd : held) ::close(fd);
    for (rlim_t i = 0; i < 4 * most_open; ++i)
        EXPECT_EQ(contents_of(share().mount_point() / ("F" + std::to_string(i))), "F" + std::to_string(i));
}

// A share with another host writing to it: the kernel keeps nothing the
// other host's changes could hide behind.
TEST_F(Share, WhatIsMadeBehindTheMountIsSeenThroughItAtOnce) {
    if (!mounted()) return;
    const fs::path mnt = share().mount_point();
    const fs::path back = share().backing();
    for (const char* name : {"LATER.TXT", "later.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(open_error(mnt / name), ENOENT) << "the first look finds nothing";
        write_text(back / name, "from another host");
        EXPECT_EQ(contents_of(mnt / name), "from another host") << "the missing name was not remembered";
        EXPECT_EQ(names_in(mnt).count(name), 1u) << "the directory read shows it";
        write_text(back / name, "changed");
        EXPECT_EQ(contents_of(mnt / name), "changed") << "the old contents were not kept";
        fs::remove(back / name);
        EXPECT_EQ(open_error(mnt / name), ENOENT) << "the removed name was not remembered";
    }
}

TEST_F(Share, ChangesBehindTheMountAreNotReportedByInotify) {
    if (!mounted()) return;
    const int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(notify, 0);
    ASSERT_GE(::inotify_add_watch(notify, share().mount_point().c_str(), IN_CREATE | IN_DELETE), 0);
    auto events_within = [&](std::chrono::milliseconds how_long) {
        pollfd in{notify, POLLIN, 0};
        return ::poll(&in, 1, static_cast<int>(how_long.count())) > 0;
    };
    write_text(share().backing() / "BEHIND.TXT", "");
    EXPECT_FALSE(events_within(200ms)) << "a change behind the mount was reported";
    write_text(share().mount_point() / "THROUGH.TXT", "");
    EXPECT_TRUE(events_within(5s)) << "a change through the mount was not reported";
    ::close(notify);
}

TEST_F(Share, SpecialFilesShowAsWhatTheyAre) {
    if (!mounted()) return;
    const fs::path mnt = share().mount_point();
    const fs::path back = share().backing();
    ASSERT_EQ(::mkfifo((back / "FIFO").c_str(), 0666), 0);
    fs::create_symlink("TARGET.TXT", back / "LINK");
    fs::create_symlink("NOWHERE.TXT", back / "DANGLING");
    write_text(back / "TARGET.TXT", "target");
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(mnt / "FIFO")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(mnt / "LINK")));
    EXPECT_EQ(fs::read_symlink(mnt / "LINK"), "TARGET.TXT");
    EXPECT_EQ(contents_of(mnt / "LINK"), "target");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(mnt / "DANGLING")));
    EXPECT_EQ(open_error(mnt / "DANGLING"), ENOENT);
    // Made through the mount, they are made as such behind it.
    ASSERT_EQ(::mkfifo((mnt / "MADE.FIF").c_str(), 0666), 0);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(back / "MADE.FIF")));
    if (::geteuid() == 0) {
        ASSERT_EQ(::mknod((back / "NULL.DEV").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
        struct stat status {};
        ASSERT_EQ(::lstat((mnt / "NULL.DEV").c_str(), &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode));
        EXPECT_EQ(status.st_rdev, ::makedev(1, 3));
    }
}

TEST_F(Share, AnEintrNameAnswersEintrForEveryCallAndOnlyItDoes) {
    if (!mounted({.eintr = {"SPIN.TXT"}})) return;
    const fs::path mnt = share().mount_point();
    write_text(share().backing() / "SPIN.TXT", "");
    write_text(share().backing() / "OTHER.TXT", "");
    for (int attempt = 0; attempt < 3; ++attempt) EXPECT_EQ(open_error(mnt / "SPIN.TXT"), EINTR) << attempt;
    EXPECT_TRUE(share().wait_for_report("eintr SPIN.TXT", 5s));
    EXPECT_EQ(open_error(mnt / "OTHER.TXT"), 0);
    EXPECT_EQ(open_error(mnt / "spin.txt"), ENOENT) << "the fault is for the name as the directory spells it";
}

void on_signal(int /*signal*/) {}

// The errno of a read of the file at `path` (opened without trouble), 0 when it read.
int read_error(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char byte = 0;
    const int error = ::read(fd, &byte, 1) < 0 ? errno : 0;
    ::close(fd);
    return error;
}

// The errno of a statfs of the path, 0 when it answered.
int statfs_error(const fs::path& path) {
    struct statfs status {};
    return ::statfs(path.c_str(), &status) != 0 ? errno : 0;
}

// A call that the server holds: which fault, what it reports, and the call
// (its errno, 0 when it answered), on a share that holds HANG.TXT (not empty)
// and the directory WORK.
struct HeldCall {
    const char* what;
    ShareOptions options;
    const char* report;
    std::function<int(const fs::path& mount_point)> call;
};

void PrintTo(const HeldCall& held, std::ostream* out) { *out << held.what; }

class ShareHolds : public ShareTest, public ::testing::WithParamInterface<HeldCall> {};

// The call waits until its caller gets a signal, then answers EINTR; until
// the server stops, when it answers an error.
TEST_P(ShareHolds, TheCallUntilItsCallerIsInterrupted) {
    const HeldCall& held = GetParam();
    if (!mounted(held.options)) return;
    write_text(share().backing() / "HANG.TXT", "held");
    fs::create_directory(share().backing() / "WORK");
    struct sigaction action {};
    struct sigaction before {};
    action.sa_handler = on_signal;  // no SA_RESTART: the call comes back with what it got
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &before), 0);
    const fs::path mnt = share().mount_point();
    std::promise<pthread_t> started;
    auto caller = std::async(std::launch::async, [&] {
        started.set_value(::pthread_self());
        return held.call(mnt);
    });
    std::future<int> second;
    // Whatever fails, the server stops before the calls are waited for.
    const std::unique_ptr<ShareMount, void (*)(ShareMount*)> stops(&share(),
                                                                   [](ShareMount* s) { s->stop(); });
    const pthread_t thread = started.get_future().get();
    ASSERT_TRUE(share().wait_for_report(held.report, 5s));
    EXPECT_EQ(caller.wait_for(200ms), std::future_status::timeout) << "the call answered";
    ::pthread_kill(thread, SIGUSR1);
    ASSERT_EQ(caller.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(caller.get(), EINTR);

    second = std::async(std::launch::async, [&] { return held.call(mnt); });
    EXPECT_EQ(second.wait_for(200ms), std::future_status::timeout);
    EXPECT_EQ(share().stop(), 0);
    ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
    EXPECT_NE(second.get(), 0);
    ::sigaction(SIGUSR1, &before, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ShareHolds,
    ::testing::Values(HeldCall{"ALookup",
                               {.hang = {"HANG.TXT"}},
                               "hang HANG.TXT",
                               [](const fs::path& mnt) { return open_error(mnt / "HANG.TXT"); }},
                      HeldCall{"AStatfs",
                               {.hang_statfs = {"WORK"}},
                               "hang-statfs WORK",
                               [](const fs::path& mnt) { return statfs_error(mnt / "WORK"); }},
                      HeldCall{"ARead",
                               {.hang_read = {"HANG.TXT"}},
                               "hang-read HANG.TXT",
                               [](const fs::path& mnt) { return read_error(mnt / "HANG.TXT"); }}),
    [](const auto& info) { return std::string(info.param.what); });

// A call that fails with EIO, and calls beside it that do not, on a share
// that holds THERE.TXT, OTHER.TXT and the directories WORK and OTHER.
struct FailingCall {
    const char* what;
    ShareOptions options;
    const char* report;
    std::function<int(const fs::path& mount_point)> fails;
    std::function<void(const fs::path& mount_point)> the_rest_works;
};

void PrintTo(const FailingCall& failing, std::ostream* out) { *out << failing.what; }

class ShareFails : public ShareTest, public ::testing::WithParamInterface<FailingCall> {};

TEST_P(ShareFails, WithEioAndNothingElseDoes) {
    const FailingCall& failing = GetParam();
    if (!mounted(failing.options)) return;
    write_text(share().backing() / "THERE.TXT", "there");
    write_text(share().backing() / "OTHER.TXT", "other");
    fs::create_directory(share().backing() / "WORK");
    fs::create_directory(share().backing() / "OTHER");
    const fs::path mnt = share().mount_point();
    EXPECT_EQ(failing.fails(mnt), EIO);
    EXPECT_EQ(failing.fails(mnt), EIO) << "every time";
    if (*failing.report != '\0') {
        EXPECT_TRUE(share().wait_for_report(failing.report, 5s));
    }
    failing.the_rest_works(mnt);
}

int directory_read_error(const fs::path& path) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return -1;
    errno = 0;
    const int error = ::readdir(dir) == nullptr ? errno : 0;
    ::closedir(dir);
    return error;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ShareFails,
    ::testing::Values(FailingCall{
                          "DirectoryReads",
                          {.eio_readdir = true},
                          "",
                          [](const fs::path& mnt) { return directory_read_error(mnt); },
                          [](const fs::path& mnt) { EXPECT_EQ(contents_of(mnt / "THERE.TXT"), "there"); }},
                      FailingCall{"AStatfs",
                                  {.eio_statfs = {"WORK"}},
                                  "eio-statfs WORK",
                                  [](const fs::path& mnt) { return statfs_error(mnt / "WORK"); },
                                  [](const fs::path& mnt) {
                                      EXPECT_EQ(statfs_error(mnt), 0);
                                      EXPECT_EQ(statfs_error(mnt / "OTHER"), 0);
                                      EXPECT_EQ(names_in(mnt / "WORK").size(), 0u);
                                  }},
                      FailingCall{"AFilesReads",
                                  {.eio_read = {"THERE.TXT"}},
                                  "eio-read THERE.TXT",
                                  [](const fs::path& mnt) { return read_error(mnt / "THERE.TXT"); },
                                  [](const fs::path& mnt) {
                                      EXPECT_EQ(open_error(mnt / "THERE.TXT"), 0) << "its open works";
                                      EXPECT_EQ(contents_of(mnt / "OTHER.TXT"), "other");
                                  }}),
    [](const auto& info) { return std::string(info.param.what); });

// Now and then a getattr answers EINTR: a stat or fstat of anything but the
// share's root (which the tests look at to know that it is mounted).
TEST_F(Share, EveryNthGetattrAnswersEintr) {
    constexpr unsigned every = 4;
    if (!mounted({.eintr_getattr_every = every})) return;
    write_text(share().backing() / "FILE.TXT", "file");
    const int fd = ::open((share().mount_point() / "FILE.TXT").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    unsigned interrupted = 0;
    for (unsigned i = 0; i < 10 * every; ++i) {
        struct stat status {};
        if (::fstat(fd, &status) == 0) continue;
        EXPECT_EQ(errno, EINTR);
        ++interrupted;
    }
    ::close(fd);
    EXPECT_EQ(interrupted, 10u);
    EXPECT_TRUE(share().wait_for_report("eintr-getattr", 5s));
    for (int i = 0; i < 10; ++i) {
        struct stat status {};
        EXPECT_EQ(::stat(share().mount_point().c_str(), &status), 0) << "the root is left alone";
    }
}

TEST_F(Share, AMknodOfARegularFileIsRefusedWithEpermAndAnExclusiveOpenMakesIt) {
    if (!mounted({.eperm_mknod = true})) return;
    const fs::path mnt = share().mount_point();
    EXPECT_EQ(::mknod((mnt / "NEW.TXT").c_str(), S_IFREG | 0666, 0), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_FALSE(fs::exists(share().backing() / "NEW.TXT"));
    const int fd = ::open((mnt / "NEW.TXT").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    if (fd >= 0) ::close(fd);
    EXPECT_TRUE(fs::is_regular_file(share().backing() / "NEW.TXT"));
    EXPECT_EQ(::mkfifo((mnt / "MADE.FIF").c_str(), 0666), 0) << "other kinds are made as before";
}

// The server runs as root, so its share is for root alone unless it allows
// other users.
TEST_F(Share, OtherUsersMayUseItWhenAllowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "allowed" : "not allowed");
        if (!mounted({.allow_other = allowed})) return;
        fs::permissions(share().root(),
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::permissions(share().backing(), fs::perms::all);
        const fs::path made = share().mount_point() / "MADE.TXT";
        const int error = as_nobody([&] {
            const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) return errno;
            ::close(fd);
            return 0;
        });
        EXPECT_EQ(error, allowed ? 0 : EACCES);
        EXPECT_EQ(fs::exists(share().backing() / "MADE.TXT"), allowed);
        unmount();
    }
}

TEST_F(Share, AStoppedServerLeavesNoMountBehind) {
    if (!mounted()) return;
    const fs::path mnt = share().mount_point();
    write_text(mnt / "KEPT.TXT", "kept");
    EXPECT_EQ(share().stop(), 0);
    EXPECT_FALSE(is_fuse_mount(mnt));
    struct stat point {};
    struct stat above {};
    ASSERT_EQ(::stat(mnt.c_str(), &point), 0) << "the mount point is reachable, no dead mount";
    ASSERT_EQ(::stat(share().root().c_str(), &above), 0);
    EXPECT_EQ(point.st_dev, above.st_dev);
    EXPECT_EQ(contents_of(share().backing() / "KEPT.TXT"), "kept");
    const fs::path root = share().root();
    unmount();
    EXPECT_FALSE(fs::exists(root)) << "the share's directories are removed";
}

}  // namespace
}  // namespace nilfile::testing
