#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "dos_fs_temp_dir.hpp"
#include "host/dos_fs/dos_file_system.hpp"

namespace nilfile::host {
namespace {

using testing_support::TempDir;

class DosFsIndexRefresh : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

    HostStatus probe(const std::string& name) {
        const OpenResult opened = fs.open_existing(name, NameUse::placeholder);
        if (opened.handle != no_handle) {
            EXPECT_FALSE(fs.close(opened.handle).failed);
        }
        return opened.status;
    }
    HostStatus make(const std::string& name) {
        const OpenResult created = fs.create(name);
        if (created.handle != no_handle) {
            EXPECT_FALSE(fs.close(created.handle).failed);
        }
        return created.status;
    }

    TempDir dir;
    DosFileSystem fs{dir.path()};
};

TEST_F(DosFsIndexRefresh, SeesAFileCreatedBehindItsBack) {
    dir.write("early.txt", "");
    EXPECT_FALSE(probe("EARLY.TXT").failed);
    EXPECT_EQ(probe("LATE.TXT").code, dos::file_not_found);
    dir.write("late.txt", "");
    EXPECT_FALSE(probe("LATE.TXT").failed);
    // The placeholder create sees it too, and does not put LATE.TXT beside it.
    EXPECT_EQ(make("LATE.TXT").code, dos::access_denied);
    EXPECT_FALSE(dir.exists("LATE.TXT"));
}

TEST_F(DosFsIndexRefresh, SeesAFileRemovedOrRenamedBehindItsBack) {
    dir.write("gone.txt", "");
    dir.write("moved.txt", "");
    EXPECT_FALSE(probe("GONE.TXT").failed);
    EXPECT_FALSE(probe("MOVED.TXT").failed);
    ASSERT_EQ(::unlink(dir.at("gone.txt").c_str()), 0);
    ASSERT_EQ(std::rename(dir.at("moved.txt").c_str(), dir.at("Moved.Txt").c_str()), 0);
    EXPECT_EQ(probe("GONE.TXT").code, dos::file_not_found);
    EXPECT_FALSE(probe("MOVED.TXT").failed);
    EXPECT_FALSE(make("GONE.TXT").failed);
    EXPECT_TRUE(dir.exists("GONE.TXT"));
}

TEST_F(DosFsIndexRefresh, SeesItsOwnCreatesWithoutListingAgain) {
    for (int i = 0; i < 200; ++i) {
        std::string name = "P";
        name += std::to_string(i);
        name += ".TXT";
        ASSERT_EQ(probe(name).code, dos::file_not_found) << name;
        ASSERT_FALSE(make(name).failed) << name;
        ASSERT_FALSE(probe(name).failed) << name;
        ASSERT_EQ(make(name).code, dos::access_denied) << name;
    }
    EXPECT_EQ(dir.entries().size(), 200u);
    // A directory that changed just before its first listing is listed at
    // each use until our own create settles its stamp; after that never: a
    // handful of listings, not one per lookup.
    EXPECT_GE(fs.directory_listings(), 1u);
    EXPECT_LE(fs.directory_listings(), 4u);
}

TEST_F(DosFsIndexRefresh, SeesANewDirectoryOnThePath) {
    EXPECT_EQ(probe("X.TXT").code, dos::file_not_found);
    EXPECT_EQ(fs.open_existing("SUB\\X.TXT", NameUse::any_path).status.code, dos::path_not_found);
    dir.make_dir("sub");
    dir.write("sub/x.txt", "");
    const OpenResult opened = fs.open_existing("SUB\\X.TXT", NameUse::any_path);
    ASSERT_FALSE(opened.status.failed);
    EXPECT_FALSE(fs.close(opened.handle).failed);
}

}  // namespace
}  // namespace nilfile::host
