// Memory that runs out in mid-run: under a small address-space limit, the
// index of a large working directory cannot be built. The run ends with its
// final error report, status 0, the terminal handed back, nothing created.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "e2e/pty_harness.hpp"
#include "support/sanitizers.hpp"

namespace nilfile::testing {
namespace {

TEST(OutOfMemory, AnIndexThatDoesNotFitEndsTheRunWithItsFinalErrorReport) {
    if (sanitized) GTEST_SKIP() << "the sanitizers reserve far more address space than the limit";
    TempDir work;
    TempDir listing_dir;
    // Names in small letters, so the index must keep every one of them whole.
    for (int i = 0; i < 150000; ++i) {
        const std::string name =
            (work.path() / ("a-long-file-name-in-small-letters-" + std::to_string(i))).string();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
    }
    listing_dir.write_file("l.lst", "..  <DIR>\r\nNEW.TXT\r\n  end\r\n");
    PtySession session({.working_directory = work.path(), .address_space_limit = std::size_t{8} << 20});
    ASSERT_TRUE(session.wait_for_text(1, 1, "ENTER (DRV:"));
    session.type("C:" + (listing_dir.path() / "l.lst").string());
    session.type("\r");
    const std::optional<ExitStatus> status = session.wait_exit(std::chrono::seconds(20));
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited) << "ended by signal " << status->signal;
    EXPECT_EQ(status->code, 0);
    const Snapshot screen = session.screen();
    // The probe fails for want of memory, so the create handler takes over
    // and its create fails the same way: the operating system's
    // "insufficient memory".
    EXPECT_TRUE(screen.shows(3, 1, "Creating")) << screen.dump();
    EXPECT_TRUE(screen.shows(4, 1, "Error 7  at pgm-ctr: 650 ")) << screen.dump();
    EXPECT_TRUE(screen.cursor_visible);
    EXPECT_EQ(session.output().find("terminate called"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(work.path() / "NEW.TXT"));
}

}  // namespace
}  // namespace nilfile::testing
