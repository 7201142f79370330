// A placeholder's turn while others change the directory at the worst
// moments, placed there through the layer's own seams (the stamp reader is
// called between the exact name's open and the look at the index): the
// answer is always one that the directory gave at some moment of the turn,
// and nothing is ever made beside a name that matches ignoring case.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "dos_fs_temp_dir.hpp"
#include "host/dos_fs/dos_file_system.hpp"
#include "support/placeholder_entry.hpp"

namespace nilfile::host {
namespace {

using testing_support::TempDir;
using namespace std::chrono_literals;

// The stamp method with a stamp and a clock that the test holds; `at_stamp`
// runs at every read of the stamp, before it is taken.
class DosFsTurn : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

    DosFsOptions options() {
        DosFsOptions options;
        options.changes = ChangeDetection::stamps;
        options.threads = 0u;
        options.clock = [this] { return clock; };
        options.directory_stamp = [this](int, DirStamp& now, const Cancel&) {
            if (at_stamp) at_stamp();
            if (stamp_error != 0) {
                errno = stamp_error;
                return -1;
            }
            now = stamp;
            return 0;
        };
        return options;
    }

    TempDir dir;
    DirStamp stamp{1, 2, 1'700'000'000, 0, 1'700'000'000, 0, 4096, 2};
    int stamp_error = 0;
    std::function<void()> at_stamp;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point clock = start;
};

std::string entry(DosFileSystem& fs, const std::string& name) { return testing::placeholder_entry(fs, name); }

// The name is there in small letters all along; another program makes its
// capital twin after the exact name's open found nothing, before the look
// that follows it. Either spelling was there throughout: the entry exists,
// and its probe finds it (the run says "Skipped", never "Creating" and
// error 75 at the create).
TEST_F(DosFsTurn, ATwinMadeBetweenTheOpenAndTheLookIsTheMatch) {
    dir.write("0082abc.txt", "small");
    at_stamp = [this] {
        if (!dir.exists("0082ABC.TXT")) dir.write("0082ABC.TXT", "twin");
    };
    DosFileSystem fs(dir.path(), options());
    const ProbeResult probed = fs.probe_placeholder("0082ABC.TXT");
    ASSERT_FALSE(probed.status.failed) << "code " << probed.status.code;
    EXPECT_EQ(std::string(probed.block.begin(), probed.block.begin() + probed.size), "twin")
        << "the exact name is the match";
    EXPECT_FALSE(probed.closed.failed);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"0082ABC.TXT", "0082abc.txt"}));
}

// In a pass that creates first, the look at the index that decides whether
// the create may come first fails (a stamp that cannot be read, a listing
// that fails on a share): nothing is made, since a variant may be there.
TEST_F(DosFsTurn, ALookThatFailsBeforeACreateFirstMakesNothing) {
    dir.write("name.txt", "variant");
    DosFileSystem fs(dir.path(), options());
    EXPECT_EQ(entry(fs, "FIRST.TXT"), "created");
    EXPECT_EQ(entry(fs, "SECOND.TXT"), "created");  // the pass creates first from here on
    clock += 1s;                                    // the stamp is read again
    stamp_error = EIO;
    EXPECT_TRUE(fs.probe_placeholder("NAME.TXT").status.failed);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"FIRST.TXT", "SECOND.TXT", "name.txt"}));
}

// The create that follows no probe of its name: the variant the index
// offers (the first in byte order) went within the stamp's tick, so the
// stamp does not show it, while another variant is still there. The index
// is listed again, finds that one, and nothing is made beside it.
TEST_F(DosFsTurn, ACreateWhoseOfferedVariantWentFindsTheNextOne) {
    dir.write("Name.txt", "first in byte order");
    dir.write("name.txt", "still there");
    DosFileSystem fs(dir.path(), options());
    EXPECT_EQ(entry(fs, "START.TXT"), "created");  // the index is built
    ASSERT_EQ(::unlink(dir.at("Name.txt").c_str()), 0);
    const OpenResult made = fs.create_placeholder("NAME.TXT");
    EXPECT_TRUE(made.status.failed);
    EXPECT_EQ(made.status.code, dos::access_denied);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"START.TXT", "name.txt"}));
}

// A directory whose every listing takes a second (a large one on a slow
// share) is listed at most once per ten seconds, although its stamp changes
// at every read: listing stays within a tenth of the run.
TEST_F(DosFsTurn, AListingThatTakesASecondComesAtMostOnceInTenSeconds) {
    DosFsOptions slow = options();
    // Every look at the clock comes a second after the one before: a look at
    // the index a second after the last, and a listing that takes a second.
    slow.clock = [this] { return clock += 1s; };
    at_stamp = [this] { ++stamp.modified_ns; };
    DosFileSystem fs(dir.path(), slow);
    constexpr int names = 100;
    for (int i = 0; i < names; ++i) ASSERT_EQ(entry(fs, "N" + std::to_string(i)), "created") << i;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock - start).count();
    EXPECT_LE(fs.directory_listings(), static_cast<std::uint64_t>(seconds / 10 + 1))
        << "in " << seconds << " s of the clock";
    EXPECT_GE(fs.directory_listings(), static_cast<std::uint64_t>(seconds / 11)) << "listed too seldom";
}

}  // namespace
}  // namespace nilfile::host
