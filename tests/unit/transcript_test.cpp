// Unattended runs in-process: the answer typed ahead through the line editor,
// and the transcript, which must hold every row of the window from the
// prompt row on, once, in order, whichever way the rows leave the screen.

#include "host/unattended/transcript.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/texts.hpp"
#include "host/command_line.hpp"
#include "host/terminal/signals.hpp"
#include "host/unattended/signal_keyboard.hpp"
#include "host/unattended/typed_ahead.hpp"
#include "support/run_harness.hpp"

namespace nilfile::testing {
namespace {

using Rows = std::vector<std::string>;

const std::string prompt = "ENTER (DRV:\\PATH\\NAME OF DIR FILE): ? ";
const std::string farewell(text::farewell);

// What was written to a descriptor, read back.
class Captured {
public:
    int fd() const { return ::fileno(file_.get()); }
    std::vector<std::string> lines() const {
        std::string text;
        char buffer[4096];
        ssize_t got;
        for (off_t at = 0; (got = ::pread(fd(), buffer, sizeof buffer, at)) > 0; at += got)
            text.append(buffer, static_cast<std::size_t>(got));
        EXPECT_TRUE(text.empty() || text.back() == '\n') << "every row ends with a line feed";
        std::vector<std::string> rows;
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = text.find('\n', start);
            rows.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return rows;
    }

private:
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{std::tmpfile(), &std::fclose};
};

// A whole run with the answer typed ahead and the transcript written to a file.
struct UnattendedRun {
    FakeKeyboard keyboard;  // the keyboard the answer stands in front of
    FakeFileHost files;
    FakeSystem system;
    Captured out;
    std::optional<RunEnding> ending;

    std::vector<std::string> run(std::string_view answer) {
        host::Transcript transcript(out.fd());
        host::TypedAhead keys(answer, keyboard);
        ending = run_program(RunHosts{keys, transcript, files}, system, 80).ending;
        EXPECT_EQ(transcript.write_error(), 0);
        return out.lines();
    }
};

std::string listing_of(const std::vector<std::string>& entries) {
    std::string listing = "..           <DIR>\r\n";
    for (const std::string& entry : entries) listing += entry + "\r\n";
    return listing + "    0 bytes free\r\n";
}

std::vector<std::string> numbered(int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) names.push_back("F" + std::to_string(100 + i) + ".TXT");
    return names;
}

std::vector<std::string> creating(const std::vector<std::string>& names) {
    std::vector<std::string> rows;
    rows.reserve(names.size());
    for (const std::string& name : names) rows.push_back("Creating " + name);
    return rows;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct TranscriptCase {
    const char* what;
    std::vector<std::string> entries;  // of the listing L; none: there is no L
    std::string answer;
    std::vector<std::string> rows;
    RunEnding ending;
};

void PrintTo(const TranscriptCase& c, std::ostream* out) { *out << c.what; }

class TranscriptOfARun : public ::testing::TestWithParam<TranscriptCase> {};

TEST_P(TranscriptOfARun, HoldsEveryRowOnceInOrder) {
    const TranscriptCase& c = GetParam();
    UnattendedRun u;
    if (!c.entries.empty()) u.files.files["L"] = listing_of(c.entries);
    u.files.files["OLD.TXT"] = "kept";
    EXPECT_EQ(u.run(c.answer), c.rows);
    EXPECT_EQ(u.ending, c.ending);
    EXPECT_EQ(u.files.files["OLD.TXT"], "kept");
}

const std::vector<std::string> sixty = numbered(60);

INSTANTIATE_TEST_SUITE_P(
    Cases, TranscriptOfARun,
    ::testing::Values(
        TranscriptCase{"a normal run",
                       {"OLD.TXT", "NEW.TXT"},
                       "L",
                       {prompt + "L", "OPENING L", "Skipped  OLD.TXT", "Creating NEW.TXT", farewell},
                       RunEnding::last_step},
        TranscriptCase{"a missing listing",
                       {},
                       "missing.lst",
                       {prompt + "missing.lst", "OPENING missing.lst", "missing.lst File NOT FOUND!",
                        farewell, "", "Error 53  at pgm-ctr: 187"},
                       RunEnding::final_error_report},
        TranscriptCase{"longer than the screen", sixty, "L",
                       Rows{prompt + "L", "OPENING L"} + creating(sixty) + Rows{farewell},
                       RunEnding::last_step},
        TranscriptCase{"the answer's rules: leading blanks dropped, a comma ends it",
                       {"NEW.TXT"},
                       "  L, more",
                       {prompt + "  L, more", "OPENING L", "Creating NEW.TXT", farewell},
                       RunEnding::last_step},
        TranscriptCase{
            "high bytes and glyphs of control codes, as the screen shows them",
            {"CAF\x90.TXT", "\x01\x1b\x7f.DAT", "AB.\xe1\xff\xff"},
            "L",
            {prompt + "L", "OPENING L", "Creating CAF\u00c9.TXT", "Creating \u263a\u2190\u2302.DAT",
             // A no-break space is a glyph, not a blank, and stays.
             "Creating AB.\u00df\u00a0\u00a0", farewell},
            RunEnding::last_step},
        TranscriptCase{"line ends inside a name scroll rows out between two frames",
                       numbered(22) + Rows{"X\n\n\n\n\n\n\n.TXT", "LAST.TXT"}, "L",
                       Rows{prompt + "L", "OPENING L"} + creating(numbered(22)) +
                           Rows{"Creating X", "", "", "", "", "", "", ".TXT", "Creating LAST.TXT", farewell},
                       RunEnding::last_step},
        TranscriptCase{"a clear inside a name: the rows in use leave, blank ones below do not",
                       {"NEW.TXT",
                        "AB\x0c"
                        "CD.TXT"},
                       "L",
                       {prompt + "L", "OPENING L", "Creating NEW.TXT", "Creating AB", "CD.TXT", farewell},
                       RunEnding::last_step},
        TranscriptCase{
            "rows below the output position are still on the screen at the end",
            {"NEW.TXT",
             "A\x0b"
             "B.TXT"},
            "L",
            // Code 11 sends the output home: the name and the farewell
            // overwrite the first two rows.
            {"B.TXT (DRV:\\PATH\\NAME OF DIR FILE): ? L", farewell, "Creating NEW.TXT", "Creating A"},
            RunEnding::last_step}));

TEST(Transcript, ARunThatEndsWithAFinalErrorReportOnAFullWindow) {
    UnattendedRun u;
    const std::vector<std::string> names = numbered(30);
    u.files.files["L"] = listing_of(names);
    u.files.fail(FakeFileHost::Call::create, "F130.TXT", {dos::access_denied, {}, 0});
    const std::vector<std::string> made(names.begin(), names.end() - 1);
    EXPECT_EQ(u.run("L"), (Rows{prompt + "L", "OPENING L"} + creating(made) +
                           Rows{"Creating", "Error 75  at pgm-ctr: 650"}));
    EXPECT_EQ(u.ending, RunEnding::final_error_report);
}

TEST(Transcript, AStopRequestEndsTheRunWithTheRowsOnTheScreen) {
    UnattendedRun u;
    u.files.files["L"] = listing_of({"NEW.TXT"});
    u.files.on_call = [&](FakeFileHost::Call call, const std::string& name) {
        if (call == FakeFileHost::Call::open && name == "L") u.keyboard.stop = true;
    };
    EXPECT_EQ(u.run("L"), (Rows{prompt + "L", "OPENING L"}));
    EXPECT_EQ(u.ending, RunEnding::stop_request);
    EXPECT_FALSE(u.files.files.count("NEW.TXT"));
    EXPECT_EQ(u.keyboard.discards, 1) << "the stop request discards the keyboard's keys too";
}

// As in a run at the keyboard: the Ctrl-Break key pressed while the program
// started is forgotten, a request to terminate from outside is kept and
// ends the run at its first point, the credit pause, before any row.
TEST(Transcript, AStopRequestMadeWhileTheProgramStartedIsForgottenOnlyWhenTheKeyMadeIt) {
    for (const bool by_key : {true, false}) {
        UnattendedRun u;
        u.files.files["L"] = listing_of({"NEW.TXT"});
        (by_key ? u.keyboard.stop_key : u.keyboard.stop) = true;
        const Rows rows = u.run("L");
        EXPECT_EQ(u.ending, by_key ? RunEnding::last_step : RunEnding::stop_request) << by_key;
        EXPECT_EQ(rows.size(), by_key ? 4u : 0u) << by_key;
        EXPECT_EQ(u.files.files.count("NEW.TXT"), by_key ? 1u : 0u) << by_key;
    }
}

TEST(Transcript, TheAnswerNeedsNoKeyAndTheKeyboardsOwnComeAfterIt) {
    UnattendedRun u;
    u.files.files["L"] = listing_of({"NEW.TXT"});
    u.keyboard.type("X.LST\r");  // typed ahead on the keyboard itself
    const std::vector<std::string> rows = u.run("L");
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[1], "OPENING L");
    EXPECT_EQ(u.ending, RunEnding::last_step);
    EXPECT_EQ(u.keyboard.polls, 0) << "the answer's first key ended the credit pause";
    EXPECT_EQ(u.keyboard.waits, 0) << "the line editor never waited for the keyboard";
    EXPECT_EQ(u.keyboard.queue.size(), 6u) << "the keyboard's keys stay behind the answer";
}

TEST(Transcript, ARefusalToStartIsItsOneRow) {
    UnattendedRun u;
    u.system.major = 1;
    EXPECT_EQ(u.run("L"), (Rows{"Requires DOS #2.XX/3.XX"}));
    EXPECT_EQ(u.ending, RunEnding::refused);
}

// The rows reach the output as they leave the screen, and nothing of the
// credit screen or the title does.
TEST(Transcript, RowsAreWrittenOnceTheyHaveLeftAndTheCreditScreenAndTitleNever) {
    FakeKeyboard keyboard;
    Captured out;
    host::Transcript transcript(out.fd());
    Console console(80, keyboard, transcript);
    console.clear_screen();
    ASSERT_FALSE(console.set_cursor(12, 10, 1));
    console.print_text(text::credit_line);
    console.show_now();
    console.clear_screen();
    ASSERT_FALSE(console.set_cursor(Screen::bottom_row, 30, 1));
    console.print_text(text::title);
    console.end_line();  // scrolls a blank row out
    console.show_now();
    EXPECT_EQ(out.lines(), Rows{});

    ASSERT_FALSE(console.set_cursor(1, 1, 1));
    console.print_text("PROMPT");
    console.show_now();
    for (int line = 2; line <= 24; ++line) {
        console.end_line();
        console.print_text("LINE" + std::to_string(line));
    }
    console.show_now();
    EXPECT_EQ(out.lines(), Rows{}) << "no row has left the screen yet";
    console.end_line();
    // The first row to leave after a quiet spell goes out at once; later
    // ones at least every 50 ms, and at every frame.
    EXPECT_EQ(out.lines(), Rows{"PROMPT"});
    console.show_now();
    EXPECT_EQ(out.lines(), Rows{"PROMPT"});
    transcript.restore(console.screen(), console.cursor(true));
    Rows expected{"PROMPT"};
    for (int line = 2; line <= 24; ++line) expected.push_back("LINE" + std::to_string(line));
    EXPECT_EQ(out.lines(), expected) << "the title row never";
}

TEST(Transcript, AnOutputThatTakesNothingLosesNoPlaceholder) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> full(std::fopen("/dev/full", "w"), &std::fclose);
    if (!full) GTEST_SKIP() << "no /dev/full here";
    FakeKeyboard keyboard;
    FakeFileHost files;
    FakeSystem system;
    files.files["L"] = listing_of(numbered(40));
    host::Transcript transcript(::fileno(full.get()));
    host::TypedAhead keys("L", keyboard);
    EXPECT_EQ(run_program(RunHosts{keys, transcript, files}, system, 80).ending, RunEnding::last_step);
    EXPECT_EQ(transcript.write_error(), ENOSPC);
    for (const std::string& name : numbered(40)) EXPECT_TRUE(files.files.count(name)) << name;
}

// `nilfile -l L | head -1` where the program was started with SIGPIPE
// ignored: the write fails with EPIPE and no signal comes, and the reader
// that has gone still ends the run as a stop request does, not as a log
// that could not be written.
TEST(Transcript, AReaderThatHasGoneStopsTheRunThoughSigpipeIsIgnored) {
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    FakeFileHost files;
    FakeSystem system;
    files.files["L"] = listing_of(numbered(100));
    std::optional<RunEnding> ending;
    {
        host::SignalKeyboard signals(host::exit_stopped);
        host::Transcript transcript(fds[1]);
        host::TypedAhead keys("L", signals);
        ending = run_program(RunHosts{keys, transcript, files}, system, 80).ending;
        EXPECT_EQ(transcript.write_error(), 0);
        EXPECT_TRUE(transcript.cut_off_by_stop());
    }
    host::clear_stop();
    ::close(fds[1]);
    ::sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_EQ(ending, RunEnding::stop_request);
    EXPECT_FALSE(files.files.count(numbered(100).back())) << "the run went on to its end";
}

}  // namespace
}  // namespace nilfile::testing
