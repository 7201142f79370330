// The built program in a pseudo-terminal, as an operator sees it: the credit
// screen, the title screen and prompt, typing the answer, the end of the run,
// the stop request, a hang-up, terminals of other sizes and no terminal.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/pty_harness.hpp"
#include "e2e/terminal_screens.hpp"

namespace nilfile::testing {
namespace {

// Every cell of the program's screen grey on black, set explicitly.
::testing::AssertionResult grey_on_black(const Snapshot& s, int rows, int columns) {
    for (int row = 1; row <= rows; ++row)
        for (int column = 1; column <= columns; ++column) {
            const EmulatorCell& cell = s.cell(row, column);
            if (cell.fg.is_default || cell.fg.index != 7 || cell.bg.is_default || cell.bg.index != 0)
                return ::testing::AssertionFailure() << "cell " << row << ";" << column << " fg "
                                                     << cell.fg.index << " bg " << cell.bg.index << "\n"
                                                     << s.dump();
        }
    return ::testing::AssertionSuccess();
}

class Session : public ::testing::Test {
protected:
    std::unique_ptr<PtySession> start(int rows = 25, int columns = 80) {
        SessionOptions options;
        options.rows = rows;
        options.columns = columns;
        options.working_directory = dir.path();
        return std::make_unique<PtySession>(options);
    }

    TempDir dir;
};

TEST_F(Session, CreditScreenIsShownOnItsOwnThenTheTitleAndPrompt) {
    auto session = start();
    ASSERT_TRUE(session->wait_for(at_prompt, "the listing prompt"));
    EXPECT_TRUE(session->ever_showed(credit_screen)) << "the credit screen never reached the terminal";
    const Snapshot s = session->screen();
    EXPECT_TRUE(s.shows(25, 30, title_text)) << s.dump();
    for (int row = 2; row <= 24; ++row) EXPECT_TRUE(s.row_blank(row)) << s.dump();
    EXPECT_TRUE(grey_on_black(s, 25, 80));
    EXPECT_EQ(session->output().find("\x1b[?1049h"), std::string::npos) << "no alternate screen";
}

TEST_F(Session, CreditScreenStaysAboutASecondUnlessAKeyEndsIt) {
    using Clock = std::chrono::steady_clock;
    auto session = start();
    ASSERT_TRUE(session->wait_for(credit_screen, "the credit screen"));
    const auto shown = Clock::now();
    ASSERT_TRUE(session->wait_for(at_prompt, "the listing prompt"));
    const auto stayed = Clock::now() - shown;
    EXPECT_GE(stayed, 500ms) << "the credit pause is far too short";
    EXPECT_LE(stayed, 2000ms) << "the credit pause is far too long";

    auto skipped = start();
    ASSERT_TRUE(skipped->wait_for(credit_screen, "the credit screen"));
    skipped->send("x");
    const auto typed = Clock::now();
    ASSERT_TRUE(skipped->wait_for(at_prompt, "the listing prompt"));
    EXPECT_LT(Clock::now() - typed, 500ms) << "a key did not end the credit pause at once";
}

TEST_F(Session, CreditLineIsTheWholeFixedText) {
    auto session = start();
    ASSERT_TRUE(session->wait_for(at_prompt, "the listing prompt"));
    bool found = false;
    for (const Snapshot& s : session->history()) {
        if (!credit_screen(s)) continue;
        found = true;
        const std::string line = s.text_at(12, 10, 54);
        EXPECT_TRUE(line.ends_with(" HST9600")) << line;
        EXPECT_TRUE(s.text_at(12, 64, 17) == std::string(17, ' ')) << s.dump();
        EXPECT_EQ(s.text_at(14, 10, 14), std::string(14, ' '));
        break;
    }
    EXPECT_TRUE(found);
}

TEST_F(Session, TypedAnswerIsEchoedAndEditedWithBackspaceAndEsc) {
    auto session = start();
    ASSERT_TRUE(session->wait_for(at_prompt, "the listing prompt"));
    session->type("abc");
    ASSERT_TRUE(session->wait_for(
        [](const Snapshot& s) { return s.shows(1, 39, "abc ") && cursor_at(s, 1, 42); }, "abc typed"));
    session->type("\x7f");  // the Backspace key of a terminal sends DEL
    ASSERT_TRUE(
        session->wait_for([](const Snapshot& s) { return s.shows(1, 39, "ab  ") && cursor_at(s, 1, 41); },
                          "one character erased"));
    session->type("xyz");
    session->send("\x1b");  // a lone Esc: known as the Esc key once nothing follows it
    ASSERT_TRUE(session->wait_for(
        [](const Snapshot& s) { return s.text_at(1, 39, 10) == std::string(10, ' ') && cursor_at(s, 1, 39); },
        "the answer erased by Esc"));
    session->settle(100ms);
    session->type("\x03");  // Ctrl-C is a key like any other: ignored by the editor
    session->settle(200ms);
    EXPECT_TRUE(session->running());
    EXPECT_TRUE(at_prompt(session->screen())) << session->screen().dump();
    EXPECT_TRUE(session->screen().row_blank(2));
    session->type("q");
    EXPECT_TRUE(
        session->wait_for([](const Snapshot& s) { return s.shows(1, 39, "q ") && cursor_at(s, 1, 40); },
                          "typing goes on after Ctrl-C"));
}

TEST_F(Session, MissingListingEndsWithTheErrorReportAndTheTerminalHandedBack) {
    auto session = start();
    ASSERT_TRUE(session->wait_for(at_prompt, "the listing prompt"));
    session->type("NOFILE.LST\r");
    ASSERT_TRUE(session->wait_for_text(2, 1, "OPENING NOFILE.LST"));
    const auto status = session->wait_exit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);

    const Snapshot s = session->screen();
    const int farewell = row_holding(s, "HOPE YOU ENJOYED USING NILFILE !");
    ASSERT_GT(farewell, 2) << s.dump();
    EXPECT_TRUE(s.shows(farewell, 1, farewell_text)) << s.dump();
    EXPECT_TRUE(s.row_blank(farewell + 1)) << s.dump();
    const std::string report = "Error 53  at pgm-ctr: 187 ";
    EXPECT_TRUE(s.shows(farewell + 2, 1, report)) << s.dump();
    // The shell goes on where the program's output stopped, the cursor shown.
    EXPECT_TRUE(cursor_at(s, farewell + 2, static_cast<int>(report.size()) + 1)) << s.dump();
    EXPECT_TRUE(s.shows(25, 30, title_text));

    // The modes handed back after the last frame: scroll region, colours, autowrap, cursor.
    const std::string& out = session->output();
    EXPECT_GT(out.rfind("\x1b[r"), out.rfind("\x1b[1;24r"));
    EXPECT_GT(out.rfind("\x1b[0m"), out.rfind("\x1b[0;37;40m"));
    EXPECT_GT(out.rfind("\x1b[?7h"), out.rfind("\x1b[?7l"));
    EXPECT_GT(out.rfind("\x1b[?25h"), out.rfind("\x1b[?25l"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "NOFILE.LST"));
}

TEST_F(Session, NormalEndLeavesTheCursorOnTheRowAfterTheFarewell) {
    dir.write_file("LIST.TXT",
                   " Volume in drive C is BBS\r\n"
                   " Directory of  C:\\FILES\r\n"
                   "\r\n"
                   ".            <DIR>      1-01-90  12:00a\r\n"
                   "..           <DIR>      1-01-90  12:00a\r\n"
                   "NEWONE   TXT      1234  1-01-90  12:00a\r\n"
                   "        1 File(s)    100000 bytes free\r\n");
    auto session = start();
    ASSERT_TRUE(session->wait_for(at_prompt, "the listing prompt"));
    session->type("list.txt\r");
    const auto status = session->wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    const Snapshot s = session->screen();
    EXPECT_TRUE(s.shows(2, 1, "OPENING list.txt")) << s.dump();
    // The name field keeps its blanks on the screen; the file system drops them before the dot.
    EXPECT_TRUE(s.shows(3, 1, "Creating NEWONE  .TXT")) << s.dump();
    EXPECT_TRUE(s.shows(4, 1, farewell_text)) << s.dump();
    EXPECT_TRUE(cursor_at(s, 5, 1)) << s.dump();
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "NEWONE.TXT"));
}

TEST_F(Session, KeysFromAFileAreReadUnchanged) {
    dir.write_file("LIST.TXT", "..  <DIR>\r\nFROMFILE.DAT\r\n");
    // The first key ends the credit pause; the rest is the answer.
    dir.write_file("keys", "xlist.txt\r");
    SessionOptions options;
    options.working_directory = dir.path();
    options.stdin_file = dir.path() / "keys";
    PtySession session(options);
    const auto status = session.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    const Snapshot s = session.screen();
    EXPECT_TRUE(s.shows(1, 1, std::string(prompt_text) + "list.txt")) << s.dump();
    EXPECT_TRUE(s.shows(2, 1, "OPENING list.txt")) << s.dump();
    EXPECT_TRUE(s.shows(3, 1, "Creating FROMFILE.DAT")) << s.dump();
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "FROMFILE.DAT"));
}

TEST_F(Session, EmptyInputEndsTheRunAtThePrompt) {
    // No key can ever come: the end of input is a stop request, so the
    // program neither waits for ever nor spins.
    SessionOptions options;
    options.working_directory = dir.path();
    options.stdin_file = "/dev/null";
    PtySession session(options);
    const auto status = session.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    const Snapshot s = session.screen();
    EXPECT_TRUE(s.shows(1, 1, prompt_text)) << s.dump();
    EXPECT_TRUE(s.row_blank(2)) << s.dump();
    EXPECT_TRUE(s.cursor_visible);
}

struct StopCase {
    const char* name;
    std::string_view key;  // typed at the prompt, or empty
    int signal;            // sent to the program, or 0
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class StopAtPrompt : public Session, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopAtPrompt, EndsAtOnceWithStatusZeroAndNothingMorePrinted) {
    auto session = start();
    ASSERT_TRUE(session->wait_for(at_prompt, "the listing prompt"));
    session->type("half");
    ASSERT_TRUE(session->wait_for_text(1, 39, "half"));
    if (!GetParam().key.empty()) session->send(GetParam().key);
    if (GetParam().signal != 0) ::kill(session->pid(), GetParam().signal);
    const auto status = session->wait_exit(5s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    const Snapshot s = session->screen();
    EXPECT_TRUE(s.shows(1, 1, std::string(prompt_text) + "half")) << s.dump();
    for (int row = 2; row <= 24; ++row) EXPECT_TRUE(s.row_blank(row)) << s.dump();
    EXPECT_TRUE(s.cursor_visible);
}

INSTANTIATE_TEST_SUITE_P(Stops, StopAtPrompt,
                         ::testing::Values(StopCase{"CtrlBackslash", "\x1c", 0},
                                           StopCase{"Sigterm", "", SIGTERM}, StopCase{"Sigint", "", SIGINT},
                                           StopCase{"Sighup", "", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Session, HangUpAtThePromptEndsTheProgram) {
    auto session = start();
    ASSERT_TRUE(session->wait_for(at_prompt, "the listing prompt"));
    session->hang_up();
    const auto status = session->wait_exit(5s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited) << "ended by signal " << status->signal;
    EXPECT_EQ(status->code, 0);
}

TEST_F(Session, ResizeRepaintsEverythingAndKeepsTheWidth) {
    auto session = start();
    ASSERT_TRUE(session->wait_for(at_prompt, "the listing prompt"));
    session->type("abc");
    ASSERT_TRUE(session->wait_for_text(1, 39, "abc"));
    const std::size_t before = session->output().size();
    session->resize(30, 100);
    ASSERT_TRUE(session->wait_for(
        [&](const Snapshot&) { return session->output().find("\x1b[2J", before) != std::string::npos; },
        "a repaint after the resize"));
    ASSERT_TRUE(session->wait_for(
        [](const Snapshot& s) {
            return s.shows(1, 1, std::string(prompt_text) + "abc") && cursor_at(s, 1, 42);
        },
        "the prompt drawn again"));
    const Snapshot s = session->screen();
    EXPECT_TRUE(s.shows(25, 30, title_text)) << s.dump();
    // W stays 80: the title does not move, and typing goes on where it was.
    session->type("d");
    EXPECT_TRUE(session->wait_for_text(1, 39, "abcd"));
}

TEST_F(Session, SuspendHandsTheTerminalBackAndResumeTakesItAgain) {
    auto session = start();
    ASSERT_TRUE(session->wait_for(at_prompt, "the listing prompt"));
    session->type("ab");
    ASSERT_TRUE(session->wait_for_text(1, 39, "ab"));
    const std::size_t before = session->output().size();
    // Ctrl-Z. The harness's program has no shell above it, so the stop itself
    // does not hold (an orphaned process group is not stopped by the terminal's
    // signals); the hand-back and the repaint around it are what is seen.
    session->send("\x1a");
    ASSERT_TRUE(session->wait_for(
        [&](const Snapshot&) {
            const auto handed = session->output().find("\x1b[?25h", before);
            return handed != std::string::npos &&
                   session->output().find("\x1b[2J", handed) != std::string::npos;
        },
        "the terminal handed back and repainted"));
    ASSERT_TRUE(session->wait_for(
        [](const Snapshot& s) {
            return s.shows(1, 1, std::string(prompt_text) + "ab") && cursor_at(s, 1, 41);
        },
        "the prompt drawn again"));
    // Raw mode is back: Esc reaches the editor (a cooked terminal would echo ^[).
    session->send("\x1b");
    EXPECT_TRUE(session->wait_for(
        [](const Snapshot& s) { return s.text_at(1, 39, 4) == "    " && cursor_at(s, 1, 39); },
        "the answer erased"));
}

TEST_F(Session, ResumeAfterAStopPutsRawModeBack) {
    // Stopped and continued as a shell's job control does, the shell setting
    // its own mode meanwhile: on resume the program takes the terminal again.
    auto session = start();
    ASSERT_TRUE(session->wait_for(at_prompt, "the listing prompt"));
    session->type("ab");
    ASSERT_TRUE(session->wait_for_text(1, answer_column, "ab"));
    ::kill(session->pid(), SIGSTOP);
    session->settle(100ms);
    session->set_mode(session->mode_at_start());
    session->play("\x1b[2J\x1b[r$ fg\r\n");
    const std::size_t before = session->output().size();
    ::kill(session->pid(), SIGCONT);
    ASSERT_TRUE(session->wait_for(
        [](const Snapshot& s) {
            return s.shows(1, 1, std::string(prompt_text) + "ab") && cursor_at(s, 1, 41);
        },
        "the prompt drawn again"));
    EXPECT_NE(session->output().find("\x1b[1;24r", before), std::string::npos)
        << "the scroll window not set again";
    const termios mode = session->mode();
    EXPECT_FALSE(mode.c_lflag & (ICANON | ECHO)) << "raw mode not put back";
    EXPECT_FALSE(mode.c_iflag & ICRNL);
    // An Esc reaches the editor at once (a cooked terminal would hold it for a line end).
    session->send("\x1b");
    EXPECT_TRUE(session->wait_for(
        [](const Snapshot& s) { return s.text_at(1, 39, 4) == "    " && cursor_at(s, 1, 39); },
        "the answer erased"));
}

TEST_F(Session, LongOutputShowsProgressWhileItRuns) {
    // Frames during the listing, not only at its end: what the operator sees
    // moves on while the placeholders are made. Long enough to take a good
    // part of a second however fast the probes are.
    std::string listing = "..  <DIR>\r\n";
    for (int i = 1; i <= 600000; ++i) listing += "SAME.TXT\r\n";  // made once, then skipped
    dir.write_file("same.lst", listing);
    auto session = start();
    ASSERT_TRUE(session->wait_for(at_prompt, "the listing prompt"));
    session->type("same.lst\r");
    const auto status = session->wait_exit(30s);
    ASSERT_TRUE(status && status->exited);
    int progress_frames = 0;
    for (const Snapshot& s : session->history())
        if (s.shows(23, 1, "Skipped  SAME.TXT") && row_holding(s, "HOPE YOU ENJOYED") == 0) ++progress_frames;
    EXPECT_GE(progress_frames, 3) << "the listing showed nothing while it ran\n" << session->screen().dump();
}

TEST_F(Session, FortyColumnScreenWrapsTheCreditLine) {
    // 60 columns: W is 40, and the columns beyond it are never drawn on.
    auto session = start(25, 60);
    ASSERT_TRUE(session->wait_for(at_prompt, "the listing prompt"));
    auto wrapped_credit = [](const Snapshot& s) {
        // The 54-character line does not fit after column 10: it starts a row
        // lower at column 1, fills 40 columns and wraps.
        return s.shows(13, 1, credit_text) && s.text_at(14, 1, 14).ends_with("HST9600") &&
               s.text_at(14, 15, 26) == std::string(26, ' ') &&
               s.shows(15, 1, "              Sysop,  Ozzo Flintam");
    };
    EXPECT_TRUE(session->ever_showed(wrapped_credit)) << "no snapshot showed the wrapped credit screen";
    for (const Snapshot& s : session->history())
        for (int row = 1; row <= 25; ++row)
            ASSERT_EQ(s.text_at(row, 41, 20), std::string(20, ' ')) << s.dump();
    EXPECT_TRUE(grey_on_black(session->screen(), 25, 40));
}

TEST_F(Session, LargerTerminalShowsTheScreenInItsTopLeft) {
    auto session = start(30, 100);
    ASSERT_TRUE(session->wait_for(at_prompt, "the listing prompt"));
    EXPECT_TRUE(session->ever_showed(credit_screen));
    const Snapshot s = session->screen();
    EXPECT_TRUE(s.shows(25, 30, title_text)) << s.dump();
    for (const Snapshot& h : session->history()) {
        for (int row = 1; row <= 30; ++row)
            ASSERT_EQ(h.text_at(row, 81, 20), std::string(20, ' ')) << h.dump();
        for (int row = 26; row <= 30; ++row) ASSERT_TRUE(h.row_blank(row)) << h.dump();
    }
    EXPECT_TRUE(grey_on_black(s, 25, 80));
}

// Every SGR sequence the program sent, in order.
std::vector<std::string> sgr_sequences(const std::string& out) {
    std::vector<std::string> found;
    for (std::size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
        const std::size_t end = out.find_first_not_of("0123456789;", at + 2);
        if (end != std::string::npos && out[end] == 'm') found.push_back(out.substr(at, end + 1 - at));
    }
    return found;
}

// NO_COLOR set and not empty: every cell in the terminal's own colours, the
// attributes reset alone; set and empty, it asks for nothing.
TEST(NoColor, DrawsInTheTerminalsOwnColoursWhenSetAndNotEmpty) {
    for (const char* setting : {"NO_COLOR=1", "NO_COLOR="}) {
        const bool own = std::string_view(setting) != "NO_COLOR=";
        TempDir dir;
        PtySession session({.working_directory = dir.path(), .environment = {setting}});
        ASSERT_TRUE(session.wait_for(at_prompt, "the listing prompt"));
        session.type("NOFILE.LST\r");
        const auto status = session.wait_exit();
        ASSERT_TRUE(status && status->exited);
        EXPECT_EQ(status->code, 0);
        const Snapshot s = session.screen();
        EXPECT_TRUE(s.shows(25, 30, title_text)) << s.dump();
        EXPECT_NE(row_holding(s, "Error 53  at pgm-ctr: 187"), 0) << "nothing else changes\n" << s.dump();
        const std::vector<std::string> sgr = sgr_sequences(session.output());
        ASSERT_FALSE(sgr.empty());
        if (own) {
            for (const std::string& sequence : sgr) EXPECT_EQ(sequence, "\x1b[0m");
            for (int row = 1; row <= 25; ++row)
                for (int column = 1; column <= 80; ++column)
                    ASSERT_TRUE(s.cell(row, column).fg.is_default && s.cell(row, column).bg.is_default)
                        << row << ";" << column << "\n"
                        << s.dump();
        } else {
            EXPECT_NE(session.output().find("\x1b[0;37;40m"), std::string::npos) << setting;
            EXPECT_TRUE(grey_on_black(s, 25, 80));
        }
    }
}

struct RefusalCase {
    const char* name;
    int rows;
    int columns;
    bool stdout_to_pipe;
    std::string_view message;
    std::optional<std::string> term = "xterm-256color";
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// A terminal the screen cannot be shown on is the Unix side's refusal: it
// fails, so a script or cron line that forgot --listing does not pass.
TEST_P(Refusal, OneLineOnStandardErrorAndStatusOne) {
    TempDir dir;
    SessionOptions options;
    options.rows = GetParam().rows;
    options.columns = GetParam().columns;
    options.working_directory = dir.path();
    options.stdout_to_pipe = GetParam().stdout_to_pipe;
    options.stderr_to_pipe = true;
    options.term = GetParam().term;
    PtySession session(options);
    const auto status = session.wait_exit(5s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 1);
    EXPECT_EQ(session.captured_stderr(), std::string(GetParam().message) + "\n");
    EXPECT_EQ(session.output(), "") << "nothing reaches the terminal";
    if (GetParam().stdout_to_pipe) {
        EXPECT_EQ(session.captured_stdout(), "");
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

constexpr std::string_view too_small_refusal = "nilfile: the terminal needs at least 25 rows and 40 columns";
INSTANTIATE_TEST_SUITE_P(Start, Refusal,
                         ::testing::Values(RefusalCase{"Rows24", 24, 80, false, too_small_refusal},
                                           RefusalCase{"Columns39", 25, 39, false, too_small_refusal},
                                           RefusalCase{"OutputToPipe", 25, 80, true,
                                                       "nilfile: standard output is not a terminal"},
                                           RefusalCase{"TermDumb", 25, 80, false,
                                                       "nilfile: this terminal (TERM=dumb) cannot show the "
                                                       "screen; try --listing",
                                                       "dumb"},
                                           RefusalCase{"TermEmpty", 25, 80, false,
                                                       "nilfile: this terminal (TERM=) cannot show the "
                                                       "screen; try --listing",
                                                       ""},
                                           RefusalCase{"TermUnset", 25, 80, false,
                                                       "nilfile: this terminal (TERM=unset) cannot show the "
                                                       "screen; try --listing",
                                                       std::nullopt},
                                           RefusalCase{"TermDumbOnASmallTerminal", 24, 80, false,
                                                       "nilfile: this terminal (TERM=dumb) cannot show the "
                                                       "screen; try --listing",
                                                       "dumb"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nilfile::testing
