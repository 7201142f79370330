// Unattended runs of the real program: the prompt answered from the command
// line, the transcript written to a pipe compared with the screen that an
// interactive run of the same listing leaves, the exit statuses, and a long
// run followed while it goes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/pty_harness.hpp"
#include "e2e/terminal_screens.hpp"
#include "e2e/unattended_runs.hpp"
#include "support/sample_listings.hpp"

namespace nilfile::testing {
namespace {

namespace fs = std::filesystem;

// No byte that a terminal or a log reader would act on: no C0 control but
// the line feeds, no C1 control written in UTF-8.
::testing::AssertionResult no_control_bytes(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool c0 = (byte < 0x20 && byte != '\n') || byte == 0x7F;
        const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (c0 || c1) return ::testing::AssertionFailure() << "byte " << int{byte} << " at " << i;
    }
    return ::testing::AssertionSuccess();
}

struct Unattended {
    std::string transcript;
    std::string errors;
    std::optional<ExitStatus> status;
};

// The same with --listing, standard output a pipe: no screen, a transcript.
Unattended listing_run(const fs::path& directory, std::string_view answer) {
    PtySession session({.working_directory = directory,
                        .stdout_to_pipe = true,
                        .stderr_to_pipe = true,
                        .arguments = {"--listing", std::string(answer)}});
    Unattended result;
    result.status = session.wait_exit();
    result.transcript = session.captured_stdout();
    result.errors = session.captured_stderr();
    EXPECT_EQ(session.output(), "") << "nothing is drawn on the terminal, no mode set";
    return result;
}

struct TranscriptCase {
    const char* what;
    std::string listing;  // AREA.LST; none when empty
    std::string answer;
    Rows transcript;  // every row, the rows the screen ends with last
    int status;
    std::string errors = "";  // standard error: the final error report's line
};

void PrintTo(const TranscriptCase& c, std::ostream* out) { *out << c.what; }

class TranscriptOfTheProgram : public ::testing::TestWithParam<TranscriptCase> {};

TEST_P(TranscriptOfTheProgram, IsEveryRowOnceEndingWithTheScreenOfAnInteractiveRun) {
    const TranscriptCase& c = GetParam();
    TempDir typed_dir, listed_dir;
    if (!c.listing.empty()) {
        typed_dir.write_file("AREA.LST", c.listing);
        listed_dir.write_file("AREA.LST", c.listing);
    }
    const Answered typed = answer_prompt(typed_dir.path(), c.answer);
    const Unattended listed = listing_run(listed_dir.path(), c.answer);
    ASSERT_TRUE(typed.status && listed.status);
    EXPECT_TRUE(typed.status->exited && typed.status->code == 0) << "without --listing the status stays 0";
    ASSERT_TRUE(listed.status->exited);
    EXPECT_EQ(listed.status->code, c.status);
    EXPECT_EQ(listed.errors, c.errors);

    const Rows rows = lines_of(listed.transcript);
    EXPECT_EQ(rows, c.transcript);
    const Rows screen = window(typed.screen);
    ASSERT_LE(screen.size(), rows.size()) << typed.screen.dump();
    EXPECT_EQ(Rows(rows.end() - static_cast<std::ptrdiff_t>(screen.size()), rows.end()), screen)
        << "the transcript ends with the rows the interactive run's screen shows\n"
        << typed.screen.dump();
    EXPECT_TRUE(no_control_bytes(listed.transcript));

    // Both runs made the same placeholders.
    for (const auto& entry : fs::directory_iterator(typed_dir.path()))
        EXPECT_TRUE(fs::exists(listed_dir.path() / entry.path().filename())) << entry.path();
}

const Rows hundred = numbered(100);

// Names with high bytes are made and shown as their glyphs; control bytes
// outside the name's columns are never read as part of it; a name with a
// control byte is no file name, and its create ends the run.
const std::string odd_bytes_listing = listing_of({"CAF\x90     TXT   \x1b[2J\x07  1-02-91",
                                                  "\xe1\x45TA     DAT     12  \x9b"
                                                  "31m",
                                                  "\xdb\xb2\xb1\xb0.ZIP  blocks", "BELL\x07.TXT"});

INSTANTIATE_TEST_SUITE_P(
    Cases, TranscriptOfTheProgram,
    ::testing::Values(TranscriptCase{"a normal run",
                                     sub_directory_listing,
                                     "AREA.LST",
                                     {prompt + "AREA.LST", "OPENING AREA.LST", "Creating LETTERS .TXT",
                                      "Creating NOTES   .", farewell},
                                     0},
                      TranscriptCase{"a run that ends with a final error report",
                                     "",
                                     "area.lst",
                                     {prompt + "area.lst", "OPENING area.lst", "area.lst File NOT FOUND!",
                                      farewell, "", "Error 53  at pgm-ctr: 187"},
                                     1,
                                     "nilfile: Error 53 at pgm-ctr: 187 (file not found)\n"},
                      TranscriptCase{"control bytes and high bytes in names",
                                     odd_bytes_listing,
                                     "AREA.LST",
                                     {prompt + "AREA.LST", "OPENING AREA.LST", "Creating CAF\u00c9    .TXT",
                                      "Creating \u00dfETA    .DAT", "Creating \u2588\u2593\u2592\u2591.ZIP",
                                      "Creating", "Error 76  at pgm-ctr: 650"},
                                     1,
                                     "nilfile: Error 76 at pgm-ctr: 650 (path not found)\n"},
                      TranscriptCase{
                          "a run longer than the screen", listing_of(hundred), "AREA.LST",
                          Rows{prompt + "AREA.LST", "OPENING AREA.LST"} + creating(hundred) + Rows{farewell},
                          0}));

// The exit status tells a script how the run went; the refusals go to
// standard error as one line.
struct StatusCase {
    const char* what;
    std::vector<std::string> arguments;
    std::string listing;         // AREA.LST; none when empty
    bool stdout_to_pipe = true;  // else the terminal
    fs::path stdout_file{};      // standard output to this file instead
    int rows = 25;               // of the terminal
    int status;
    std::string errors;             // standard error, when it goes to a pipe
    std::vector<std::string> made;  // placeholders that exist afterwards
};

void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.what; }

class ExitStatusOfTheProgram : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ExitStatusOfTheProgram, SaysHowTheRunEnded) {
    const StatusCase& c = GetParam();
    TempDir dir;
    if (!c.listing.empty()) dir.write_file("AREA.LST", c.listing);
    PtySession session({.rows = c.rows,
                        .working_directory = dir.path(),
                        .stdout_to_pipe = c.stdout_to_pipe,
                        .stdout_file = c.stdout_file,
                        .stderr_to_pipe = true,
                        .arguments = c.arguments});
    const auto status = session.wait_exit();
    ASSERT_TRUE(status && status->exited);
    EXPECT_EQ(status->code, c.status);
    EXPECT_EQ(session.captured_stderr(), c.errors);
    for (const std::string& name : c.made) EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
}

const std::string one_entry = listing_of({"NEW.TXT"});

INSTANTIATE_TEST_SUITE_P(
    Cases, ExitStatusOfTheProgram,
    ::testing::Values(
        StatusCase{"its last step", {"-l", "AREA.LST"}, one_entry, true, {}, 25, 0, "", {"NEW.TXT"}},
        StatusCase{"a missing listing",
                   {"--listing=AREA.LST"},
                   "",
                   true,
                   {},
                   25,
                   1,
                   "nilfile: Error 53 at pgm-ctr: 187 (file not found)\n",
                   {}},
        StatusCase{"a header without its end",
                   {"--list", "AREA.LST"},
                   "NO DOT\r\n",
                   true,
                   {},
                   25,
                   1,
                   "nilfile: Error 62 at pgm-ctr: 203 (input past the end of the data)\n",
                   {}},
        StatusCase{"an empty answer",
                   {"--listing="},
                   one_entry,
                   true,
                   {},
                   25,
                   1,
                   "nilfile: Error 64 at pgm-ctr: 187 (empty file name)\n",
                   {}},
        StatusCase{"its last step on the terminal",
                   {"-l", "AREA.LST"},
                   one_entry,
                   false,
                   {},
                   25,
                   0,
                   "",
                   {"NEW.TXT"}},
        StatusCase{"a final error report on the terminal", {"-lAREA.LST"}, "", false, {}, 25, 1, "", {}},
        StatusCase{"a terminal too small to start on",
                   {"-l", "AREA.LST"},
                   one_entry,
                   false,
                   {},
                   24,
                   1,
                   "nilfile: the terminal needs at least 25 rows and 40 columns\n",
                   {}},
        StatusCase{"a transcript that cannot be written: the placeholders are made all the same",
                   {"-l", "AREA.LST"},
                   one_entry,
                   false,
                   "/dev/full",
                   25,
                   1,
                   "nilfile: the transcript could not be written: No space left on device\n",
                   {"NEW.TXT"}},
        StatusCase{"a usage error",
                   {"-l", "A\tB"},
                   one_entry,
                   true,
                   {},
                   25,
                   2,
                   "nilfile: the listing name 'A\\x09B' holds a control character; try 'nilfile --help'\n",
                   {}}));

TEST(UnattendedOnTheTerminal, DrawsTheScreenAnInteractiveRunDraws) {
    TempDir typed_dir, listed_dir;
    typed_dir.write_file("AREA.LST", sub_directory_listing);
    listed_dir.write_file("AREA.LST", sub_directory_listing);
    const Answered typed = answer_prompt(typed_dir.path(), "AREA.LST");
    PtySession listed({.working_directory = listed_dir.path(), .arguments = {"--listing", "AREA.LST"}});
    const auto status = listed.wait_exit();
    ASSERT_TRUE(status && status->exited);
    EXPECT_EQ(status->code, 0);
    const Snapshot screen = listed.screen();
    EXPECT_EQ(window(screen), window(typed.screen)) << screen.dump();
    EXPECT_TRUE(screen.shows(25, 30, title_text));
    EXPECT_TRUE(cursor_at(screen, window(screen).size() + 1, 1)) << "the shell goes on after the farewell";
    EXPECT_TRUE(listed.ever_showed(credit_screen)) << "the credit screen is drawn as always";
}

// The transcript as a terminal shows it: its line discipline ends each line
// with a carriage return too.
std::string on_a_terminal(const Rows& rows) {
    std::string text;
    for (const std::string& row : rows) text += row + "\r\n";
    return text;
}

// A terminal that cannot place the cursor (an editor's shell buffer) gets the
// transcript instead of the screen, its mode left as it was while the run goes.
TEST(UnattendedOnADumbTerminal, WritesTheTranscriptThereWithoutRawMode) {
    TempDir dir;
    FifoListing fifo{dir.path() / "AREA.LST"};
    PtySession session({.working_directory = dir.path(),
                        .stderr_to_pipe = true,
                        .arguments = {"-l", "AREA.LST"},
                        .term = "dumb"});
    const Rows names = numbered(30);
    fifo.write("..           <DIR>\r\n" + entries(names));
    ASSERT_TRUE(
        session.wait_for([](const Snapshot& s) { return row_holding(s, "Creating ENTRY101.TXT") != 0; },
                         "the first row of the transcript"));
    ASSERT_TRUE(session.running()) << "the run waits for the rest of the listing";
    const termios during = session.mode();
    EXPECT_EQ(during.c_lflag, session.mode_at_start().c_lflag) << "no raw mode";
    EXPECT_EQ(during.c_iflag, session.mode_at_start().c_iflag) << "no raw mode";
    fifo.write("        0 bytes free\r\n");
    fifo.close();
    const auto status = session.wait_exit();
    ASSERT_TRUE(status && status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(session.output(),
              on_a_terminal(Rows{prompt + "AREA.LST", "OPENING AREA.LST"} + creating(names) + Rows{farewell}))
        << "the transcript alone: no escape sequence";
    EXPECT_EQ(session.captured_stderr(), "");
}

// TERM unset or empty: the same, and the final error report's line goes to
// standard error as from any run that writes a transcript.
TEST(UnattendedOnADumbTerminal, EndsAFinalErrorReportWithItsLineOnStandardError) {
    for (const std::optional<std::string>& term :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        TempDir dir;
        PtySession session({.working_directory = dir.path(),
                            .stderr_to_pipe = true,
                            .arguments = {"-l", "area.lst"},
                            .term = term});
        const auto status = session.wait_exit();
        ASSERT_TRUE(status && status->exited);
        EXPECT_EQ(status->code, 1);
        EXPECT_EQ(session.output(),
                  on_a_terminal({prompt + "area.lst", "OPENING area.lst", "area.lst File NOT FOUND!",
                                 farewell, "", "Error 53  at pgm-ctr: 187"}));
        EXPECT_EQ(session.captured_stderr(), "nilfile: Error 53 at pgm-ctr: 187 (file not found)\n");
    }
}

// A transcript run on a FIFO listing that the test writes in pieces.
struct FifoRun {
    TempDir dir;
    FifoListing fifo{dir.path() / "AREA.LST"};
    PtySession session{
        {.working_directory = dir.path(), .stdout_to_pipe = true, .arguments = {"--listing", "AREA.LST"}}};

    // Thirty entries, of which the last block waits for more: the run has
    // written its first rows and waits with the rest of the screen shown.
    bool waiting() {
        fifo.write("..           <DIR>\r\n" + entries(numbered(30)));
        return session.wait_for_stdout("Creating ENTRY101.TXT\n");
    }
};

TEST(UnattendedRun, ALongRunIsFollowedWhileItGoes) {
    FifoRun run;
    FifoListing& fifo = run.fifo;
    PtySession& session = run.session;
    const Rows names = numbered(90);
    const auto batch = [&](int first, int count) {
        return Rows(names.begin() + first, names.begin() + first + count);
    };
    // Rows leave the screen once more than 24 are printed; the listing is
    // read in blocks of 128 bytes, so each piece fills several of them.
    fifo.write("..           <DIR>\r\n" + entries(batch(0, 40)));
    ASSERT_TRUE(session.wait_for_stdout("Creating ENTRY110.TXT\n"));
    EXPECT_TRUE(session.running()) << "the rows came before the run ended";
    fifo.write(entries(batch(40, 30)));
    ASSERT_TRUE(session.wait_for_stdout("Creating ENTRY130.TXT\n"));
    EXPECT_TRUE(session.running());
    fifo.write(entries(batch(70, 20)) + "        0 bytes free\r\n");
    fifo.close();
    const auto status = session.wait_exit();
    ASSERT_TRUE(status && status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(lines_of(session.captured_stdout()),
              (Rows{prompt + "AREA.LST", "OPENING AREA.LST"} + creating(names) + Rows{farewell}));
}

TEST(UnattendedRun, AStopSignalEndsItWithStatusThreeAndTheRowsOnTheScreenWritten) {
    FifoRun run;
    PtySession& session = run.session;
    ASSERT_TRUE(run.waiting());
    session.settle(std::chrono::milliseconds(100));
    ::kill(session.pid(), SIGTERM);
    const auto status = session.wait_exit();
    ASSERT_TRUE(status && status->exited);
    EXPECT_EQ(status->code, 3);
    const Rows rows = lines_of(session.captured_stdout());
    ASSERT_GE(rows.size(), 24u);
    EXPECT_EQ(rows[0], prompt + "AREA.LST");
    const std::size_t shown = rows.size() - 2;  // entry rows
    EXPECT_EQ(Rows(rows.begin() + 2, rows.end()), creating(numbered(static_cast<int>(shown))))
        << "each entry once, in order, up to the last one the run reached";
    EXPECT_FALSE(fs::exists(run.dir.path() / ("ENTRY" + std::to_string(101 + shown) + ".TXT")));
}

// With nothing drawn the terminal keeps its own mode, so its interrupt and
// quit keys raise the signals that stop the run.
class StopKeyOfTheTerminal : public ::testing::TestWithParam<const char*> {};

TEST_P(StopKeyOfTheTerminal, StopsATranscriptRun) {
    FifoRun run;
    PtySession& session = run.session;
    ASSERT_TRUE(run.waiting());
    const termios mode = session.mode();
    EXPECT_EQ(mode.c_lflag, session.mode_at_start().c_lflag) << "no raw mode";
    EXPECT_EQ(mode.c_cc[VINTR], session.mode_at_start().c_cc[VINTR]);
    session.send(GetParam());
    const auto status = session.wait_exit();
    ASSERT_TRUE(status && status->exited);
    EXPECT_EQ(status->code, 3);
}

INSTANTIATE_TEST_SUITE_P(Keys, StopKeyOfTheTerminal, ::testing::Values("\x03", "\x1c"),
                         [](const auto& info) { return info.param[0] == 3 ? "CtrlC" : "CtrlBackslash"; });

}  // namespace
}  // namespace nilfile::testing
