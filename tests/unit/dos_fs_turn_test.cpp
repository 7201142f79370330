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
        options.workers = 0u;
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
    std::chrono::steady_clock::time_point clock = std::chrono::steady_clock::now();
};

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
    const OpenResult opened = fs.probe_placeholder("0082ABC.TXT");
    ASSERT_FALSE(opened.status.failed) << "code " << opened.status.code;
    std::uint8_t block[128];
    const ReadResult read = fs.read(opened.handle, block);
    EXPECT_FALSE(read.status.failed);
    EXPECT_EQ(std::string(block, block + read.delivered), "twin") << "the exact name is the match";
    EXPECT_FALSE(fs.close(opened.handle).failed);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"0082ABC.TXT", "0082abc.txt"}));
}

}  // namespace
}  // namespace nilfile::host
