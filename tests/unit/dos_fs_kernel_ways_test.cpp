// The probe and the create each have two ways to their answer, depending on
// what the kernel offers: openat2 that opens a regular file only, or a stat
// first; mknodat, or an exclusive open that is closed again. Both ways give
// the same answers, and neither ever opens a FIFO or a device.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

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

INSTANTIATE_TEST_SUITE_P(Ways, DosFsKernelWays, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "WhatTheKernelOffers" : "WithoutIt"; });

}  // namespace
}  // namespace nilfile::host
