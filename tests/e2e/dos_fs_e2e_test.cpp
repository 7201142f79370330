// The DOS view of the file system seen from a whole run in a pseudo-terminal:
// what is under an entry's name is never disturbed, and a listing cannot
// put control bytes into the names of the files it makes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/pty_harness.hpp"

namespace nilfile::testing {
namespace {

namespace fs = std::filesystem;

// The rows of the window that hold anything, without trailing blanks.
std::vector<std::string> filled_rows(const Snapshot& screen) {
    std::vector<std::string> rows;
    for (int r = 1; r <= 24; ++r) {
        std::string text = screen.row(r);
        text.erase(text.find_last_not_of(' ') + 1);
        if (!text.empty()) rows.push_back(text);
    }
    return rows;
}

std::vector<std::string> run_listing(const fs::path& directory, const std::string& listing) {
    PtySession session({.working_directory = directory});
    EXPECT_TRUE(session.wait_for_text(1, 1, "ENTER (DRV:"));
    session.type(listing + "\r");
    const std::optional<ExitStatus> status = session.wait_exit();
    EXPECT_TRUE(status && status->exited && status->code == 0);
    return filled_rows(session.screen());
}

std::vector<std::string> entries_of(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DosFsRun, AFifoWithUnreadDataIsSkippedAndKeepsItsData) {
    TempDir dir;
    const fs::path fifo = dir.path() / "PIPE.DAT";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    // Held open for reading and writing, so the FIFO has a writer (and a
    // reader of its own) with data waiting in it for the whole run.
    const int held = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::write(held, "waiting", 7), 7);
    dir.write_file("f.lst", "..  <DIR>\r\nPIPE.DAT\r\n");
    const std::vector<std::string> rows = run_listing(dir.path(), "f.lst");
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[2], "Skipped  PIPE.DAT");
    char got[16] = {};
    EXPECT_EQ(::read(held, got, sizeof got), 7);
    EXPECT_EQ(std::string(got, 7), "waiting");
    ::close(held);
    EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{"PIPE.DAT", "f.lst"}));
}

TEST(DosFsRun, NamesWithControlBytesAreRefusedAndNothingIsCreated) {
    const struct {
        const char* what;
        const char* entry;
    } cases[] = {
        {"escape", "\x1b[2J.TXT"},
        {"bell", "A\x07\x42.TXT"},
        {"delete", "DEL\x7f.TXT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write_file("c.lst", std::string("..  <DIR>\r\n") + c.entry + "\r\nLATER.TXT\r\n");
        const std::vector<std::string> rows = run_listing(dir.path(), "c.lst");
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(rows.back(), "Error 76  at pgm-ctr: 650");
        EXPECT_EQ(rows[rows.size() - 2].substr(0, 8), "Creating");
        EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"c.lst"});
    }
}

}  // namespace
}  // namespace nilfile::testing
