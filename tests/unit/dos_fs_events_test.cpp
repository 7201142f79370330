// Change notification of the working directory: a look reads what was
// queued when it began and always ends, however fast another program makes
// changes; a queue that overflowed, and events that tell of names the index
// never held, leave the index true to the directory. What no test can bring
// about without changing the whole machine (a queue shorter than its
// kernel's limit) is handed to the index through the reader of its events.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dos_fs_temp_dir.hpp"
#include "host/dos_fs/dos_file_system.hpp"
#include "host/dos_fs/posix_calls.hpp"
#include "support/placeholder_entry.hpp"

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

// The DOS view on a directory of its own, whose events are read as the
// program reads them, with what a test puts in their way: a queue found
// overflowed (its events lost, as the kernel loses them), and changes made
// right after a read.
class DosFsNotifiedIndex : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

    DosFsOptions options() {
        DosFsOptions options;
        options.threads = 0u;
        // Each look a millisecond after the one before: notifications read
        // in batches are read at every look.
        options.clock = [this] { return now += std::chrono::milliseconds(1); };
        options.directory_events = [this](int watch, const std::function<void(const DirectoryEvent&)>& seen) {
            const bool lost = overflow_always || std::exchange(overflow_next, false);
            const int read = read_directory_events(watch, lost ? [](const DirectoryEvent&) {} : seen);
            if (lost) seen(DirectoryEvent{DirectoryEvent::overflow, {}});
            ++reads;
            if (!after_reads.empty()) {
                const std::function<void()> after = std::move(after_reads.front());
                after_reads.pop_front();
                if (after) after();
            }
            return read;
        };
        return options;
    }
    std::string entry(const std::string& name) { return testing::placeholder_entry(fs, name); }

    TempDir dir;
    bool overflow_next = false;                     // the next read finds the queue overflowed
    bool overflow_always = false;                   // so does every read
    std::deque<std::function<void()>> after_reads;  // one after each read from now on, while there are any
    int reads = 0;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    DosFileSystem fs{dir.path(), options()};
};

// More changes than the queue holds between two looks: the notification
// says events were lost, and the directory is listed afresh, which finds
// the name whose event was lost.
TEST_F(DosFsNotifiedIndex, AnOverflowingQueueListsTheDirectoryAgain) {
    EXPECT_EQ(entry("NONE.TXT"), "created");
    ASSERT_TRUE(fs.notified());
    ASSERT_EQ(fs.directory_listings(), 1u);
    dir.write("lost.txt", "");
    overflow_next = true;
    EXPECT_EQ(entry("LOST.TXT"), "skipped");
    EXPECT_EQ(fs.directory_listings(), 2u);
    EXPECT_TRUE(fs.notified());
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"NONE.TXT", "lost.txt"}));
}

// Another program's changes overflow the queue at every look, again and
// again: each look lists the directory afresh, the variants are found all
// the same, and nothing is made beside them.
TEST_F(DosFsNotifiedIndex, AFloodThatOverflowsAtEveryLookNeverTurnsTheCaseCheckOff) {
    EXPECT_EQ(entry("START.TXT"), "created");
    ASSERT_TRUE(fs.notified());
    overflow_always = true;
    for (int i = 0; i < 30; ++i) {
        dir.write("variant" + std::to_string(i) + ".txt", "");
        dir.write("churn" + std::to_string(i), "");
        ::unlink(dir.at("churn" + std::to_string(i)).c_str());
        const std::string name = "VARIANT" + std::to_string(i) + ".TXT";
        EXPECT_EQ(entry(name), "skipped") << name;
        EXPECT_FALSE(dir.exists(name)) << name << " made beside its variant";
    }
    EXPECT_TRUE(fs.notified()) << "the notification was given up";
    EXPECT_GE(fs.directory_listings(), 31u) << "an overflow was not followed by a listing";
}

// A name made before a listing and removed while it is made: the listing
// never sees it, and the event of its going tells of a name the index never
// held, which leaves the names beside it as they are.
TEST_F(DosFsNotifiedIndex, ANameThatWentDuringTheListingLeavesItsNeighbourInTheIndex) {
    dir.write("abd.txt", "neighbour");
    EXPECT_EQ(entry("START.TXT"), "created");
    dir.write("abc.txt", "");
    // The next look finds the queue overflowed and lists again; the name goes
    // after the read that comes before that listing.
    overflow_next = true;
    after_reads = {nullptr, [this] { ::unlink(dir.at("abc.txt").c_str()); }};
    EXPECT_EQ(entry("OTHER.TXT"), "created");
    ASSERT_TRUE(after_reads.empty()) << "the listing was not made";
    EXPECT_EQ(entry("ABD.TXT"), "skipped");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"OTHER.TXT", "START.TXT", "abd.txt"}));
}

}  // namespace
}  // namespace nilfile::host
