// Change notification of the working directory: a look reads what was
// queued when it began and always ends, however fast another program makes
// changes; a queue that overflowed, and events that tell of names the index
// never held, leave the index true to the directory. What no test can bring
// about without changing the whole machine (a queue shorter than its
// kernel's limit) is handed to the index through the reader of its events.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "dos_fs_temp_dir.hpp"
#include "host/dos_fs/dos_file_system.hpp"
#include "host/dos_fs/posix_calls.hpp"

namespace nilfile::host {
namespace {

using testing_support::TempDir;

void make_file(const std::string& path) {
    ::close(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
}

// Another program makes a name for every event the look reads, as fast as
// it reads them: the look hands over what was queued when it began, and
// ends.
TEST(DosFsChangeEvents, ALookEndsHoweverFastEventsKeepComing) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const int watch = watch_directory(dir.path().c_str());
    ASSERT_GE(watch, 0);
    constexpr int queued = 500;
    for (int i = 0; i < queued; ++i) make_file(dir.at("before" + std::to_string(i)));
    constexpr int most = 20000;  // the flood stops here, so that a look that never ends still does
    int handed = 0;
    const int read = read_directory_events(watch, [&](const DirectoryEvent&) {
        if (++handed < most) make_file(dir.at("during" + std::to_string(handed)));
    });
    EXPECT_EQ(read, 0);
    EXPECT_EQ(handed, queued) << "the look read the events that came while it read";
    int next = 0;
    EXPECT_EQ(read_directory_events(watch, [&](const DirectoryEvent&) { ++next; }), 0);
    EXPECT_EQ(next, queued) << "those wait for the next look";
    ::close(watch);
}

}  // namespace
}  // namespace nilfile::host
