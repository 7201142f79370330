/*
 * Runs the DOS file system against real files, directories, FIFOs, sockets and devices in a
 * temporary directory, and checks how DOS names find host files and which DOS error code a failure
 * gives. Two ways of reading are compared: an open by path followed by reads and a close on a
 * handle, and a placeholder's probe, which answers in one call with a status and the first block.
 * The fixture fills the directory with names in mixed case, so that capital DOS names have to be
 * matched to them. Later tests cover what a plain file does not show: data that has not arrived
 * yet, handles already closed, and names that exist but cannot be read.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <future>
#include <thread>

#include "dos_fs_temp_dir.hpp"
#include "host/dos_fs/dos_file_system.hpp"

namespace nilfile::host {
namespace {

using testing_support::TempDir;

// The temporary directory as an absolute DOS path: capitals, backslashes.
std::string dos_absolute(const std::string& host_path) {
    // Gives "C:\TMP\AB" for "/tmp/Ab". The capitals lose the host's spelling, so a path made here
    // opens only if each directory on the way is matched without regard to case.
    std::string dos = "C:";
    for (char c : host_path) dos += c == '/' ? '\\' : static_cast<char>(std::toupper(c));
    return dos;
}

// The two opens for reading: a name that may be any path, and a placeholder's probe.
enum class Reading { any_path, probe };

// Only the first size bytes of the block belong to the file; what lies behind them is left out of
// the comparison.
std::string block_of(const ProbeResult& probed) {
    return {probed.block.begin(), probed.block.begin() + static_cast<long>(probed.size)};
}

// Holds a fresh directory and a file system rooted in it for each test. The stored names are small
// or mixed case, while the tests ask in capitals, so a successful open here has also gone through
// the case matching.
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

    // Opens for input and reads the whole file, or what the probe read of
    // it; "" when the open failed.
    std::string contents(const std::string& name, Reading reading, HostStatus& status) {
        // A probe returns no handle to close: its own close is reported in the result and must
        // succeed even when the probe itself failed.
        if (reading == Reading::probe) {
            const ProbeResult probed = fs.probe_placeholder(name);
            status = probed.status;
            EXPECT_FALSE(probed.closed.failed);
            return status.failed ? "" : block_of(probed);
        }
        const OpenResult opened = fs.open_existing(name);
        status = opened.status;
        if (status.failed) return "";
        std::string all;
        std::uint8_t block[128];
        ReadResult read;
        // A block that is not full marks the end of a regular file. "letters" ends after one read
        // of 7 bytes; a file of exactly 128 bytes would need a second read that delivers 0.
        do {
            read = fs.read(opened.handle, block);
            EXPECT_FALSE(read.status.failed);
            all.append(reinterpret_cast<const char*>(block), read.delivered);
        } while (read.delivered == sizeof block);
        EXPECT_FALSE(fs.close(opened.handle).failed);
        return all;
    }

    // The order matters: the file system is built from the directory's path, so the directory must
    // be declared first. It is then also destroyed last, after the file system is done with it.
    TempDir dir;
    DosFileSystem fs{dir.path()};
};

TEST_F(DosFsOpen, AnyPathNamesResolveAsOnAFatDisk) {
    const std::string absolute = dos_absolute(dir.path());
    // A missing last part gives file_not_found, a missing or non-directory part before it gives
    // path_not_found, and a directory itself gives access_denied. So "SUB\MISSING.TXT",
    // "NODIR\X.TXT" and "SUB\" fail in three different ways. Dropping the first two characters of
    // the absolute path removes "C:" and leaves a path that starts at the root.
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
        HostStatus status;
        const std::string got = contents(c.name, Reading::any_path, status);
        EXPECT_EQ(status.failed, c.failed);
        // The code is compared only for a failure; the 0 in the successful rows is a filler.
        if (c.failed) {
            EXPECT_EQ(status.code, c.code);
        } else {
            EXPECT_EQ(got, c.content);
        }
    }
}

TEST_F(DosFsOpen, PlaceholderProbeStaysInTheWorkingDirectory) {
    dir.make_fifo("pipe");
    // The probe is the open and the read of the first block, as the program
    // makes it; a failure of either is the probe's. A directory refuses the
    // probe's read.
    auto probe = [&](const char* name) {
        const ProbeResult probed = fs.probe_placeholder(name);
        EXPECT_FALSE(probed.closed.failed);
        return probed.status;
    };
    // A probe takes a bare name only. "SUB/INNER.LST" exists and opens as a path above, yet here
    // the separator alone makes it path_not_found, as does a drive letter. Names with nothing left
    // beside blanks and dots fail the same way, and the empty name differs from the path open,
    // which answers file_not_found.
    const struct {
        const char* name;
        bool failed;
        std::uint16_t code;
    } cases[] = {
        {"LETTERS.TXT", false, 0},
        {"LETTERS .TXT", false, 0},
        {"PIPE", false, 0},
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
        const HostStatus status = probe(c.name);
        EXPECT_EQ(status.failed, c.failed);
        // None of these refusals may come back as a device error; they are ordinary DOS error
        // codes.
        EXPECT_FALSE(status.device_error);
        if (c.failed) {
            EXPECT_EQ(status.code, c.code);
        }
    }
}

TEST_F(DosFsOpen, ExactNameWinsThenFirstInByteOrder) {
    // Capitals sort before small letters in byte order, so "Data.bin" comes before "data.bin" and
    // answers for DATA.BIN, which has no exact match. REPORT.TXT has one, and it wins.
    dir.write("report.txt", "lower");
    dir.write("Report.txt", "title");
    dir.write("REPORT.TXT", "upper");
    dir.write("data.bin", "lower");
    dir.write("Data.bin", "title");
    HostStatus status;
    EXPECT_EQ(contents("REPORT.TXT", Reading::probe, status), "upper");
    EXPECT_EQ(contents("DATA.BIN", Reading::probe, status), "title");
    // The same rule for each directory on the listing's path, made here in
    // the reverse of byte order: LISTS\FILES.LST is the one in Lists.
    for (const char* directory : {"lists", "lISTS", "liSTS", "Lists"}) {
        // Each file holds its directory's name, so the content read tells which directory was
        // chosen.
        dir.make_dir(directory);
        dir.write(std::string(directory) + "/FILES.LST", directory);
    }
    EXPECT_EQ(contents("LISTS\\FILES.LST", Reading::any_path, status), "Lists");
    // The same path was resolved to Lists just before; once the exact name appears, the next open
    // must find it instead of keeping the earlier answer.
    dir.make_dir("LISTS");
    dir.write("LISTS/FILES.LST", "exact");
    EXPECT_EQ(contents("LISTS\\FILES.LST", Reading::any_path, status), "exact");
}

TEST_F(DosFsOpen, ReadsOfARegularFileFillTheBufferUntilTheEnd) {
    // 300 bytes make two full blocks of 128 and a rest of 44.
    dir.write("long.txt", std::string(128, 'a') + std::string(128, 'b') + std::string(44, 'c'));
    // The listing is read whole; a placeholder's probe reads its first block only.
    const OpenResult opened = fs.open_existing("LONG.TXT");
    ASSERT_FALSE(opened.status.failed);
    EXPECT_FALSE(opened.reads_may_wait);
    std::uint8_t block[128];
    // The two reads of 0 at the end check that the end of the file stays the end when asked again.
    // Their fill character is unused, since a string of length 0 is expected.
    for (const auto& [expected, fill] :
         {std::pair{128u, 'a'}, {128u, 'b'}, {44u, 'c'}, {0u, ' '}, {0u, ' '}}) {
        const ReadResult read = fs.read(opened.handle, block);
        EXPECT_FALSE(read.status.failed);
        EXPECT_FALSE(read.would_block);
        ASSERT_EQ(read.delivered, expected);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), read.delivered),
                  std::string(expected, fill));
    }
    EXPECT_FALSE(fs.close(opened.handle).failed);
    const ProbeResult probed = fs.probe_placeholder("LONG.TXT");
    ASSERT_FALSE(probed.status.failed);
    EXPECT_EQ(block_of(probed), std::string(128, 'a'));
}

TEST_F(DosFsOpen, UnknownHandlesAreInvalid) {
    std::uint8_t block[4];
    // No open has handed out this number, so both the read and the close must refuse it.
    const ReadResult read = fs.read(12345, block);
    EXPECT_EQ(read.status.code, dos::invalid_handle);
    EXPECT_EQ(read.delivered, 0u);
    EXPECT_EQ(fs.close(12345).code, dos::invalid_handle);
    const OpenResult opened = fs.open_existing("NOTES");
    ASSERT_FALSE(opened.status.failed);
    EXPECT_FALSE(fs.close(opened.handle).failed);
    // The first close ends the handle's life; a second one must report it as invalid.
    EXPECT_EQ(fs.close(opened.handle).code, dos::invalid_handle);
}

TEST_F(DosFsOpen, AFifoWaitsForItsFirstWriterAndEndsWhenTheLastHasGone) {
    // As `cat` waits in its open: before any writer has come there is nothing
    // yet, not the end; once one has come and gone, the data ends there.
    dir.make_fifo("pipe");
    const OpenResult opened = fs.open_existing("PIPE");
    ASSERT_FALSE(opened.status.failed);
    EXPECT_TRUE(opened.reads_may_wait);
    std::uint8_t block[128];
    // A plain read of a FIFO without a writer returns 0, just as at the end of the data. Looking
    // three times checks that the wait for a first writer does not turn into an end by itself.
    for (int look = 0; look < 3; ++look) {
        const ReadResult early = fs.read(opened.handle, block);
        EXPECT_FALSE(early.status.failed);
        EXPECT_TRUE(early.would_block) << "no writer yet";
        EXPECT_EQ(early.delivered, 0u);
        fs.wait_readable(opened.handle, std::chrono::milliseconds(1));
    }
    // Opening a FIFO for writing with O_NONBLOCK fails with ENXIO unless someone has it open for
    // reading, so this also shows that the file system holds its end open.
    const int writer = ::open(dir.at("pipe").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "late", 4), 4);
    ::close(writer);
    // The four bytes stay in the pipe after the writer closes, and must be delivered before the
    // end is reported.
    const ReadResult data = fs.read(opened.handle, block);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), data.delivered), "late");
    const ReadResult end = fs.read(opened.handle, block);
    EXPECT_FALSE(end.status.failed);
    EXPECT_FALSE(end.would_block) << "the writer has gone";
    EXPECT_EQ(end.delivered, 0u);
    EXPECT_FALSE(fs.close(opened.handle).failed);
}

TEST_F(DosFsOpen, APipeDeliversWhatHasArrivedAndNeverBlocks) {
    dir.make_fifo("pipe");
    const OpenResult opened = fs.open_existing("PIPE");
    ASSERT_FALSE(opened.status.failed);
    const int writer = ::open(dir.at("pipe").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    // Smaller than the 8 bytes written below, so that one write takes two reads: 6 bytes, then the
    // remaining 2 without waiting for a full block.
    std::uint8_t block[6];
    ReadResult read = fs.read(opened.handle, block);
    EXPECT_TRUE(read.would_block) << "a writer with nothing written yet";
    fs.wait_readable(opened.handle, std::chrono::milliseconds(1));  // times out
    ASSERT_EQ(::write(writer, "abcdefgh", 8), 8);
    fs.wait_readable(opened.handle, std::chrono::milliseconds(1000));
    read = fs.read(opened.handle, block);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), read.delivered), "abcdef");
    read = fs.read(opened.handle, block);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), read.delivered), "gh");
    ::close(writer);
    read = fs.read(opened.handle, block);
    EXPECT_FALSE(read.would_block);
    EXPECT_EQ(read.delivered, 0u) << "the writer has gone: the end";
    EXPECT_FALSE(fs.close(opened.handle).failed);
}

TEST_F(DosFsOpen, AProbeOfAFifoFindsItAndReadsNothingFromIt) {
    dir.make_fifo("pipe");
    // Its real reader and writer, with data waiting between them.
    const int reader = ::open(dir.at("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // The reader has to be open first, or this open would fail with ENXIO.
    const int writer = ::open(dir.at("pipe").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "data", 4), 4);
    const ProbeResult probed = fs.probe_placeholder("PIPE");
    ASSERT_FALSE(probed.status.failed);
    EXPECT_EQ(probed.size, 0u);
    EXPECT_FALSE(probed.closed.failed);
    // The bytes are still there for the FIFO's real reader.
    char got[8];
    EXPECT_EQ(::read(reader, got, sizeof got), 4);
    ::close(reader);
    ::close(writer);
}

TEST_F(DosFsOpen, AProbeOfADeviceFindsItAndReadsNothingFromIt) {
    // /dev/zero fills any read with zero bytes, so a size of 0 can only mean that no data was
    // taken from it.
    dir.make_link("/dev/zero", "zero");
    const ProbeResult probed = fs.probe_placeholder("ZERO");
    ASSERT_FALSE(probed.status.failed);
    EXPECT_EQ(probed.size, 0u) << "a device under an entry's name exists and is not read";
    EXPECT_FALSE(probed.closed.failed);
}

TEST_F(DosFsOpen, AProbeOfASocketFindsItAlthoughItCannotBeOpened) {
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir.at("sock");
    // Strictly less leaves room for the closing zero, which is not copied but is already there
    // because the address starts out zeroed.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    // Binding creates the socket's name in the directory; nothing needs to listen on it for the
    // probe to find it.
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const ProbeResult probed = fs.probe_placeholder("SOCK");
    ASSERT_FALSE(probed.status.failed) << "a socket under an entry's name exists";
    EXPECT_EQ(probed.size, 0u);
    EXPECT_FALSE(probed.closed.failed);
    ::close(listening);
}

TEST_F(DosFsOpen, AnExactMatchThatIsADanglingLinkIsTheMatchAndNoOtherCaseStandsIn) {
    // Falling back to this file would make the probe succeed with its 10 bytes, so the failure
    // below shows that the dangling link was taken as the match.
    dir.write("report.txt", "other case");
    dir.make_link("nowhere", "REPORT.TXT");
    const ProbeResult probed = fs.probe_placeholder("REPORT.TXT");
    EXPECT_TRUE(probed.status.failed);
    EXPECT_EQ(probed.status.code, dos::file_not_found);
    EXPECT_EQ(probed.size, 0u);
}

TEST_F(DosFsOpen, CharacterDeviceOpensThroughTheRoot) {
    const OpenResult opened = fs.open_existing("C:\\DEV\\NULL");
    ASSERT_FALSE(opened.status.failed);
    // Unlike a regular file, a character device is reported as one whose reads may wait, even
    // though this one ends at once.
    EXPECT_TRUE(opened.reads_may_wait);
    std::uint8_t block[16];
    const ReadResult read = fs.read(opened.handle, block);
    EXPECT_FALSE(read.status.failed);
    EXPECT_EQ(read.delivered, 0u);
    EXPECT_FALSE(fs.close(opened.handle).failed);
}

TEST_F(DosFsOpen, TerminalWithoutControllingTerminalIsADeviceNotReady) {
    const int probe = ::open("/dev/tty", O_RDONLY | O_NONBLOCK | O_NOCTTY);
    // Saved before the close below, which could change errno.
    const int probe_error = errno;
    if (probe >= 0) ::close(probe);
    // The test goes on only when the terminal is refused with ENXIO; any other outcome, a
    // different error included, skips it.
    if (probe >= 0 || probe_error != ENXIO) GTEST_SKIP() << "this process has a controlling terminal";
    const OpenResult opened = fs.open_existing("\\DEV\\TTY");
    EXPECT_TRUE(opened.status.failed);
    // An ASSERT, because the device error is dereferenced on the next line.
    ASSERT_TRUE(opened.status.device_error);
    const DeviceError& error = *opened.status.device_error;
    EXPECT_FALSE(error.disk_error);
    EXPECT_EQ(error.error_code, 2);
    EXPECT_EQ(error.header.attribute, character_device_attribute);
    // The device name fills eight characters, so "TTY" is followed by five blanks.
    EXPECT_EQ(std::string(error.header.name.begin(), error.header.name.end()), "TTY     ");
}

TEST(DosFsWorkingDirectory, DefaultHostUsesTheProcessWorkingDirectory) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    dir.write("here.txt", "here");
    // The working directory belongs to the whole process, so it is saved here and restored below
    // for the tests that follow. Between the two changes only EXPECT checks are used, since a
    // failing ASSERT would return before the way back.
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    {
        // Built only after the change of directory, and gone before the change back, so its whole
        // life is spent in the temporary directory.
        DosFileSystem fs;
        const ProbeResult found = fs.probe_placeholder("HERE.TXT");
        EXPECT_FALSE(found.status.failed);
        EXPECT_EQ(block_of(found), "here");
        const OpenResult made = fs.create_placeholder("MADE.TXT");
        EXPECT_FALSE(made.status.failed);
        EXPECT_FALSE(fs.close(made.handle).failed);
    }
    ASSERT_EQ(::chdir(saved), 0);
    // Checked from the restored directory through the temporary directory's own path, which shows
    // where the file was really made.
    EXPECT_TRUE(dir.exists("MADE.TXT"));
}

}  // namespace
}  // namespace nilfile::host
