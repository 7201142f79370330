#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <future>
#include <thread>

#include "dos_fs_temp_dir.hpp"
#include "host/dos_fs/dos_file_system.hpp"

namespace nilfile::host {
namespace {

using testing_support::RecordingHook;
using testing_support::TempDir;

// The temporary directory as an absolute DOS path: capitals, backslashes.
std::string dos_absolute(const std::string& host_path) {
    std::string dos = "C:";
    for (char c : host_path) dos += c == '/' ? '\\' : static_cast<char>(std::toupper(c));
    return dos;
}

class DosFsOpen : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        dir.write("letters.txt", "letters");
        dir.write("notes", "notes");
        dir.make_dir("sub");
        dir.write("sub/inner.lst", "inner");
        dir.write("Mixed.Dat", "mixed");
    }

    // Opens for input and reads the whole file; "" when the open failed.
    std::string contents(const std::string& name, NameUse use, OsStatus& status) {
        FileHandle handle = -1;
        status = fs.open_existing(name, use, handle);
        if (status.failed) return "";
        std::string all;
        std::uint8_t block[128];
        std::size_t delivered = 0;
        do {
            const OsStatus r = fs.read(handle, block, sizeof block, delivered);
            EXPECT_FALSE(r.failed);
            all.append(reinterpret_cast<const char*>(block), delivered);
        } while (delivered == sizeof block);
        EXPECT_FALSE(fs.close(handle).failed);
        return all;
    }

    TempDir dir;
    DosFileSystem fs{dir.path()};
};

TEST_F(DosFsOpen, AnyPathNamesResolveAsOnAFatDisk) {
    const std::string absolute = dos_absolute(dir.path());
    const struct {
        std::string name;
        bool failed;
        std::uint16_t code;
        std::string content;
    } cases[] = {
        {"LETTERS.TXT", false, 0, "letters"},
        {"LETTERS .TXT", false, 0, "letters"},
        {"LETTERS.TXT ", false, 0, "letters"},
        {"NOTES   .   ", false, 0, "notes"},
        {"MIXED.DAT", false, 0, "mixed"},
        {"SUB\\INNER.LST", false, 0, "inner"},
        {"SUB/INNER.LST", false, 0, "inner"},
        {"SUB   .\\INNER   .LST", false, 0, "inner"},
        {"C:SUB\\INNER.LST", false, 0, "inner"},
        {".\\SUB\\..\\LETTERS.TXT", false, 0, "letters"},
        {absolute + "\\LETTERS.TXT", false, 0, "letters"},
        {absolute + "\\SUB\\INNER.LST", false, 0, "inner"},
        {absolute.substr(2) + "/SUB/INNER.LST", false, 0, "inner"},
        {"D:LETTERS.TXT", true, dos::invalid_drive, ""},
        {"A:\\LETTERS.TXT", true, dos::invalid_drive, ""},
        {"MISSING.TXT", true, dos::file_not_found, ""},
        {"SUB\\MISSING.TXT", true, dos::file_not_found, ""},
        {"NODIR\\X.TXT", true, dos::path_not_found, ""},
        {"NODIR\\DEEPER\\X.TXT", true, dos::path_not_found, ""},
        {"LETTERS.TXT\\X", true, dos::path_not_found, ""},
        {"LETTERS.TXT\\", true, dos::path_not_found, ""},
        {"SUB", true, dos::access_denied, ""},
        {"SUB\\", true, dos::access_denied, ""},
        {"C:", true, dos::access_denied, ""},
        {".", true, dos::access_denied, ""},
        {"C:\\", true, dos::access_denied, ""},
        {"", true, dos::file_not_found, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OsStatus status;
        const std::string got = contents(c.name, NameUse::any_path, status);
        EXPECT_EQ(status.failed, c.failed);
        if (c.failed) {
            EXPECT_EQ(status.code, c.code);
        } else {
            EXPECT_EQ(got, c.content);
        }
    }
}

TEST_F(DosFsOpen, PlaceholderProbeStaysInTheWorkingDirectory) {
    const struct {
        const char* name;
        bool failed;
        std::uint16_t code;
    } cases[] = {
        {"LETTERS.TXT", false, 0},
        {"LETTERS .TXT", false, 0},
        {"MISSING.TXT", true, dos::file_not_found},
        {"SUB", true, dos::access_denied},
        {"SUB/INNER.LST", true, dos::path_not_found},
        {"SUB\\INNER.LST", true, dos::path_not_found},
        {"C:LETTERS.TXT", true, dos::path_not_found},
        {"", true, dos::path_not_found},
        {".", true, dos::path_not_found},
        {"..", true, dos::path_not_found},
        {"  .  ", true, dos::path_not_found},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OsStatus status;
        contents(c.name, NameUse::placeholder, status);
        EXPECT_EQ(status.failed, c.failed);
        if (c.failed) {
            EXPECT_EQ(status.code, c.code);
        }
    }
}

TEST_F(DosFsOpen, ExactNameWinsThenFirstInByteOrder) {
    dir.write("report.txt", "lower");
    dir.write("Report.txt", "title");
    dir.write("REPORT.TXT", "upper");
    dir.write("data.bin", "lower");
    dir.write("Data.bin", "title");
    OsStatus status;
    EXPECT_EQ(contents("REPORT.TXT", NameUse::placeholder, status), "upper");
    EXPECT_EQ(contents("DATA.BIN", NameUse::placeholder, status), "title");
}

TEST_F(DosFsOpen, ReadsFillTheBlockUntilTheEnd) {
    dir.write("long.txt", std::string(300, 'x'));
    FileHandle handle = -1;
    ASSERT_FALSE(fs.open_existing("LONG.TXT", NameUse::any_path, handle).failed);
    std::uint8_t block[128];
    std::size_t delivered = 99;
    for (const std::size_t expected : {128u, 128u, 44u, 0u, 0u}) {
        EXPECT_FALSE(fs.read(handle, block, sizeof block, delivered).failed);
        EXPECT_EQ(delivered, expected);
    }
    EXPECT_FALSE(fs.close(handle).failed);
}

TEST_F(DosFsOpen, UnknownHandlesAreInvalid) {
    std::uint8_t block[4];
    std::size_t delivered = 7;
    EXPECT_EQ(fs.read(12345, block, sizeof block, delivered).code, dos::invalid_handle);
    EXPECT_EQ(delivered, 0u);
    EXPECT_EQ(fs.close(12345).code, dos::invalid_handle);
    FileHandle handle = -1;
    ASSERT_FALSE(fs.open_existing("NOTES", NameUse::any_path, handle).failed);
    EXPECT_FALSE(fs.close(handle).failed);
    EXPECT_EQ(fs.close(handle).code, dos::invalid_handle);
}

TEST_F(DosFsOpen, FifoWithoutWriterOpensAndEndsAtOnce) {
    dir.make_fifo("pipe");
    FileHandle handle = -1;
    ASSERT_FALSE(fs.open_existing("PIPE", NameUse::placeholder, handle).failed);
    std::uint8_t block[128];
    std::size_t delivered = 99;
    EXPECT_FALSE(fs.read(handle, block, sizeof block, delivered).failed);
    EXPECT_EQ(delivered, 0u);
    EXPECT_FALSE(fs.close(handle).failed);
}

TEST_F(DosFsOpen, ShortReadsOfAPipeAreContinued) {
    dir.make_fifo("pipe");
    FileHandle handle = -1;
    ASSERT_FALSE(fs.open_existing("PIPE", NameUse::any_path, handle).failed);
    const std::string path = dir.at("pipe");
    // Until a writer has opened the FIFO, a read finds the end at once.
    std::promise<bool> opened;
    std::thread writer([path, &opened] {
        const int fd = ::open(path.c_str(), O_WRONLY);
        opened.set_value(fd >= 0);
        if (fd < 0) return;
        for (const char* piece : {"abc", "defg", "h"}) {
            [[maybe_unused]] const ssize_t n = ::write(fd, piece, std::char_traits<char>::length(piece));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::close(fd);
    });
    ASSERT_TRUE(opened.get_future().get());
    std::uint8_t block[6];
    std::size_t delivered = 0;
    EXPECT_FALSE(fs.read(handle, block, sizeof block, delivered).failed);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), delivered), "abcdef");
    EXPECT_FALSE(fs.read(handle, block, sizeof block, delivered).failed);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), delivered), "gh");
    writer.join();
    EXPECT_FALSE(fs.close(handle).failed);
}

TEST_F(DosFsOpen, CharacterDeviceOpensThroughTheRoot) {
    FileHandle handle = -1;
    ASSERT_FALSE(fs.open_existing("C:\\DEV\\NULL", NameUse::any_path, handle).failed);
    std::uint8_t block[16];
    std::size_t delivered = 99;
    EXPECT_FALSE(fs.read(handle, block, sizeof block, delivered).failed);
    EXPECT_EQ(delivered, 0u);
    EXPECT_FALSE(fs.close(handle).failed);
}

TEST_F(DosFsOpen, TerminalWithoutControllingTerminalIsADeviceNotReady) {
    const int probe = ::open("/dev/tty", O_RDONLY | O_NONBLOCK | O_NOCTTY);
    const int probe_error = errno;
    if (probe >= 0) ::close(probe);
    if (probe >= 0 || probe_error != ENXIO)
        GTEST_SKIP() << "this process has a controlling terminal";
    RecordingHook hook;
    fs.set_device_error_hook(&hook);
    FileHandle handle = -1;
    EXPECT_TRUE(fs.open_existing("\\DEV\\TTY", NameUse::any_path, handle).failed);
    ASSERT_EQ(hook.events.size(), 1u);
    const DeviceErrorEvent& event = hook.events.front();
    EXPECT_FALSE(event.disk_error);
    EXPECT_EQ(event.error_code, 2);
    EXPECT_EQ(event.header.attribute, character_device_attribute);
    EXPECT_EQ(std::string(event.header.name.begin(), event.header.name.end()), "TTY     ");
}

TEST(DosFsWorkingDirectory, DefaultHostUsesTheProcessWorkingDirectory) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    dir.write("here.txt", "here");
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    {
        DosFileSystem fs;
        FileHandle handle = -1;
        EXPECT_FALSE(fs.open_existing("HERE.TXT", NameUse::placeholder, handle).failed);
        EXPECT_FALSE(fs.close(handle).failed);
        EXPECT_FALSE(fs.create("MADE.TXT", NameUse::placeholder, handle).failed);
        EXPECT_FALSE(fs.close(handle).failed);
    }
    ASSERT_EQ(::chdir(saved), 0);
    EXPECT_TRUE(dir.exists("MADE.TXT"));
}

}  // namespace
}  // namespace nilfile::host
