/*
 * Checks the making of placeholders through DosFileSystem on a real temporary directory. The tests
 * go through create_and_close, and most then read the directory back, so a wrong side effect shows
 * even when the status is right. A name that is already taken, in whatever case, gives
 * access_denied; one that cannot be a file name here gives path_not_found.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "dos_fs_temp_dir.hpp"
#include "host/dos_fs/dos_file_system.hpp"

namespace nilfile::host {
namespace {

using testing_support::TempDir;

class DosFsCreate : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

    // Closes the handle at once, so that loops leak none, and returns the status of the create,
    // not of the close.
    HostStatus create_and_close(const std::string& name) {
        const OpenResult created = fs.create_placeholder(name);
        if (created.handle != no_handle) {
            EXPECT_FALSE(fs.close(created.handle).failed);
        }
        return created.status;
    }

    // Must be declared before fs, which is built from its path and is destroyed first.
    TempDir dir;
    DosFileSystem fs{dir.path()};
};

TEST_F(DosFsCreate, PlaceholderIsANewEmptyFileNamedAsHanded) {
    // The mask can be read only by setting it, so it is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_FALSE(create_and_close("NEW.TXT").failed);
    EXPECT_FALSE(create_and_close("SPACED  .TXT").failed);
    // Padding goes from both parts, and the dot goes with an empty extension: "README".
    EXPECT_FALSE(create_and_close("README  .   ").failed);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"NEW.TXT", "README", "SPACED.TXT"}));
    struct stat st;
    ASSERT_EQ(::stat(dir.at("NEW.TXT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

TEST_F(DosFsCreate, PlaceholderNeverTouchesAnythingThatExists) {
    dir.write("taken.txt", "keep");
    dir.write("EXACT.TXT", "keep exact");
    dir.make_dir("adir");
    dir.write("target.txt", "target");
    dir.make_link("target.txt", "link");
    dir.make_link("target.txt", "LINK2");
    // Creating through a dangling link would make its target, hence the checks for nowhere.txt
    // below.
    dir.make_link("nowhere.txt", "dangle");
    dir.make_link("nowhere2.txt", "DANGLE2");
    const std::vector<std::string> before = dir.entries();
    for (const char* name :
         {"TAKEN.TXT", "TAKEN .TXT", "EXACT.TXT", "ADIR", "LINK", "LINK2", "DANGLE", "DANGLE2"}) {
        SCOPED_TRACE(name);
        const HostStatus status = create_and_close(name);
        EXPECT_TRUE(status.failed);
        EXPECT_EQ(status.code, dos::access_denied);
    }
    EXPECT_EQ(dir.entries(), before);
    EXPECT_EQ(dir.read("taken.txt"), "keep");
    EXPECT_EQ(dir.read("EXACT.TXT"), "keep exact");
    EXPECT_EQ(dir.read("target.txt"), "target");
    EXPECT_FALSE(dir.exists("nowhere.txt"));
    EXPECT_FALSE(dir.exists("nowhere2.txt"));
}

TEST_F(DosFsCreate, PlaceholderNamesThatLeaveTheDirectoryAreRefused) {
    // With A present, "A/B" is refused for its separator and not for a missing directory.
    dir.make_dir("A");
    for (const char* name : {"A/B", "A\\B", "C:X", "", ".", "..", "  .  ", "..  "}) {
        SCOPED_TRACE(name);
        const HostStatus status = create_and_close(name);
        EXPECT_TRUE(status.failed);
        EXPECT_EQ(status.code, dos::path_not_found);
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"A"});
    EXPECT_TRUE(dir.entries("A").empty());
}

TEST_F(DosFsCreate, NamesWithControlBytesAreNoFileNamesForProbeOrCreate) {
    // The "2" is written \x32 because a hex escape takes in all hex digits that follow it.
    for (const char* name : {"\x1b[2J.TXT", "\x1b]0;OWNED\x07", "BELL\x07.TXT", "LINE\nFEED", "CR\r.TXT",
                             "DEL\x7f.TXT", "\x1a", "TAB\t.TXT", "\x9b\x32J\x1b"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(name)));
        const ProbeResult probed = fs.probe_placeholder(name);
        EXPECT_EQ(probed.status.code, dos::path_not_found);
        EXPECT_EQ(probed.size, 0u);
        const HostStatus status = create_and_close(name);
        EXPECT_TRUE(status.failed);
        EXPECT_EQ(status.code, dos::path_not_found);
    }
    EXPECT_TRUE(dir.entries().empty());
    // Bytes from 128 up are no control bytes here.
    EXPECT_FALSE(create_and_close("CAF\xc9.TXT").failed);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"CAF\xc9.TXT"});
}

// Opening a FIFO can block until another process opens its other end, so a wrong open could hang
// this test.
TEST_F(DosFsCreate, AFifoUnderTheNameIsAnExistingNameAndIsNeverOpened) {
    dir.make_fifo("pipe");
    const HostStatus status = create_and_close("PIPE");
    EXPECT_TRUE(status.failed);
    EXPECT_EQ(status.code, dos::access_denied);
    EXPECT_FALSE(status.device_error);
}

}  // namespace
}  // namespace nilfile::host
