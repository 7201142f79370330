// Whole runs on real listings and real files, in a pseudo-terminal: what the
// operator sees from the prompt to the last line, and what is on disk after.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/pty_harness.hpp"
#include "e2e/terminal_screens.hpp"
#include "support/sample_listings.hpp"

namespace nilfile::testing {
namespace {

namespace fs = std::filesystem;

// Drives the program through a pseudo-terminal and compares its last screen and the directory it
// ran in with fixed expectations. Every test lays out a temporary directory first, then goes
// through answer_prompt, which types the listing's path and returns the screen left at exit.
// Expected rows are built from the shared prompt and farewell texts, so a change of wording is
// made here once. Failures to open a listing are a parameterized suite; the write-protect case
// needs a real mount and skips itself where that is refused.
const std::string prompt = "ENTER (DRV:\\PATH\\NAME OF DIR FILE): ? ";
const std::string farewell = "                  HOPE YOU ENJOYED USING NILFILE !";
const std::string title = "NILFILE ( A SYSOPS Utility )";

// A file that cannot be opened also yields an empty string, so comparing with "" would not tell a
// missing file from an empty one.
std::string file_contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Starts the program in a directory, answers the prompt, waits for the end.
struct Answered {
    Snapshot screen;
    // Empty when the program did not end in time; wait_exit has then killed it and recorded a
    // failure.
    std::optional<ExitStatus> status;
};

Answered answer_prompt(const fs::path& directory, std::string_view answer) {
    PtySession session({.working_directory = directory});
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has a
    // result to return.
    EXPECT_TRUE(session.wait_for_text(1, 1, "ENTER (DRV:"));
    session.type(answer);
    // Sent apart from the answer, so an empty answer still presses Enter.
    session.type("\r");
    Answered result;
    // Must come before the snapshot: wait_exit also reads what the program wrote just before it
    // ended, and those last rows would otherwise be missing.
    result.status = session.wait_exit();
    result.screen = session.screen();
    return result;
}

TEST(ListingRun, SubDirectoryListingFromPromptToFarewell) {
    TempDir dir;
    dir.write_file("files.lst", sub_directory_listing);
    fs::create_directory(dir.path() / "PHOTOS");
    const Answered run = answer_prompt(dir.path(), "files.lst");
    ASSERT_TRUE(run.status && run.status->exited);
    EXPECT_EQ(run.status->code, 0);
    EXPECT_EQ(window(run.screen),
              (std::vector<std::string>{prompt + "files.lst", "OPENING files.lst", "Creating LETTERS .TXT",
                                        "Creating NOTES   .", farewell}));
    // Nine columns for the verb and its blank, eight for the padded name, one for the dot and
    // three for the blank extension make 21.
    EXPECT_EQ(run.screen.row(4).substr(0, 21), "Creating NOTES   .   ");
    EXPECT_TRUE(run.screen.shows(25, 30, title));
    // The shell continues on the row after the farewell line.
    EXPECT_EQ(run.screen.cursor_row, 6);
    EXPECT_EQ(run.screen.cursor_column, 1);
    EXPECT_TRUE(run.screen.cursor_visible);
    // The files on disk: names without the blanks, in capitals, empty.
    EXPECT_EQ(fs::file_size(dir.path() / "LETTERS.TXT"), 0u);
    EXPECT_EQ(fs::file_size(dir.path() / "NOTES"), 0u);
    // The listing, PHOTOS and the two new files: any further entry would be a stray creation.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 4);
}

TEST(ListingRun, SecondRunSkipsAndExistingFilesKeepTheirBytes) {
    TempDir dir;
    dir.write_file("files.lst", sub_directory_listing);
    dir.write_file("notes", "keep me");  // small letters: found as on a FAT disk
    // Only the effect on disk matters here: this run creates LETTERS.TXT, which the next one must
    // then skip.
    answer_prompt(dir.path(), "files.lst");
    const Answered again = answer_prompt(dir.path(), "FILES.LST");
    EXPECT_EQ(trimmed(again.screen, 3), "Skipped  LETTERS .TXT");
    EXPECT_EQ(trimmed(again.screen, 4), "Skipped  NOTES   .");
    EXPECT_EQ(file_contents(dir.path() / "notes"), "keep me");
    // On a file system that tells cases apart, a missed match would leave a second file beside
    // "notes".
    EXPECT_FALSE(fs::exists(dir.path() / "NOTES"));
}

TEST(ListingRun, MoreEntriesThanTheWindowHoldsScrollUnderTheTitle) {
    TempDir dir;
    std::string listing = "..           <DIR>\r\n";
    for (int i = 1; i <= 60; ++i) listing += "FILE" + std::to_string(i) + ".DAT   100\r\n";
    listing += "       60 file(s)\r\n";
    dir.write_file("big.lst", listing);
    const Answered run = answer_prompt(dir.path(), "big.lst");
    EXPECT_TRUE(run.screen.shows(25, 30, title));
    EXPECT_EQ(trimmed(run.screen, 23), farewell);
    EXPECT_EQ(trimmed(run.screen, 22), "Creating FILE60.DAT");
    // 63 lines are written: prompt, opening, 60 entries, farewell. With the farewell on row 23,
    // row 1 holds the entry 21 before FILE60, which is FILE39.
    EXPECT_EQ(trimmed(run.screen, 1), "Creating FILE39.DAT");
    EXPECT_EQ(run.screen.cursor_row, 24);
    for (int i = 1; i <= 60; ++i)
        EXPECT_TRUE(fs::exists(dir.path() / ("FILE" + std::to_string(i) + ".DAT"))) << i;
}

TEST(ListingRun, PlaceholderNamesStayInTheWorkingDirectory) {
    TempDir dir;
    fs::create_directory(dir.path() / "X");  // a name with a separator could land here
    dir.write_file("l.lst", "..  <DIR>\r\nOK.TXT\r\nX\\ESC.TXT\r\n");
    const Answered run = answer_prompt(dir.path(), "l.lst");
    EXPECT_EQ(trimmed(run.screen, 3), "Creating OK.TXT");
    // The create fails before the name is written, so the row stops after the verb and the error
    // takes the next one.
    EXPECT_EQ(trimmed(run.screen, 4), "Creating");
    EXPECT_EQ(trimmed(run.screen, 5), "Error 76  at pgm-ctr: 650");
    EXPECT_TRUE(fs::is_empty(dir.path() / "X"));
}

TEST(ListingRun, ExistingDirectoryOrLinkUnderAnEntrysNameIsNeverTouched) {
    TempDir dir;
    fs::create_directory(dir.path() / "work");
    dir.write_file("target.txt", "outside");
    fs::create_symlink(dir.path() / "target.txt", dir.path() / "work" / "LINK.TXT");
    fs::create_directory(dir.path() / "work" / "SUB.DIR");
    // Two listings, because a failed create ends the run and the second entry of a shared one
    // would never be reached.
    dir.write_file("work/l.lst", "..  <DIR>\r\nLINK.TXT\r\n");
    dir.write_file("work/d.lst", "..  <DIR>\r\nSUB.DIR\r\n");
    // The probe reads through the link: it exists, so it is skipped.
    const Answered link = answer_prompt(dir.path() / "work", "l.lst");
    EXPECT_EQ(trimmed(link.screen, 3), "Skipped  LINK.TXT");
    fs::remove(dir.path() / "target.txt");
    // Now the link dangles: the probe fails and the exclusive create refuses it.
    const Answered dangling = answer_prompt(dir.path() / "work", "l.lst");
    EXPECT_EQ(trimmed(dangling.screen, 3), "Creating");
    EXPECT_EQ(trimmed(dangling.screen, 4), "Error 75  at pgm-ctr: 650");
    // A create that went through the link would have made target.txt again, outside the working
    // directory.
    EXPECT_FALSE(fs::exists(dir.path() / "target.txt")) << "the link was not followed";
    const Answered directory = answer_prompt(dir.path() / "work", "d.lst");
    EXPECT_EQ(trimmed(directory.screen, 3), "Creating");
    EXPECT_EQ(trimmed(directory.screen, 4), "Error 75  at pgm-ctr: 650");
    EXPECT_TRUE(fs::is_directory(dir.path() / "work" / "SUB.DIR"));
}

TEST(ListingRun, EmptyListingAndRootListingRunIntoTheEnd) {
    TempDir dir;
    dir.write_file("empty.lst", "");
    // Has entries and a summary but no "." or ".." line, so the header never ends and the result
    // is the same as for an empty file.
    dir.write_file("root.lst", " Directory of  C:\\\r\n\r\nCOMMAND  COM    25307\r\n        1 file(s)\r\n");
    for (const char* name : {"empty.lst", "root.lst"}) {
        const Answered run = answer_prompt(dir.path(), name);
        EXPECT_EQ(window(run.screen), (std::vector<std::string>{prompt + name, std::string("OPENING ") + name,
                                                                "", "Error 62  at pgm-ctr: 203"}));
        EXPECT_EQ(run.screen.cursor_row, 4);
        // The report is 25 characters long and a blank follows it, which leaves the cursor in
        // column 27 of the same row.
        EXPECT_EQ(run.screen.cursor_column, 27);
    }
}

struct OpenFailure {
    // Also turned into the test's name, so it must stay unique once its blanks have become
    // underscores.
    const char* what;
    std::string answer;
    std::vector<std::string> lines;  // after the opening line
};

// Found by GoogleTest through the type's namespace; without it a failure would print the struct as
// raw bytes.
void PrintTo(const OpenFailure& c, std::ostream* out) { *out << c.what; }

// An empty answer leaves the prompt's own last blank at the end of the row, and that must go too,
// since the rows compared carry no trailing blanks.
std::string trimmed_prompt(const std::string& answer) {
    std::string row = prompt + answer;
    return row.substr(0, row.find_last_not_of(' ') + 1);
}

class ListingOpenFailures : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(ListingOpenFailures, ReportFarewellAndFinalReport) {
    TempDir dir;
    // Serves two cases: "lists" names a directory instead of a file, and "Lists\None.Txt" has a
    // parent that exists, so it gives error 53 where NOWHERE gives 76.
    fs::create_directory(dir.path() / "LISTS");
    const OpenFailure& c = GetParam();
    const Answered run = answer_prompt(dir.path(), c.answer);
    ASSERT_TRUE(run.status && run.status->exited);
    EXPECT_EQ(run.status->code, 0);
    std::vector<std::string> expected = {trimmed_prompt(c.answer),
                                         c.answer.empty() ? "OPENING" : "OPENING " + c.answer};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(window(run.screen), expected);
    // The one entry is LISTS.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1)
        << "nothing was created";
}

// A file not found is reported by name; the other failures share a general line showing 0, and
// only the final report tells them apart by 64, 75 or 76.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListingOpenFailures,
    ::testing::Values(
        OpenFailure{
            "missing", "files.lst", {"files.lst File NOT FOUND!", farewell, "", "Error 53  at pgm-ctr: 187"}},
        OpenFailure{"small letters kept",
                    "Lists\\None.Txt",
                    {"Lists\\None.Txt File NOT FOUND!", farewell, "", "Error 53  at pgm-ctr: 187"}},
        OpenFailure{"other drive",
                    "D:\\FILES.LST",
                    {"D:\\FILES.LST File NOT FOUND!", farewell, "", "Error 53  at pgm-ctr: 187"}},
        OpenFailure{"empty answer",
                    "",
                    {"Critical Error  0 occured with", farewell, "", "Error 64  at pgm-ctr: 187"}},
        OpenFailure{"directory",
                    "lists",
                    {"Critical Error  0 occured with", farewell, "", "Error 75  at pgm-ctr: 187"}},
        OpenFailure{"missing directory",
                    "NOWHERE\\FILES.LST",
                    {"Critical Error  0 occured with", farewell, "", "Error 76  at pgm-ctr: 187"}}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name) {
            // GoogleTest takes only letters, digits and underscores in these names. The cast
            // matters because std::isalnum is undefined for negative char values.
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

TEST(ListingOpenFailure, NotFoundTextStartsTheNextRowWhenItDoesNotFit) {
    TempDir dir;
    const std::string name(70, 'q');
    const Answered run = answer_prompt(dir.path(), name);
    // The prompt's 38 characters and the 70 typed fill rows 1 and 2, and the opening line's 78 fit
    // on row 3. The name with its 16-character message would need 86, so the message moves down
    // whole, its leading blank included.
    EXPECT_EQ(trimmed(run.screen, 4), name);
    EXPECT_EQ(trimmed(run.screen, 5), " File NOT FOUND!");
    EXPECT_EQ(trimmed(run.screen, 6), farewell);
    EXPECT_EQ(trimmed(run.screen, 8), "Error 53  at pgm-ctr: 187");
}

TEST(ListingOpenFailure, TheEmptyAnswersDeviceLineEndsWithTwoBlanks) {
    TempDir dir;
    const Answered run = answer_prompt(dir.path(), "");
    EXPECT_EQ(run.screen.text_at(3, 1, 33), "Critical Error  0 occured with   ");
}

// A read-only file system gives a real write-protect error at a create.
TEST(ListingRun, ReadOnlyFileSystemIsAWriteProtectedDisk) {
    TempDir dir;
    const fs::path mounted = dir.path() / "ro";
    fs::create_directory(mounted);
    if (geteuid() != 0 || ::mount("nilfile-test", mounted.c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "mounting a file system is not permitted here";
    }
    { std::ofstream(mounted / "THERE.TXT") << "x"; }
    // Mounted writable first so that THERE.TXT can be put there. The stream above is a temporary,
    // closed at the end of its statement; a file still open for writing would make this remount
    // fail.
    const bool remounted =
        ::mount("nilfile-test", mounted.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    if (!remounted) {
        ::umount(mounted.c_str());
        GTEST_SKIP() << "remounting read-only is not permitted here";
    }
    // Kept outside the mount, which takes no more files. The entries cover one that is skipped
    // without a write, one whose create fails, and one after the failure.
    dir.write_file("l.lst", "..  <DIR>\r\nTHERE.TXT\r\nMISSING.TXT\r\nLATER.TXT\r\n");
    const Answered run = answer_prompt(mounted, (dir.path() / "l.lst").string());
    ::umount(mounted.c_str());
    // The typed path may wrap, so the lines are found after the opening line.
    const std::vector<std::string> rows = window(run.screen);
    // Guards the iterator arithmetic below. ASSERT leaves the test at once, so the unmount has to
    // come before it.
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(rows.end() - 3, rows.end()),
              (std::vector<std::string>{"Skipped  THERE.TXT", "Creating", "Error 70  at pgm-ctr: 650"}));
    EXPECT_FALSE(fs::exists(mounted / "LATER.TXT"));
}

}  // namespace
}  // namespace nilfile::testing
