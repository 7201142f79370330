// The stamp method, where change notification is not to be had (a share,
// FAT): the directory is listed again when its stamp shows a change the
// layer did not make, and, while a stamp is young enough to hide a second
// change made in its tick, at most every 2 s. The stamp and the clock are
// put in by the tests: the stamp stays as it was whatever happens in the
// directory, as it does when a change falls in the tick of an earlier one.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "dos_fs_temp_dir.hpp"
#include "host/dos_fs/dos_file_system.hpp"

namespace nilfile::host {
namespace {

using testing_support::TempDir;
using namespace std::chrono_literals;

class DosFsStamps : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

    DosFsOptions options() {
        DosFsOptions options;
        options.changes = ChangeDetection::stamps;
        options.directory_stamp = [this](int, DirStamp& now, const Cancel&) {
            ++stamp_reads;
            now = stamp;
            return 0;
        };
        options.clock = [this] { return clock; };
        return options;
    }
    std::uint16_t probe(const std::string& name) {
        const ProbeResult probed = fs.probe_placeholder(name);
        return probed.status.failed ? probed.status.code : 0;
    }
    std::uint16_t make(const std::string& name) {
        const OpenResult created = fs.create_placeholder(name);
        if (created.handle != no_handle) fs.close(created.handle);
        return created.status.failed ? created.status.code : 0;
    }
    // The create handler's create of a name whose probe found it missing.
    void created(const std::string& name) {
        EXPECT_EQ(probe(name), dos::file_not_found) << name;
        EXPECT_EQ(make(name), 0) << name;
    }

    DirStamp stamp{1, 2, 1'700'000'000, 0, 1'700'000'000, 0, 4096, 2};
    int stamp_reads = 0;
    std::chrono::steady_clock::time_point clock = std::chrono::steady_clock::now();
    TempDir dir;
    DosFileSystem fs{dir.path(), options()};
};

TEST_F(DosFsStamps, AChangeTheStampHidesIsSeenWithinTwoSecondsAndNoSooner) {
    created("FIRST.TXT");
    ASSERT_EQ(fs.directory_listings(), 1u);
    dir.write("hidden.txt", "");  // the stamp does not show it
    clock += 1900ms;
    created("SECOND.TXT");
    EXPECT_EQ(fs.directory_listings(), 1u) << "within 2 s of the listing the index is trusted";
    clock += 200ms;
    EXPECT_EQ(probe("HIDDEN.TXT"), 0) << "2 s after the listing, a young stamp is listed again";
    EXPECT_EQ(fs.directory_listings(), 2u);
}

TEST_F(DosFsStamps, AStampSeenForTwoSecondsBeforeAListingIsTrustedWhileItStays) {
    created("FIRST.TXT");
    clock += 2s;
    created("SECOND.TXT");  // listed again: the stamp was young at the first listing
    const std::uint64_t listings = fs.directory_listings();
    for (int i = 0; i < 10; ++i) {
        clock += 3s;
        created("MORE" + std::to_string(i) + ".TXT");
    }
    EXPECT_EQ(fs.directory_listings(), listings) << "a settled stamp needs no listing";
}

TEST_F(DosFsStamps, AStampThatChangesIsSomeoneElsesChangeAndListsAtTheNextLook) {
    created("FIRST.TXT");
    dir.write("other.txt", "");
    stamp.changed_ns += 1;  // what the other program's create did to it
    clock += 2s;            // the stamp's next reading, and the soonest listing after the last
    EXPECT_EQ(probe("OTHER.TXT"), 0);
    EXPECT_EQ(make("OTHER.TXT"), dos::access_denied);
    EXPECT_EQ(fs.directory_listings(), 2u);
}

TEST_F(DosFsStamps, TheStampIsReadAtMostOnceASecondNeverForEachName) {
    // On a share each read of the stamp is a round trip.
    for (int i = 0; i < 50; ++i) {
        clock += 10ms;
        created("A" + std::to_string(i) + ".TXT");
    }
    EXPECT_EQ(stamp_reads, 1) << "half a second of creates";
    for (int i = 0; i < 50; ++i) {
        clock += 100ms;
        created("B" + std::to_string(i) + ".TXT");
    }
    EXPECT_GE(stamp_reads, 5);
    EXPECT_LE(stamp_reads, 6) << "five seconds more";
}

TEST_F(DosFsStamps, OwnCreatesOfAYoungDirectoryListItAtMostEveryTwoSeconds) {
    // A create pass on a stamp that each of the layer's own creates changes
    // (here its size counts the entries): one listing per 2 s, however many
    // names, since the stamp read right after each create is the layer's own.
    DosFsOptions counting = options();
    counting.directory_stamp = [this](int, DirStamp& now, const Cancel&) {
        now = stamp;
        now.size = static_cast<std::int64_t>(dir.entries().size());
        return 0;
    };
    DosFileSystem pass(dir.path(), counting);
    for (int i = 0; i < 100; ++i) {
        clock += 100ms;
        const std::string name = "P" + std::to_string(i) + ".TXT";
        const ProbeResult probed = pass.probe_placeholder(name);
        ASSERT_EQ(probed.status.code, dos::file_not_found) << name;
        const OpenResult made = pass.create_placeholder(name);
        ASSERT_FALSE(made.status.failed) << name;
        pass.close(made.handle);
    }
    // 10 s of creates: the first listing, then one every 2 s.
    EXPECT_GE(pass.directory_listings(), 5u);
    EXPECT_LE(pass.directory_listings(), 6u);
}

// Variants that another host removes within the stamp's tick stay in the
// index, which the stamp gives no reason to list again. The create does not
// refuse a name for a variant that has gone, and the probe does not offer a
// variant that has gone in place of one that is still there: each looks
// that the entry the index names is there.
TEST_F(DosFsStamps, AVariantRemovedWithinTheTickIsNeitherRefusedNorOffered) {
    dir.write("gone.txt", "");
    dir.write("Other.txt", "removed");
    dir.write("other.txt", "still there");
    DosFileSystem creates(dir.path(), options());
    // Both list the directory, for a name each makes at its probe.
    EXPECT_EQ(probe("FIRST.TXT"), dos::file_not_found);
    EXPECT_EQ(creates.probe_placeholder("SECOND.TXT").status.code, dos::file_not_found);
    ::unlink(dir.at("gone.txt").c_str());
    ::unlink(dir.at("Other.txt").c_str());
    EXPECT_EQ(fs.directory_listings(), 1u);
    EXPECT_EQ(creates.directory_listings(), 1u);

    const ProbeResult found = fs.probe_placeholder("OTHER.TXT");
    ASSERT_FALSE(found.status.failed) << "other.txt is there";
    EXPECT_EQ(std::string(found.block.begin(), found.block.begin() + static_cast<long>(found.size)),
              "still there");

    const OpenResult made = creates.create_placeholder("GONE.TXT");
    EXPECT_FALSE(made.status.failed) << "no entry matches GONE.TXT any more";
    if (!made.status.failed) creates.close(made.handle);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"FIRST.TXT", "GONE.TXT", "SECOND.TXT", "other.txt"}));
}

TEST_F(DosFsStamps, AStampThatCannotBeReadIsTheProbesFailure) {
    DosFsOptions failing = options();
    failing.directory_stamp = [](int, DirStamp&, const Cancel&) {
        errno = EIO;
        return -1;
    };
    DosFileSystem unreadable(dir.path(), failing);
    const ProbeResult opened = unreadable.probe_placeholder("MISSING.TXT");
    ASSERT_TRUE(opened.status.device_error) << "EIO is a read fault";
    EXPECT_EQ(opened.status.device_error->error_code, 11);
    EXPECT_TRUE(dir.entries().empty()) << "nothing is made when the variants cannot be known";
}

}  // namespace
}  // namespace nilfile::host
