// The listings in examples/, run as the README shows them: from an empty
// directory beside examples/, answering the prompt with a DOS-style relative
// path. The screen and the files made must be what the README and
// examples/README.md promise.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/pty_harness.hpp"

namespace nilfile::testing {
namespace {

namespace fs = std::filesystem;

const std::string farewell = "                  HOPE YOU ENJOYED USING NILFILE !";
const std::string title = "                             NILFILE ( A SYSOPS Utility )";

struct ExampleCase {
    const char* listing;              // the file in examples/
    std::vector<std::string> window;  // rows 1 to 24, trailing blanks and blank rows at the end left out
    std::vector<std::string> files;   // what the directory holds afterwards, sorted
};

void PrintTo(const ExampleCase& c, std::ostream* out) { *out << c.listing; }

std::string prompt_row(const std::string& listing) {
    return "ENTER (DRV:\\PATH\\NAME OF DIR FILE): ? ..\\examples\\" + listing;
}

std::string opening_row(const std::string& listing) { return "OPENING ..\\examples\\" + listing; }

std::string trimmed(std::string row) { return row.erase(row.find_last_not_of(' ') + 1); }

class ExampleListing : public ::testing::TestWithParam<ExampleCase> {};

TEST_P(ExampleListing, RunInAnEmptyDirectory) {
    const ExampleCase& c = GetParam();
    TempDir dir;
    fs::create_directory_symlink(NILFILE_EXAMPLES_DIR, dir.path() / "examples");
    const fs::path work = dir.path() / "try";
    fs::create_directory(work);

    PtySession session({.working_directory = work});
    ASSERT_TRUE(session.wait_for_text(12, 10, "COMPLIMENTS OF THE LANTERNS BBS"));
    session.type(" ");  // skips the credit screen
    ASSERT_TRUE(session.wait_for_text(1, 1, "ENTER (DRV:"));
    session.type(std::string("..\\examples\\") + c.listing + "\r");
    const auto status = session.wait_exit();
    ASSERT_TRUE(status && status->exited);
    EXPECT_EQ(status->code, 0);

    const Snapshot screen = session.screen();
    std::vector<std::string> window;
    for (int row = 1; row <= 24; ++row) window.push_back(trimmed(screen.row(row)));
    while (!window.empty() && window.back().empty()) window.pop_back();
    EXPECT_EQ(window, c.window) << screen.dump();
    EXPECT_EQ(trimmed(screen.row(25)), title);

    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(work)) {
        files.push_back(entry.path().filename().string());
        EXPECT_TRUE(entry.is_regular_file()) << files.back();
        EXPECT_EQ(entry.file_size(), 0u) << files.back();
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.files);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ExampleListing,
    ::testing::Values(
        // Header and "." passed over up to "..", directories passed over, the
        // summary line ends the scan; names with blanks before the dot and none
        // after it become the files' names without them.
        ExampleCase{"subdir.lst",
                    {prompt_row("subdir.lst"), opening_row("subdir.lst"), "Creating TETRIS  .ZIP",
                     "Creating CHESS   .EXE", "Creating README  .", "Creating EMPIRE  .ZIP", farewell},
                    {"CHESS.EXE", "EMPIRE.ZIP", "README", "TETRIS.ZIP"}},
        // No "." and ".." lines: the header never ends and the program reads
        // past the listing's end.
        ExampleCase{"root.lst",
                    {prompt_row("root.lst"), opening_row("root.lst"), "", "Error 62  at pgm-ctr: 203"},
                    {}},
        // Names written with their dots, descriptions after them; the first
        // line already ends the header, small letters make files in capitals.
        ExampleCase{"filelist.lst",
                    {prompt_row("filelist.lst"), opening_row("filelist.lst"), "Creating TETRIS.ZIP",
                     "Creating CHESS.EXE", "Creating QMODEM.ZIP", "Creating READ.ME", "Creating uploads.txt",
                     farewell},
                    {"CHESS.EXE", "QMODEM.ZIP", "READ.ME", "TETRIS.ZIP", "UPLOADS.TXT"}}),
    [](const auto& info) {
        std::string name = info.param.listing;
        return name.substr(0, name.find('.'));
    });

}  // namespace
}  // namespace nilfile::testing
