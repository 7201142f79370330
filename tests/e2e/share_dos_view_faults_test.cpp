// The DOS view made in this process on the tests' share (tests/share_fs/),
// with faults that a share has and a local disk never shows: a create
// refused for want of permission before the server looks whether the name
// exists, and a close whose flush fails. Each answer stays the one the
// file system gives at the entry's turn.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "e2e/share_test.hpp"
#include "files/file_host.hpp"
#include "host/dos_fs/dos_file_system.hpp"

namespace nilfile::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using host::DosFileSystem;
using host::DosFsOptions;

// "skipped", "created", or the code of the probe or the create that failed.
std::string entry(DosFileSystem& files, const std::string& name) {
    const OpenResult opened = files.probe_placeholder(name);
    if (!opened.status.failed) {
        files.close(opened.handle);
        return "skipped";
    }
    if (opened.status.code != dos::file_not_found)
        return "probe failed " + std::to_string(opened.status.code);
    const OpenResult made = files.create_placeholder(name);
    if (made.status.failed) return "create failed " + std::to_string(made.status.code);
    files.close(made.handle);
    return "created";
}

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
    const OpenResult opened = files.probe_placeholder("THERE.TXT");
    ASSERT_FALSE(opened.status.failed);
    std::uint8_t block[128];
    const ReadResult read = files.read(opened.handle, block);
    EXPECT_FALSE(read.status.failed);
    EXPECT_EQ(std::string(block, block + read.delivered), "there");
    const HostStatus closed = files.close(opened.handle);
    EXPECT_TRUE(closed.failed);
    ASSERT_TRUE(closed.device_error) << "code " << closed.code;
    EXPECT_EQ(closed.device_error->error_code, 10) << "a write fault";
    EXPECT_TRUE(share().wait_for_report("eio-flush THERE.TXT", 10s));
}

}  // namespace
}  // namespace nilfile::testing
