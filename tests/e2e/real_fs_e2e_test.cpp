// Unattended runs of the real program on file systems nobody here wrote: a
// Samba share on 127.0.0.1 through the smbnetfs client, and a FAT image
// through the fusefat driver. Both find a name in any case themselves (an
// open of LATER.TXT finds later.txt, a create of it fails as existing), so
// that the DOS view's own case-blind lookup meets a server that agrees with
// it: a name already there in small letters, one that the server's side gets
// while the run waits for its listing, and one that the listing names twice
// in different case are each skipped, and no file is made twice.
//
// Where they cannot run they are skipped, saying why, unless
// NILFILE_REQUIRE_FUSE=1 says that they must run here: then they fail.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>

#include "e2e/real_mounts.hpp"
#include "e2e/share_test.hpp"
#include "e2e/unattended_program.hpp"
#include "e2e/unattended_runs.hpp"

namespace nilfile::testing {

// Found by GoogleTest for the names of the tests it lists.
void PrintTo(RealFs kind, std::ostream* out) { *out << (kind == RealFs::samba ? "samba" : "fat"); }

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class OnARealFileSystem : public ::testing::TestWithParam<RealFs> {
protected:
    // Mounts the file system for the test; false (the test skipped or
    // failed) when there is none, and the test must return.
    bool mounted() {
        mount_ = std::make_unique<RealMount>(GetParam());
        if (mount_->mounted()) return true;
        tell_none(*mount_);
        return false;
    }
    RealMount& mount() { return *mount_; }
    // The answer that names the listing NAME, which lies beside the mount on the local disk.
    std::string listing_answer(const std::string& name) { return mount().up_to_root() + "/" + name; }

    // Runs the program in the mounted directory until it ends: its transcript's rows.
    Rows run_to_its_end(UnattendedProgram& program) {
        const auto status = program.wait_exit();
        EXPECT_TRUE(status && status->exited && status->code == 0)
            << "status " << (status ? status->code : -1) << ", standard error: " << program.errors();
        return lines_of(program.transcript());
    }

private:
    static void tell_none(const RealMount& mount) {
        if (!mount.failure().empty()) {
            ADD_FAILURE() << mount.failure();
        } else if (fuse_required()) {
            ADD_FAILURE() << "NILFILE_REQUIRE_FUSE=1, but it cannot be mounted: " << mount.unavailable();
        } else {
            GTEST_SKIP() << "it cannot be mounted here: " << mount.unavailable();
        }
    }

    std::unique_ptr<RealMount> mount_;
};

std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_P(OnARealFileSystem, NamesThereInSmallLettersAndDuplicatesInOtherCaseAreSkipped) {
    if (!mounted()) return;
    ASSERT_TRUE(is_fuse_mount(mount().work()));
    write_text(mount().server_side() / "letters.txt", "kept");
    write_text(mount().server_side() / "notes", "kept too");
    ASSERT_TRUE(fs::exists(mount().work() / "LETTERS.TXT"))
        << "the file system itself finds a name in any case";
    write_text(mount().root() / "FILES.LST",
               listing_of({"LETTERS  TXT", "notes", "NEW      TXT", "new.txt", "New      Txt"}));
    const std::string answer = listing_answer("FILES.LST");
    UnattendedProgram program({.working_directory = mount().work(), .listing = answer});
    EXPECT_EQ(run_to_its_end(program),
              (Rows{prompt + answer, "OPENING " + answer, "Skipped  LETTERS .TXT", "Skipped  notes.",
                    "Creating NEW     .TXT", "Skipped  new.txt", "Skipped  New     .Txt", farewell}));
    EXPECT_EQ(names_in(mount().server_side()), (std::set<std::string>{"NEW.TXT", "letters.txt", "notes"}));
    EXPECT_EQ(text_of(mount().server_side() / "letters.txt"), "kept");
    EXPECT_EQ(text_of(mount().server_side() / "notes"), "kept too");
}

TEST_P(OnARealFileSystem, NamesTheServerGetsWhileTheRunWaitsForItsListingAreSkipped) {
    if (!mounted()) return;
    // The listing's first block, its first read, ends a few bytes into the
    // line after FIRST's: the run makes FIRST.TXT and then waits for the rest.
    std::string whole = listing_of({"FIRST    TXT", "LATER    TXT", "other.txt", "later.txt"});
    const std::size_t block = 128;
    const std::size_t cut = 5;
    std::string header = " Directory of  C:\\SHARE";
    header.resize(block - cut - whole.find("LATER") - 2, ' ');
    whole.insert(0, header + "\r\n");
    ASSERT_EQ(whole.find("LATER"), block - cut);
    FifoListing listing(mount().root() / "LATER.LST");
    listing.write(whole.substr(0, block));
    const std::string answer = listing_answer("LATER.LST");
    UnattendedProgram program({.working_directory = mount().work(), .listing = answer});
    // FIRST.TXT made, the run waits for the rest of its listing.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(mount().server_side() / "FIRST.TXT") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(mount().server_side() / "FIRST.TXT")) << "the run did not get to its first entry";
    ASSERT_TRUE(program.running());
    write_text(mount().server_side() / "later.txt", "from another host");
    write_text(mount().server_side() / "Other.Txt", "from another host");
    listing.write(whole.substr(block));
    listing.close();
    EXPECT_EQ(run_to_its_end(program),
              (Rows{prompt + answer, "OPENING " + answer, "Creating FIRST   .TXT", "Skipped  LATER   .TXT",
                    "Skipped  other.txt", "Skipped  later.txt", farewell}));
    EXPECT_EQ(names_in(mount().server_side()),
              (std::set<std::string>{"FIRST.TXT", "Other.Txt", "later.txt"}));
    EXPECT_EQ(text_of(mount().server_side() / "later.txt"), "from another host");
}

INSTANTIATE_TEST_SUITE_P(SambaAndFat, OnARealFileSystem, ::testing::Values(RealFs::samba, RealFs::fat),
                         [](const ::testing::TestParamInfo<RealFs>& info) {
                             return info.param == RealFs::samba ? "SambaShareThroughSmbnetfs"
                                                                : "FatImageThroughFusefat";
                         });

}  // namespace
}  // namespace nilfile::testing
