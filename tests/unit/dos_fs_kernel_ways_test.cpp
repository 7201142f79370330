// The probe and the create each have two ways to their answer, depending on
// what the kernel offers: openat2 that opens a regular file only, or a stat
// first; mknodat, or an exclusive open that is closed again. Both ways give
// the same answers, and neither ever opens a FIFO or a device. A refusal
// that is a file's (O_NOATIME on another's file) keeps the way; one that is
// the kernel's (a filter of system calls) leaves the way of a stat first.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <iterator>
#include <string>

#include "dos_fs_temp_dir.hpp"
#include "host/dos_fs/dos_name.hpp"
#include "host/dos_fs/posix_calls.hpp"

namespace nilfile::host {
namespace {

using testing_support::TempDir;
using Found = Probe::Found;

class DosFsKernelWays : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        features.regular_only_open = GetParam();
        features.placeholder_by_mknod = GetParam();
        directory = hold_directory(dir.path().c_str(), never);
        ASSERT_GE(directory, 0);
    }
    void TearDown() override { ::close(directory); }

    Probe probe(const std::string& name) {
        HostName host_name;
        EXPECT_TRUE(host_name.assign(name));
        return probe_name(directory, host_name.c_str(), features, never);
    }

    TempDir dir;
    KernelFeatures features;
    NeverCancel never;
    int directory = -1;
};

TEST_P(DosFsKernelWays, TheProbeTellsWhatANameIsAndOpensRegularFilesOnly) {
    dir.write("FILE", "first block");
    dir.make_dir("DIR");
    dir.make_fifo("FIFO");
    dir.make_link("FIFO", "TO_FIFO");
    dir.make_link("FILE", "TO_FILE");
    dir.make_link("nowhere", "DANGLING");
    const struct {
        const char* name;
        Found found;
    } cases[] = {
        {"FILE", Found::regular},    {"TO_FILE", Found::regular},    {"DIR", Found::directory},
        {"FIFO", Found::other_kind}, {"TO_FIFO", Found::other_kind}, {"DANGLING", Found::missing},
        {"MISSING", Found::missing},
    };
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(::inotify_add_watch(watch, dir.at("FIFO").c_str(), IN_OPEN), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Probe answer = probe(c.name);
        EXPECT_EQ(answer.found, c.found);
        if (c.found == Found::regular) {
            EXPECT_EQ(
                std::string(answer.block.begin(), answer.block.begin() + static_cast<long>(answer.size)),
                "first block");
        }
    }
    alignas(struct inotify_event) char events[1024];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the FIFO was opened";
    ::close(watch);
    EXPECT_EQ(features.regular_only_open.load(), GetParam()) << "the way chosen stays";
}

TEST_P(DosFsKernelWays, AProbeLeavesTheAccessTimeAsItWas) {
    dir.write("OLD.TXT", "read by the probe");
    // An access time before the modification time: any read would renew it,
    // even where the file system renews access times only now and then.
    struct timespec times[2] = {{1'000'000'000, 0}, {1'500'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.at("OLD.TXT").c_str(), times, 0), 0);
    EXPECT_EQ(probe("OLD.TXT").found, Found::regular);
    struct stat st;
    ASSERT_EQ(::stat(dir.at("OLD.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, 1'000'000'000) << "the probe touched the access time";
}

TEST_P(DosFsKernelWays, APlaceholderIsMadeEmptyAndNothingThatExistsIsReplaced) {
    int fd = -1;
    ASSERT_EQ(make_placeholder(directory, "NEW.TXT", features, fd, never), 0);
    EXPECT_EQ(fd >= 0, !GetParam()) << "an exclusive open leaves its file open for the caller";
    if (fd >= 0) {
        EXPECT_EQ(close_descriptor(fd), 0);
    }
    struct stat st;
    ASSERT_EQ(::stat(dir.at("NEW.TXT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    dir.write("OLD.TXT", "kept");
    dir.make_link("nowhere", "LINK.TXT");
    for (const char* name : {"NEW.TXT", "OLD.TXT", "LINK.TXT"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(make_placeholder(directory, name, features, fd, never), -1);
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(fd, -1);
    }
    EXPECT_EQ(dir.read("OLD.TXT"), "kept");
    EXPECT_FALSE(dir.exists("nowhere")) << "a link is never followed";
}

// O_NOATIME is for the file's owner: another's file is opened without it
// and read as any reader would, and that refusal was the file's, not the
// kernel's, so the way chosen stays for every later name.
TEST_P(DosFsKernelWays, AFileOfAnotherOwnerIsReadWithoutNoatimeAndTheWayStays) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    dir.write("THEIRS.TXT", "root's file");
    ASSERT_EQ(::chmod(dir.at("THEIRS.TXT").c_str(), 0644), 0);
    dir.make_fifo("FIFO");
    const auto outcome = testing_support::as_nobody([&] {
        const Probe theirs = probe("THEIRS.TXT");
        std::string out =
            theirs.found == Found::regular
                ? std::string(theirs.block.begin(), theirs.block.begin() + static_cast<long>(theirs.size))
                : "not read, error " + std::to_string(theirs.error);
        out += probe("FIFO").found == Found::other_kind ? ", a FIFO" : ", no FIFO";
        return out + (features.regular_only_open == GetParam() ? ", the way kept" : ", the way changed");
    });
    ASSERT_TRUE(outcome) << "could not run as nobody";
    EXPECT_EQ(*outcome, "root's file, a FIFO, the way kept");
}

INSTANTIATE_TEST_SUITE_P(Ways, DosFsKernelWays, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "WhatTheKernelOffers" : "WithoutIt"; });

// Where a filter of system calls refuses openat2 (with EPERM, as container
// runtimes' filters do), the probe takes the way of a stat first, from then
// on, and its answers are the same; nothing but a regular file is opened.
TEST(DosFsKernelRefusal, AFilterThatRefusesOpenat2LeavesTheWayOfAStatFirst) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    dir.write("FILE", "first block");
    dir.make_dir("DIR");
    dir.make_fifo("FIFO");
    dir.make_link("FILE", "TO_FILE");
    dir.make_link("nowhere", "DANGLING");
    const auto refuse_openat2 = [] {
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
               ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
    };
    const auto outcome = testing_support::in_child(refuse_openat2, [&] {
        const NeverCancel never;
        KernelFeatures features;
        const int directory = hold_directory(dir.path().c_str(), never);
        std::string out;
        for (const char* name : {"FILE", "TO_FILE", "DIR", "FIFO", "DANGLING", "MISSING"}) {
            const Probe answer = probe_name(directory, name, features, never);
            out += std::string(name) + ":";
            switch (answer.found) {
                case Found::regular:
                    out += std::string(answer.block.begin(),
                                       answer.block.begin() + static_cast<long>(answer.size));
                    break;
                case Found::other_kind: out += "other kind"; break;
                case Found::directory: out += "directory"; break;
                case Found::missing: out += "missing"; break;
                case Found::failed: out += "failed " + std::to_string(answer.error); break;
            }
            out += " ";
        }
        return out + (features.regular_only_open ? "openat2" : "stat first");
    });
    ASSERT_TRUE(outcome) << "could not install the filter";
    EXPECT_EQ(*outcome,
              "FILE:first block TO_FILE:first block DIR:directory FIFO:other kind DANGLING:missing "
              "MISSING:missing stat first");
}

}  // namespace
}  // namespace nilfile::host
