// The built program in a pseudo-terminal, ended in the ways an operator does
// not plan: signals of every kind, a forced end while output runs, and a
// terminal that stops reading. Every way out leaves the terminal in the mode
// it was found in, showing the screen as it stands, the cursor at the output
// position.

#include <gtest/gtest.h>

#include <signal.h>
#include <termios.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/pty_harness.hpp"
#include "e2e/terminal_screens.hpp"

namespace nilfile::testing {
namespace {

namespace fs = std::filesystem;

// What the program left for the next program on the terminal: autowrap on,
// the scroll region the whole screen. Text that runs past the last column
// goes on in the next row, and a line end on row 25 scrolls everything up.
::testing::AssertionResult modes_left_for_the_shell(PtySession& session) {
    session.play("\x1b[10;75Habcdefgh");
    Snapshot s = session.screen();
    if (!s.shows(10, 75, "abcdef") || !s.shows(11, 1, "gh"))
        return ::testing::AssertionFailure() << "autowrap is off\n" << s.dump();
    const std::string bottom = s.row(25);
    session.play("\x1b[25;1H\n");
    s = session.screen();
    if (s.row(24) != bottom || !s.row_blank(25))
        return ::testing::AssertionFailure() << "row 25 did not scroll with the rest\n" << s.dump();
    return ::testing::AssertionSuccess();
}

class Endings : public ::testing::Test {
protected:
    std::unique_ptr<PtySession> start() {
        SessionOptions options;
        options.working_directory = dir.path();
        return std::make_unique<PtySession>(options);
    }

    TempDir dir;
};

struct EndingSignalCase {
    const char* name;
    int signal;
};

void PrintTo(const EndingSignalCase& c, std::ostream* out) { *out << c.name; }

class EndingSignalAtPrompt : public Endings, public ::testing::WithParamInterface<EndingSignalCase> {};

TEST_P(EndingSignalAtPrompt, DiesOfItWithTheTerminalHandedBack) {
    auto session = start();
    ASSERT_TRUE(session->wait_for(at_prompt, "the listing prompt"));
    session->type("half");
    ASSERT_TRUE(session->wait_for_text(1, answer_column, "half"));
    ::kill(session->pid(), GetParam().signal);
    const auto status = session->wait_exit(5s);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->exited);
    EXPECT_EQ(status->signal, GetParam().signal);
    EXPECT_TRUE(mode_handed_back(*session));
    const Snapshot s = session->screen();
    EXPECT_TRUE(s.shows(1, 1, std::string(prompt_text) + "half")) << s.dump();
    EXPECT_TRUE(s.shows(25, 30, title_text)) << s.dump();
    EXPECT_TRUE(cursor_at(s, 1, answer_column + 4)) << s.dump();
    EXPECT_TRUE(modes_left_for_the_shell(*session));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalAtPrompt,
                         ::testing::Values(EndingSignalCase{"Sigusr1", SIGUSR1},
                                           EndingSignalCase{"Sigpipe", SIGPIPE},
                                           EndingSignalCase{"Sigalrm", SIGALRM},
                                           EndingSignalCase{"Sigxcpu", SIGXCPU},
                                           EndingSignalCase{"Sigrtmin3", SIGRTMIN + 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Endings, StopSignalAtThePromptHandsBackTheMode) {
    auto session = start();
    ASSERT_TRUE(session->wait_for(at_prompt, "the listing prompt"));
    ::kill(session->pid(), SIGTERM);
    const auto status = session->wait_exit(5s);
    ASSERT_TRUE(status && status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_TRUE(mode_handed_back(*session));
    EXPECT_TRUE(modes_left_for_the_shell(*session));
}

struct EarlyStopCase {
    const char* name;
    int signal;
    bool forgotten;  // the Ctrl-Break key, pressed while the program loaded
};

void PrintTo(const EarlyStopCase& c, std::ostream* out) { *out << c.name; }

class StopSignalBeforeTheRun : public Endings, public ::testing::WithParamInterface<EarlyStopCase> {};

TEST_P(StopSignalBeforeTheRun, EndsTheRunAtItsFirstPointUnlessItIsTheCtrlBreakKey) {
    SessionOptions options;
    options.working_directory = dir.path();
    options.traced = true;
    PtySession session(options);
    // Signalled once the terminal is the program's, before its run starts.
    std::string why_not;
    if (!session.signal_before_the_run(GetParam().signal, why_not)) GTEST_SKIP() << why_not;
    if (GetParam().forgotten) {
        ASSERT_TRUE(session.wait_for(at_prompt, "the listing prompt"));
        ::kill(session.pid(), SIGTERM);
    }
    const auto status = session.wait_exit(5s);
    ASSERT_TRUE(status);
    ASSERT_TRUE(status->exited) << "ended by signal " << status->signal;
    EXPECT_EQ(status->code, 0);
    EXPECT_TRUE(mode_handed_back(session));
    EXPECT_TRUE(modes_left_for_the_shell(session));
    if (!GetParam().forgotten) {
        EXPECT_FALSE(session.ever_showed(credit_screen)) << "the run went past its first point";
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalBeforeTheRun,
                         ::testing::Values(EarlyStopCase{"Sigterm", SIGTERM, false},
                                           EarlyStopCase{"Sighup", SIGHUP, false},
                                           EarlyStopCase{"Sigint", SIGINT, false},
                                           EarlyStopCase{"Sigquit", SIGQUIT, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The number of the name F0000001.TXT and the like; 0 for anything else.
int entry_number(std::string_view text) {
    int number = 0;
    if (std::sscanf(std::string(text).c_str(), "Creating F%7d.TXT", &number) != 1) return 0;
    return number;
}

TEST_F(Endings, ForcedEndWhileOutputRunsShowsTheScreenAsItStands) {
    // A listing long enough to be still running when it is stopped: frames
    // go out only every 50 ms, so the screen is almost always ahead of the
    // last frame the terminal got.
    std::string listing = "..  <DIR>\r\n";
    constexpr int entry_count = 200000;
    for (int i = 1; i <= entry_count; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "F%07d.TXT\r\n", i);
        listing += line;
    }
    dir.write_file("big.lst", listing);
    auto session = start();
    ASSERT_TRUE(session->wait_for(at_prompt, "the listing prompt"));
    session->type("big.lst\r");
    // A frame may come at any printed item: with the line of an entry
    // begun, or just after it ended.
    ASSERT_TRUE(session->wait_for(
        [](const Snapshot& s) {
            return s.row(24).starts_with("Creating") || s.row(23).starts_with("Creating F");
        },
        "the listing running"));
    // Stopped where it is; then the stop request and a second one, both seen
    // before it runs on: the second one ends the run at once.
    ::kill(session->pid(), SIGSTOP);
    session->settle(200ms);
    ::kill(session->pid(), SIGTERM);
    ::kill(session->pid(), SIGINT);
    ::kill(session->pid(), SIGCONT);
    const auto status = session->wait_exit(10s);
    ASSERT_TRUE(status);
    ASSERT_TRUE(status->exited) << "ended by signal " << status->signal;
    EXPECT_EQ(status->code, 0);
    EXPECT_TRUE(mode_handed_back(*session));

    // Every placeholder made so far, counted on disk.
    int made = 0;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename().string().starts_with("F")) ++made;
    ASSERT_GT(made, 0);
    ASSERT_LT(made, entry_count) << "the listing ended before it was stopped";

    // The window holds the last entries in order, the last one the last made
    // (or the one before it, when the stop came between making and naming).
    const Snapshot s = session->screen();
    int last_row = 24;
    while (last_row > 1 && s.row_blank(last_row)) --last_row;
    int row = last_row;
    if (entry_number(s.row(row)) == 0) --row;  // a line begun, its name not printed yet
    const int last_named = entry_number(s.row(row));
    ASSERT_GT(last_named, 0) << s.dump();
    EXPECT_GE(last_named, made - 1) << "the screen is older than the run\n" << s.dump();
    EXPECT_LE(last_named, made) << s.dump();
    for (int earlier = row - 1; earlier >= 1 && earlier > row - 20; --earlier)
        ASSERT_EQ(entry_number(s.row(earlier)), last_named - (row - earlier)) << s.dump();
    EXPECT_TRUE(s.shows(25, 30, title_text)) << s.dump();

    // The cursor where the output stopped: after the last text, or at the
    // start of the row after a finished line.
    std::string last_text = s.row(last_row);
    last_text.erase(last_text.find_last_not_of(' ') + 1);
    const int after_text = static_cast<int>(last_text.size()) + (last_text == "Creating" ? 2 : 1);
    EXPECT_TRUE(cursor_at(s, last_row, after_text) || cursor_at(s, last_row + 1, 1)) << s.dump();
    EXPECT_TRUE(modes_left_for_the_shell(*session));
}

TEST_F(Endings, StopSignalEndsTheRunWhileTheTerminalDoesNotRead) {
    auto session = start();
    ASSERT_TRUE(session->wait_for(at_prompt, "the listing prompt"));
    session->fill_output_queue();
    session->send("x");  // its echo finds no room
    std::this_thread::sleep_for(100ms);
    ::kill(session->pid(), SIGTERM);
    // One stop signal is enough, even though nothing the program writes can
    // reach the terminal any more.
    const auto status = session->wait_exit_unread(15s);
    ASSERT_TRUE(status);
    ASSERT_TRUE(status->exited) << "ended by signal " << status->signal;
    EXPECT_EQ(status->code, 0);
    EXPECT_TRUE(mode_handed_back(*session));
}

TEST_F(Endings, RunGoesOnWhileTheTerminalDoesNotRead) {
    dir.write_file("list.txt", "..  <DIR>\r\nMADE.TXT\r\n");
    auto session = start();
    ASSERT_TRUE(session->wait_for(at_prompt, "the listing prompt"));
    session->fill_output_queue();
    session->send("list.txt\r");
    // The echo and every frame after it find no room: the run does not wait on them for ever.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!fs::exists(dir.path() / "MADE.TXT") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(fs::exists(dir.path() / "MADE.TXT")) << "the run is stuck on the terminal";
    const auto status = session->wait_exit_unread(15s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_TRUE(mode_handed_back(*session));
}

TEST_F(Endings, FrameTheTerminalDidNotTakeIsDrawnWholeOnceItReadsAgain) {
    auto session = start();
    ASSERT_TRUE(session->wait_for(at_prompt, "the listing prompt"));
    session->fill_output_queue();
    session->send("ab");
    // Longer than a frame waits for room: the program has given the frame up.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    const std::size_t before = session->output().size();
    ASSERT_TRUE(session->wait_for(
        [](const Snapshot& s) {
            return s.shows(1, 1, std::string(prompt_text) + "ab ") && cursor_at(s, 1, 41);
        },
        "the answer drawn once the terminal reads again"));
    // Drawn whole, after whatever part of the lost frame was cut off had been ended.
    const std::string& out = session->output();
    const auto recovery = out.find("\x18\x80\x80\x80\x1b[1;1H \x1b[?2026l", before);
    ASSERT_NE(recovery, std::string::npos);
    EXPECT_NE(out.find("\x1b[2J", recovery), std::string::npos);
    EXPECT_TRUE(session->screen().shows(25, 30, title_text));
    session->type("c");
    EXPECT_TRUE(session->wait_for_text(1, answer_column, "abc"));
}

}  // namespace
}  // namespace nilfile::testing
