// The DOS view made in this process on the tests' share (tests/share_fs/),
// with faults that a share has and a local disk never shows: a create
// refused for want of permission before the server looks whether the name
// exists, and a close whose flush fails. Each answer stays the one the
// file system gives at the entry's turn. And the probes ahead, with a probe
// that the share holds as long as the test wants (a name on the local disk
// that leads onto it), so that what another probe did before it is known.

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/share_test.hpp"
#include "files/file_host.hpp"
#include "host/dos_fs/dos_file_system.hpp"
#include "host/dos_fs/placeholder_turn.hpp"
#include "support/placeholder_entry.hpp"
#include "support/sanitizers.hpp"
#include "support/temp_dir.hpp"

namespace nilfile::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using host::DosFileSystem;

std::string entry(DosFileSystem& files, const std::string& name) { return placeholder_entry(files, name); }

class DosViewFaultsOnTheShare : public ShareTest {
protected:
    // The share's directory WORK, with the file THERE.TXT in it.
    bool work_with_a_file(const ShareOptions& options) {
        if (!mounted(options)) return false;
        fs::create_directory(share().backing() / "WORK");
        write_text(share().backing() / "WORK" / "THERE.TXT", "there");
        return true;
    }
    std::string work() { return (share().mount_point() / "WORK").string(); }
};

// In a pass that creates first, the create of a name that exists is refused
// with EACCES, not EEXIST (the server checks permission first): that proves
// nothing about the name, the probe is made, and the entry is skipped.
TEST_F(DosViewFaultsOnTheShare, ACreateFirstRefusedForPermissionOnANameThatExistsIsSkipped) {
    if (!work_with_a_file({.eacces_create = {"THERE.TXT"}})) return;
    DosFileSystem files(work());
    EXPECT_EQ(entry(files, "FIRST.TXT"), "created");
    EXPECT_EQ(entry(files, "SECOND.TXT"), "created");  // the pass creates first from here on
    EXPECT_EQ(entry(files, "THERE.TXT"), "skipped");
    EXPECT_TRUE(share().wait_for_report("eacces-create THERE.TXT", 10s)) << "no create was made first";
    EXPECT_EQ(names_in(share().backing() / "WORK"),
              (std::set<std::string>{"FIRST.TXT", "SECOND.TXT", "THERE.TXT"}));
}

// The probe's close fails (the share's flush of the file): the entry's
// close tells that failure, a write fault of the disk, and not that all
// went well.
TEST_F(DosViewFaultsOnTheShare, AProbesCloseThatFailsIsTheEntrysCloseError) {
    if (!work_with_a_file({.eio_flush = {"THERE.TXT"}})) return;
    DosFileSystem files(work());
    const ProbeResult probed = files.probe_placeholder("THERE.TXT");
    ASSERT_FALSE(probed.status.failed);
    EXPECT_EQ(std::string(probed.block.begin(), probed.block.begin() + probed.size), "there");
    const HostStatus& closed = probed.closed;
    EXPECT_TRUE(closed.failed);
    ASSERT_TRUE(closed.device_error) << "code " << closed.code;
    EXPECT_EQ(closed.device_error->error_code, 10) << "a write fault";
    EXPECT_TRUE(share().wait_for_report("eio-flush THERE.TXT", 10s));
}

// Probes ahead by one thread, in order, in a directory of the local disk
// that holds HELD, a link to a name on the share whose lookup the server
// holds until it stops: a probe of HELD is under way until then.
class ProbesAheadWithAHeldProbe : public ShareTest {
protected:
    bool started(std::size_t depth, bool stat_first) {
        if (!mounted({.hang = {"HELD.TXT"}})) return false;
        fs::create_symlink(share().mount_point() / "HELD.TXT", local.path() / "HELD");
        directory = ::open(local.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(directory, 0);
        auto features = std::make_shared<host::KernelFeatures>();
        // The kind by a stat first, then the open (as where the kernel has no
        // open of regular files only): a probe that follows HELD waits in its
        // stat, which needs no descriptor.
        if (stat_first) features->regular_only_open = false;
        ahead = std::make_unique<host::PlaceholderTurn>();
        ahead->start_ahead(directory, features, 1, depth, false);
        return ahead->probe_threads() == 1u;
    }
    void post(const std::string& name) { ahead->expect(name); }
    // Names that fill the told names up to the sixteen that are handed to the threads at once.
    void post_fillers(int count) {
        for (int i = 0; i < count; ++i) post("FILL" + std::to_string(i));
    }
    bool held() { return share().wait_for_report("hang HELD.TXT", 10s); }
    void TearDown() override {
        if (ahead) {
            share().stop();  // what the server holds answers now
            EXPECT_TRUE(ahead->stop(std::chrono::steady_clock::now() + 10s));
        }
        ahead.reset();
        if (directory >= 0) ::close(directory);
    }

    TempDir local{"nilfile-ahead"};
    int directory = -1;
    std::unique_ptr<host::PlaceholderTurn> ahead;
};

// The probe thread met the descriptor limit where the run's thread, at the
// turn, does not: the answer it made is not used, and the turn probes the
// existing file itself (a failure to open it would end the run at its
// create, with "Creating" and error 75, for a file that is there).
TEST_F(ProbesAheadWithAHeldProbe, AnAnswerThatRanOutOfDescriptorsIsNotUsed) {
    // The sanitizers' runtime needs a descriptor of its own for the checks
    // it makes on the probe thread meanwhile (a look at an object's type
    // opens a pipe), and takes a check that cannot get one for a fault of
    // the program.
    if (sanitized) GTEST_SKIP() << "every descriptor taken leaves the sanitizer none";
    local.write_file("THERE.TXT", "there");
    if (!started(32, true)) return;
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
    post("THERE.TXT");
    post("HELD");
    post_fillers(14);
    const bool probed = held();  // THERE.TXT, probed before it, is answered
    for (const int fd : taken) ::close(fd);
    ASSERT_TRUE(probed);
    ASSERT_FALSE(taken.empty());
    const host::PlaceholderTurn::Entered told = ahead->enter("THERE.TXT", [] { return true; });
    EXPECT_TRUE(told.told);
    if (told.answer) {
        EXPECT_EQ(told.answer->found, host::Probe::Found::regular) << "error " << told.answer->error;
    }
}

// A told name that does not follow the turns: the names told are forgotten,
// and a slot whose probe is still under way is not handed to a new name
// until that probe is done. Its answer never stands for the new name.
TEST_F(ProbesAheadWithAHeldProbe, ASlotUnderWayIsNotReusedAfterTheNamesAreForgotten) {
    constexpr int depth = 16;
    local.write_file("FIRST.TXT", "first");
    for (int i = 0; i < depth; ++i) local.write_file("N" + std::to_string(i), "new " + std::to_string(i));
    if (!started(depth, false)) return;
    post("FIRST.TXT");
    post("HELD");
    post_fillers(depth - 2);
    ASSERT_TRUE(held());  // FIRST.TXT is answered, HELD under way
    bool released = false;
    const auto release = [&] {
        if (!released) share().stop();
        released = true;
        return true;
    };
    EXPECT_FALSE(ahead->enter("OTHER.TXT", release).told) << "not the name told next";
    // A whole queue of new names; the thread's next probe after HELD's is N0's.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(::inotify_add_watch(watch, (local.path() / "N0").c_str(), IN_OPEN), 0);
    for (int i = 0; i < depth; ++i) post("N" + std::to_string(i));
    release();
    alignas(struct inotify_event) char event[sizeof(struct inotify_event) + 256];
    EXPECT_GT(::read(watch, event, sizeof event), 0);  // HELD's probe is done
    ::close(watch);
    for (int i = 0; i < depth; ++i) {
        const std::string name = "N" + std::to_string(i);
        const host::PlaceholderTurn::Entered told = ahead->enter(name, [] { return true; });
        ASSERT_TRUE(told.told) << name;
        if (!told.answer) continue;
        EXPECT_EQ(told.answer->found, host::Probe::Found::regular)
            << name << ": error " << told.answer->error;
        const std::string expected = "new " + std::to_string(i);
        EXPECT_EQ(std::string(told.answer->block.begin(), told.answer->block.begin() + told.answer->size),
                  expected);
    }
}

}  // namespace
}  // namespace nilfile::testing
