// The stamp method, where change notification is not to be had: what it can
// tell from the directory's stamp, what it catches by listing again while a
// change in the listing's own clock tick could have gone unseen, and time
// stamps of any date. The clock and the stamp are put in by the tests.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <string>

#include "dos_fs_temp_dir.hpp"
#include "host/dos_fs/dos_file_system.hpp"
#include "host/dos_fs/timestamps.hpp"

namespace nilfile::host {
namespace {

using testing_support::TempDir;

constexpr std::int64_t max_seconds = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t min_seconds = std::numeric_limits<std::int64_t>::min();

TEST(DosFsTimestamps, CloserThanAWindowForAnyDate) {
    const std::int64_t window = StampWatch::settle_ns;
    const struct {
        Timestamp a, b;
        bool closer;
    } cases[] = {
        {{100, 0}, {100, 0}, true},
        {{100, 0}, {100, 49'999'999}, true},
        {{100, 0}, {100, 50'000'000}, false},
        {{100, 999'999'990}, {101, 10}, true},  // across a second
        {{101, 10}, {100, 999'999'990}, true},
        {{100, 0}, {101, 0}, false},
        {{100, 0}, {-100, 0}, false},
        {{10'413'792'000, 5}, {10'413'792'000, 15}, true},  // the year 2300
        {{10'413'792'000, 0}, {1'700'000'000, 0}, false},
        // Nanoseconds since 1970 no longer fit 64 bits between these two.
        {{9'223'372'036, 854'775'800}, {9'223'372'036, 854'775'810}, true},
        {{max_seconds, 999'999'999}, {max_seconds, 999'999'990}, true},
        {{max_seconds, 0}, {min_seconds, 0}, false},
        {{min_seconds, 0}, {min_seconds, 1}, true},
        {{min_seconds, 0}, {max_seconds, 0}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(closer_than(c.a, c.b, window), c.closer)
            << c.a.seconds << "." << c.a.nanoseconds << " and " << c.b.seconds << "." << c.b.nanoseconds;
    }
}

DirStamp stamp_now(const std::string& path) {
    DirStamp stamp;
    const int fd = hold_directory(path.c_str());
    EXPECT_EQ(stamp_of_directory(fd, stamp), 0);
    ::close(fd);
    return stamp;
}

class DosFsStamps : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

    std::uint16_t probe(DosFileSystem& fs, const std::string& name) {
        const OpenResult opened = fs.open_existing(name, NameUse::placeholder);
        if (opened.handle != no_handle) fs.close(opened.handle);
        return opened.status.failed ? opened.status.code : 0;
    }
    std::uint16_t make(DosFileSystem& fs, const std::string& name) {
        const OpenResult created = fs.create(name);
        if (created.handle != no_handle) fs.close(created.handle);
        return created.status.failed ? created.status.code : 0;
    }
    // A stamp that never changes, whatever happens in the directory, and a
    // clock that says the listing was at `listed_at`.
    DosFileSystem frozen(const DirStamp& stamp, Timestamp listed_at) {
        DosFsOptions options;
        options.changes = ChangeDetection::stamps;
        options.directory_stamp = [stamp](int, DirStamp& now) {
            now = stamp;
            return 0;
        };
        options.clock = [listed_at] { return listed_at; };
        return DosFileSystem(dir.path(), options);
    }

    TempDir dir;
};

TEST_F(DosFsStamps, AChangeInTheListingsClockTickIsCaughtByListingAgain) {
    // The directory's stamp stays as it was to the nanosecond, as it can
    // when a change falls in the clock tick of the listing.
    const DirStamp stamp = stamp_now(dir.path());
    const struct {
        const char* when;
        Timestamp listed_at;
        bool sees_the_change;
    } cases[] = {
        {"in the tick of the last change", stamp.changed, true},
        {"just after it", {stamp.changed.seconds, stamp.changed.nanoseconds + 1}, true},
        // Long after the last change nothing is unsettled: with the stamp
        // as it was, the change goes unseen. This is the window at work.
        {"an hour after it", {stamp.changed.seconds + 3600, 0}, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        DosFileSystem fs = frozen(stamp, c.listed_at);
        const std::string name = "NEW" + std::to_string(++n) + ".TXT";
        EXPECT_EQ(probe(fs, name), dos::file_not_found);
        dir.write("new" + std::to_string(n) + ".txt", "");
        EXPECT_EQ(probe(fs, name), c.sees_the_change ? 0 : dos::file_not_found);
        EXPECT_EQ(fs.directory_listings(), c.sees_the_change ? 2u : 1u);
    }
}

TEST_F(DosFsStamps, AnEntryTheIndexOffersThatHasGoneIsLookedForInAFreshListing) {
    dir.write("report.txt", "old");
    DosFileSystem fs = frozen(stamp_now(dir.path()), {max_seconds, 0});
    EXPECT_EQ(probe(fs, "REPORT.TXT"), 0);
    EXPECT_EQ(probe(fs, "OTHER.TXT"), dos::file_not_found);
    ASSERT_EQ(std::rename(dir.at("report.txt").c_str(), dir.at("Report.txt").c_str()), 0);
    // The index still offers report.txt; its open fails, and the fresh
    // listing finds Report.txt.
    EXPECT_EQ(probe(fs, "REPORT.TXT"), 0);
    EXPECT_EQ(fs.directory_listings(), 2u);
    ASSERT_EQ(std::rename(dir.at("Report.txt").c_str(), dir.at("report.TXT").c_str()), 0);
    EXPECT_EQ(make(fs, "REPORT.TXT"), dos::access_denied);
    EXPECT_EQ(fs.directory_listings(), 3u);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"report.TXT"});
    EXPECT_EQ(dir.read("report.TXT"), "old");
}

TEST_F(DosFsStamps, TheStampTellsAChangeAndOwnCreatesDoNot) {
    DosFsOptions options;
    options.changes = ChangeDetection::stamps;
    options.clock = [] { return Timestamp{max_seconds, 0}; };
    DosFileSystem fs(dir.path(), options);
    EXPECT_EQ(probe(fs, "MINE.TXT"), dos::file_not_found);
    EXPECT_EQ(make(fs, "MINE.TXT"), 0);
    EXPECT_EQ(probe(fs, "MINE.TXT"), 0);
    EXPECT_EQ(probe(fs, "THEIRS.TXT"), dos::file_not_found);
    EXPECT_EQ(fs.directory_listings(), 1u);
    dir.write("theirs.txt", "");
    EXPECT_EQ(probe(fs, "THEIRS.TXT"), 0);
    EXPECT_EQ(fs.directory_listings(), 2u);
}

// A directory can carry any date; one in the year 2300 or past 2262 (where
// nanoseconds since 1970 overflow 64 bits) is compared like any other.
TEST_F(DosFsStamps, FarFutureDirectoryDatesAreComparedWithoutOverflow) {
    const struct {
        const char* what;
        Timestamp modified, listed_at;
        bool relisted;
    } cases[] = {
        {"2300, listed in its tick", {10'413'792'000, 100}, {10'413'792'000, 110}, true},
        {"2300, listed an hour later", {10'413'792'000, 100}, {10'413'795'600, 100}, false},
        {"2262, listed across the overflow",
         {9'223'372'036, 854'775'800},
         {9'223'372'036, 854'775'810},
         true},
        {"2262, listed long after", {9'223'372'036, 854'775'800}, {max_seconds, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const struct timespec times[2] = {{c.modified.seconds, c.modified.nanoseconds},
                                          {c.modified.seconds, c.modified.nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, dir.path().c_str(), times, 0), 0);
        struct stat st;
        ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
        if (st.st_mtim.tv_sec != c.modified.seconds) GTEST_SKIP() << "the file system cannot hold this date";
        DosFsOptions options;
        options.changes = ChangeDetection::stamps;
        options.clock = [at = c.listed_at] { return at; };
        DosFileSystem fs(dir.path(), options);
        EXPECT_EQ(probe(fs, "X.TXT"), dos::file_not_found);
        EXPECT_EQ(probe(fs, "X.TXT"), dos::file_not_found);
        EXPECT_EQ(fs.directory_listings(), c.relisted ? 2u : 1u);
    }
}

}  // namespace
}  // namespace nilfile::host
