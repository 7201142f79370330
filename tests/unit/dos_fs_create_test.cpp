#include <gtest/gtest.h>

#include <sys/stat.h>

#include "dos_fs_temp_dir.hpp"
#include "host/dos_fs/dos_file_system.hpp"

namespace nilfile::host {
namespace {

using testing_support::RecordingHook;
using testing_support::TempDir;

class DosFsCreate : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

    OsStatus create_and_close(const std::string& name, NameUse use) {
        FileHandle handle = -1;
        const OsStatus status = fs.create(name, use, handle);
        if (!status.failed) {
            EXPECT_FALSE(fs.close(handle).failed);
        }
        return status;
    }

    TempDir dir;
    DosFileSystem fs{dir.path()};
};

TEST_F(DosFsCreate, PlaceholderIsANewEmptyFileNamedAsHanded) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_FALSE(create_and_close("NEW.TXT", NameUse::placeholder).failed);
    EXPECT_FALSE(create_and_close("SPACED  .TXT", NameUse::placeholder).failed);
    EXPECT_FALSE(create_and_close("README  .   ", NameUse::placeholder).failed);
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
    dir.make_link("nowhere.txt", "dangle");
    dir.make_link("nowhere2.txt", "DANGLE2");
    const std::vector<std::string> before = dir.entries();
    for (const char* name : {"TAKEN.TXT", "TAKEN .TXT", "EXACT.TXT", "ADIR", "LINK", "LINK2",
                             "DANGLE", "DANGLE2"}) {
        SCOPED_TRACE(name);
        const OsStatus status = create_and_close(name, NameUse::placeholder);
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
    dir.make_dir("A");
    for (const char* name : {"A/B", "A\\B", "C:X", "", ".", "..", "  .  ", "..  "}) {
        SCOPED_TRACE(name);
        const OsStatus status = create_and_close(name, NameUse::placeholder);
        EXPECT_TRUE(status.failed);
        EXPECT_EQ(status.code, dos::path_not_found);
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"A"});
    EXPECT_TRUE(dir.entries("A").empty());
}

TEST_F(DosFsCreate, AnyPathEmptiesAnExistingFileUnderItsOwnName) {
    dir.write("full.txt", "contents");
    dir.make_dir("sub");
    EXPECT_FALSE(create_and_close("FULL.TXT", NameUse::any_path).failed);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"full.txt", "sub"}));
    EXPECT_EQ(dir.read("full.txt"), "");
    EXPECT_FALSE(create_and_close("SUB\\NEW.LST", NameUse::any_path).failed);
    EXPECT_FALSE(create_and_close("C:" + dir.path() + "/SUB/ABS.LST", NameUse::any_path).failed);
    EXPECT_EQ(dir.entries("sub"), (std::vector<std::string>{"ABS.LST", "NEW.LST"}));
}

TEST_F(DosFsCreate, AnyPathFailures) {
    dir.make_dir("sub");
    const struct {
        const char* name;
        std::uint16_t code;
    } cases[] = {
        {"NODIR\\X.TXT", dos::path_not_found},
        {"SUB", dos::access_denied},
        {"SUB\\", dos::access_denied},
        {"C:", dos::access_denied},
        {"E:X.TXT", dos::invalid_drive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OsStatus status = create_and_close(c.name, NameUse::any_path);
        EXPECT_TRUE(status.failed);
        EXPECT_EQ(status.code, c.code);
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"sub"});
}

TEST_F(DosFsCreate, FifoWithoutReaderIsADriveNotReadyOnTheDisk) {
    dir.make_fifo("pipe");
    // Without a hook the device error is a plain general failure.
    FileHandle handle = -1;
    OsStatus status = fs.create("PIPE", NameUse::any_path, handle);
    EXPECT_TRUE(status.failed);
    EXPECT_EQ(status.code, dos::general_failure);

    RecordingHook hook;
    fs.set_device_error_hook(&hook);
    status = fs.create("PIPE", NameUse::any_path, handle);
    EXPECT_TRUE(status.failed);
    ASSERT_EQ(hook.events.size(), 1u);
    const DeviceErrorEvent& event = hook.events.front();
    EXPECT_TRUE(event.disk_error);
    EXPECT_EQ(event.drive, 2);
    EXPECT_EQ(event.error_code, 2);
    EXPECT_EQ(event.header.attribute, disk_attribute);

    fs.set_device_error_hook(nullptr);
    status = fs.create("PIPE", NameUse::any_path, handle);
    EXPECT_EQ(status.code, dos::general_failure);
    EXPECT_EQ(hook.events.size(), 1u);
}

}  // namespace
}  // namespace nilfile::host
