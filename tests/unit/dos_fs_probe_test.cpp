// The probe is the truth: what a placeholder's probe answers is what the file
// system says at the entry's turn. The exact name is always asked; a missing
// name is made right at the probe and handed to the create that follows; the
// probe opens regular files only; a directory whose listing fails gives that
// failure, not "missing".

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dos_fs_temp_dir.hpp"
#include "host/dos_fs/dos_file_system.hpp"
#include "host/dos_fs/working_directory.hpp"

namespace nilfile::host {
namespace {

using testing_support::as_nobody;
using testing_support::opened_meanwhile;
using testing_support::TempDir;

std::uint16_t probe(DosFileSystem& fs, const std::string& name) {
    const ProbeResult probed = fs.probe_placeholder(name);
    EXPECT_FALSE(probed.closed.failed);
    return probed.status.failed ? probed.status.code : 0;
}

std::uint16_t make(DosFileSystem& fs, const std::string& name) {
    const OpenResult created = fs.create_placeholder(name);
    if (created.handle != no_handle) {
        EXPECT_FALSE(fs.close(created.handle).failed);
    }
    return created.status.failed ? created.status.code : 0;
}

class DosFsProbe : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
    TempDir dir;
};

TEST_F(DosFsProbe, NothingRememberedAnswersNotThere) {
    // Without notification, and with a stamp that never shows the change (as
    // on a share written by another host, within one tick of the stamp), the
    // index cannot know of the new file; the probe asks for it all the same.
    DosFsOptions options;
    options.changes = ChangeDetection::stamps;
    options.directory_stamp = [](int, DirStamp& stamp, const Cancel&) {
        stamp = DirStamp{};
        return 0;
    };
    const auto frozen = std::chrono::steady_clock::now();
    options.clock = [frozen] { return frozen; };
    DosFileSystem fs(dir.path(), options);
    EXPECT_EQ(probe(fs, "FIRST.TXT"), dos::file_not_found);  // the index is built
    EXPECT_EQ(make(fs, "FIRST.TXT"), 0);
    dir.write("LATER.TXT", "made by someone else");
    EXPECT_EQ(probe(fs, "LATER.TXT"), 0);
    EXPECT_EQ(make(fs, "LATER.TXT"), dos::access_denied);
    EXPECT_EQ(dir.read("LATER.TXT"), "made by someone else");
}

TEST_F(DosFsProbe, AMissingNameIsMadeAtTheProbeAndTheCreateTakesIt) {
    DosFileSystem fs(dir.path());
    EXPECT_EQ(probe(fs, "NEW     .TXT"), dos::file_not_found);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"NEW.TXT"}) << "made at the probe's turn";
    const OpenResult created = fs.create_placeholder("NEW     .TXT");
    ASSERT_FALSE(created.status.failed) << "the create takes what the probe made";
    EXPECT_FALSE(fs.close(created.handle).failed);
    struct stat st;
    ASSERT_EQ(::stat(dir.at("NEW.TXT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    // A create that follows no probe of its name is the ordinary exclusive one.
    EXPECT_EQ(make(fs, "NEW.TXT"), dos::access_denied);
    EXPECT_EQ(make(fs, "OTHER.TXT"), 0);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"NEW.TXT", "OTHER.TXT"}));
}

TEST_F(DosFsProbe, ANameMadeByAnotherProgramJustBeforeTheCreateIsAnExistingFile) {
    // In a pass that creates first, the create meets a name that another
    // program made a moment ago: the entry counts as existing, probed as
    // such, its file left as it is.
    DosFsOptions options;
    WorkingDirectory working(dir.path(), options);
    const NeverCancel never;
    ASSERT_EQ(working.hold(never), 0);
    dir.write("RACE.TXT", "theirs");
    HostName name;
    ASSERT_TRUE(name.assign("RACE.TXT"));
    const Turn turn = working.turn(name, true, never);
    EXPECT_FALSE(turn.made);
    EXPECT_EQ(turn.probe.found, Probe::Found::regular);
    EXPECT_EQ(
        std::string(turn.probe.block.begin(), turn.probe.block.begin() + static_cast<long>(turn.probe.size)),
        "theirs");
    EXPECT_EQ(dir.read("RACE.TXT"), "theirs");
}

TEST_F(DosFsProbe, ALinkThatLeadsNowhereIsProbedOnceAndTheCreateRefusesIt) {
    dir.make_link("nowhere", "LINK.TXT");
    dir.write("link.txt", "other case");
    DosFileSystem fs(dir.path());
    EXPECT_EQ(probe(fs, "LINK.TXT"), dos::file_not_found);
    EXPECT_EQ(make(fs, "LINK.TXT"), dos::access_denied);
    dir.make_link("nowhere", "ALONE.TXT");
    EXPECT_EQ(probe(fs, "ALONE.TXT"), dos::file_not_found);
    EXPECT_EQ(make(fs, "ALONE.TXT"), dos::access_denied);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"ALONE.TXT", "LINK.TXT", "link.txt"}));
}

TEST_F(DosFsProbe, AFifoADeviceOrALinkToOneIsFoundAndNeverOpened) {
    dir.make_fifo("pipe");
    dir.make_link("pipe", "LINKED");
    // A device of the probe's own (a null device, as root), so that no other
    // program's opens are seen; otherwise the machine's null device, unwatched.
    const bool own_device = ::mknod(dir.at("device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    if (!own_device) dir.make_link("/dev/null", "device");
    dir.make_link("device", "LINKED.DEV");
    const struct {
        const char* name;
        const char* watched;
    } cases[] = {{"PIPE", "pipe"}, {"LINKED", "pipe"}, {"DEVICE", "device"}, {"LINKED.DEV", "device"}};
    DosFileSystem fs(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto probe_it = [&] { EXPECT_EQ(probe(fs, c.name), 0) << "it exists"; };
        if (own_device || std::string(c.watched) == "pipe") {
            EXPECT_FALSE(opened_meanwhile(dir.at(c.watched), probe_it));
        } else {
            probe_it();
        }
    }
    EXPECT_EQ(make(fs, "PIPE"), dos::access_denied);
}

TEST_F(DosFsProbe, AListingThatRunsOutOfDescriptorsGivesThatFailure) {
    // The listing's name in small letters: finding it needs a pass over the
    // directory, and with no descriptor left the pass cannot be made.
    dir.write("list.txt", "listing");
    DosFsOptions sequential;
    sequential.threads = 0u;
    DosFileSystem fs(dir.path(), sequential);
    ASSERT_EQ(probe(fs, "WARM.TXT"), dos::file_not_found);  // the directory is held
    std::vector<int> taken;
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY);
        if (fd < 0) break;
        taken.push_back(fd);
    }
    ASSERT_FALSE(taken.empty());
    const OpenResult opened = fs.open_existing("LIST.TXT");
    for (const int fd : taken) ::close(fd);
    EXPECT_TRUE(opened.status.failed);
    EXPECT_EQ(opened.status.code, dos::too_many_open_files) << "not a missing file";
    if (!opened.status.failed) fs.close(opened.handle);
}

// An existing file whose first block cannot be read: the probe opens it and
// its read fails, with the read fault of that block, whether the probe was
// made at the turn or ahead of it; it is not an existing file that reads as
// Skipped. (The start of /proc/self/mem is no mapped memory: a read there
// fails with EIO.)
TEST_F(DosFsProbe, AFirstBlockThatCannotBeReadIsTheProbesFailure) {
    dir.make_link("/proc/self/mem", "MEM.TXT");
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "with probes ahead" : "probed at its turn");
        DosFsOptions options;
        options.threads = ahead ? 1u : 0u;  // asked for: one processor would give none
        options.probe_ahead_in_every_pass = true;
        DosFileSystem fs(dir.path(), options);
        if (ahead) {
            ASSERT_GT(fs.room_ahead(), 0u);
            ASSERT_GT(fs.probe_threads(), 0u);
            fs.expect_probe("MEM.TXT");
        }
        const ProbeResult probed = fs.probe_placeholder("MEM.TXT");
        EXPECT_TRUE(probed.status.failed);
        ASSERT_TRUE(probed.status.device_error);
        EXPECT_EQ(probed.status.device_error->error_code, 11) << "a read fault";
        EXPECT_EQ(probed.size, 0u);
    }
}

TEST_F(DosFsProbe, PermissionsDecideForTheProbeAndTheCreateAlike) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to set up directories for another user";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // Searchable and writable but not listable by nobody: exact names only.
    dir.make_dir("unlisted");
    dir.write("unlisted/HERE.TXT", "");
    dir.write("unlisted/other.txt", "");
    ASSERT_EQ(::chown(dir.at("unlisted").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(dir.at("unlisted").c_str(), 0300), 0);
    // Listable but not writable by nobody: a missing name cannot be made.
    dir.make_dir("readonly");
    const auto outcome = as_nobody([&] {
        std::string out;
        {
            DosFileSystem fs(dir.at("unlisted"));
            out += std::to_string(probe(fs, "HERE.TXT")) + " ";
            out += std::to_string(probe(fs, "OTHER.TXT")) + " ";
            out += std::to_string(make(fs, "OTHER.TXT")) + " ";
        }
        DosFileSystem fs(dir.at("readonly"));
        out += std::to_string(probe(fs, "NEW.TXT")) + " ";
        out += std::to_string(make(fs, "NEW.TXT"));
        return out;
    });
    ASSERT_TRUE(outcome) << "could not run as nobody";
    EXPECT_EQ(*outcome, "0 5 5 2 5") << "found; access denied twice; missing, and the create refused";
    ::chmod(dir.at("unlisted").c_str(), 0700);
    EXPECT_EQ(dir.entries("unlisted"), (std::vector<std::string>{"HERE.TXT", "other.txt"}));
    EXPECT_TRUE(dir.entries("readonly").empty());
}

}  // namespace
}  // namespace nilfile::host
