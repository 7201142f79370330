/*
 * Plays runs of the program from start to end against fake keyboard, display, file and system
 * hosts, then checks screen rows, poll counts, cursor and ending. Tests queue keys, set stop flags
 * and fill the fake file table before the run starts, since everything happens inside one blocking
 * call. The keyboard's on_look hook lets a test act while that call is under way, to read the
 * screen or to raise a stop request at a given poll. The StartUp tests enter through run_program,
 * which checks the system before it runs anything.
 */
#include <gtest/gtest.h>

#include "app/texts.hpp"
#include "support/run_harness.hpp"

namespace nilfile::testing {
namespace {

// 38 characters with the trailing blank, so the echo of an answer starts in column 39.
const std::string prompt_row = "ENTER (DRV:\\PATH\\NAME OF DIR FILE): ? ";
const std::string farewell = "                  HOPE YOU ENJOYED USING NILFILE !";

// Snapshots the screen at the first poll of the credit pause.
struct CreditScreenSpy {
    std::string row12, row14;
    int rows_with_text = 0;
    void operator()(FakeKeyboard&, const Screen& screen) {
        // A filled row12 marks the snapshot as taken, so later polls neither replace it nor add to
        // the count.
        if (!row12.empty()) return;
        row12 = screen.row_text(12);
        row14 = screen.row_text(14);
        // Blank rows are compared with 80 spaces, so the count holds for an 80-column run.
        for (int r = 1; r <= 25; ++r) rows_with_text += screen.row_text(r) != std::string(80, ' ');
    }
};

TEST(Run, CreditScreenThenTitlePromptAndOpeningLine) {
    RunHarness h;
    CreditScreenSpy spy;
    h.keyboard.on_look = [&](FakeKeyboard& kb) {
        // The harness holds the run by pointer; until it is set there is no screen to read.
        if (h.run) spy(kb, h.run->screen());
    };
    // Stored in capitals but typed in small letters: the rows checked below must show the name as
    // typed.
    h.files.files["LISTING.TXT"] = "";
    h.run_with_answer("listing.txt");
    EXPECT_EQ(spy.row12, std::string(9, ' ') + std::string(text::credit_line) + std::string(17, ' '));
    // The constant is 34 characters from column 10 and carries 14 leading blanks itself: 9 + 14
    // gives the index 23 expected next.
    EXPECT_EQ(spy.row14.substr(9, 34), text::sysop_line);
    EXPECT_EQ(spy.row14.find_first_not_of(' '), 23u) << "the visible text starts in column 24";
    EXPECT_EQ(spy.rows_with_text, 2);
    // The bulletin board's telephone number, as a caller would dial it.
    const std::string number = spy.row12.substr(9 + 32, 14);
    // A d matches a digit, and other characters match themselves. The shape is 14 long, like the
    // piece cut from the row, so the index fits both.
    const std::string_view shape = "(ddd) ddd-dddd";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd') {
            EXPECT_TRUE(number[i] >= '0' && number[i] <= '9') << number;
        } else {
            EXPECT_EQ(number[i], shape[i]) << number;
        }
    }

    // 29 blanks, 28 characters of title and 23 blanks fill the 80 columns, which puts the title at
    // column 30.
    EXPECT_EQ(h.row(25), std::string(29, ' ') + "NILFILE ( A SYSOPS Utility )" + std::string(23, ' '));
    EXPECT_EQ(h.trimmed(1), prompt_row + "listing.txt");
    EXPECT_EQ(h.run->screen().cell(1, 39).code, 'l');
    EXPECT_EQ(h.trimmed(2), "OPENING listing.txt");
    EXPECT_TRUE(h.display.restored);
    EXPECT_EQ(h.files.open_handles(), 0u);
}

TEST(Run, NoKeyMakesExactly10000PollsEachLettingAHundredMicrosecondsPass) {
    RunHarness h;
    int polls_at_prompt = -1;
    h.keyboard.on_look = [&](FakeKeyboard& kb) {
        // Keeps the poll count at the first look after the keyboard has been waited on, which is
        // when the prompt asks for its answer. -1 means not reached yet.
        if (polls_at_prompt < 0 && kb.waits > 0) polls_at_prompt = kb.polls;
    };
    h.keyboard.type("");
    h.execute();  // no keys: the prompt meets the end of input, a stop request
    EXPECT_EQ(polls_at_prompt, 10000);
    // About a second on the terminal, as the 10000 polls took on the PC.
    ASSERT_EQ(h.keyboard.idle.size(), 10000u);
    // ASSERT rather than EXPECT, so a wrong pause is reported once and not up to 10000 times.
    for (const auto pause : h.keyboard.idle) ASSERT_EQ(pause, std::chrono::microseconds(100));
    // The row is compared without trailing blanks, so the prompt's own last blank is dropped too.
    EXPECT_EQ(h.trimmed(1), prompt_row.substr(0, prompt_row.size() - 1)) << "nothing after the prompt";
    EXPECT_EQ(h.trimmed(2), "");
}

TEST(Run, KeyDuringPauseEndsItAndIsConsumed) {
    struct Case {
        std::vector<Key> early;  // typed before the pause
        std::string answer;
    };
    // In the first row x ends the pause and is lost, leaving AB. In the second, F1 does the same
    // as one whole key, leaving C.
    const Case cases[] = {
        {{key('x'), key('A'), key('B'), key('\r')}, "AB"},
        {{extended_key(scan::f1), key('C'), key('\r')}, "C"},
        {{key('q'), key('D'), key('\r'), key('E')}, "D"},  // Enter among the early keys ends the answer
    };
    for (const Case& c : cases) {
        RunHarness h;
        h.keyboard.queue.assign(c.early.begin(), c.early.end());
        h.execute();
        EXPECT_EQ(h.keyboard.polls, 1) << "the first poll found a key and ended the pause";
        EXPECT_TRUE(h.keyboard.idle.empty()) << "no time passes for a poll that finds a key";
        EXPECT_EQ(h.run->variables().listing_name, c.answer);
        EXPECT_EQ(h.trimmed(2), "OPENING " + c.answer) << "the key that ended the pause is not in the answer";
    }
}

TEST(Run, StopRequestDuringPauseActsAtTheNextKeyTaken) {
    RunHarness h;
    h.keyboard.on_look = [](FakeKeyboard& kb) {
        // The request comes at poll 10, yet polling goes on to the key at poll 500: a poll that
        // finds nothing does not act on a stop, taking a key does.
        if (kb.polls == 10) kb.stop = true;
        if (kb.polls == 500) kb.type("k");
    };
    h.execute();
    EXPECT_EQ(h.keyboard.polls, 500);
    EXPECT_EQ(h.trimmed(12).substr(9), text::credit_line) << "the run ended on the credit screen";
    EXPECT_EQ(h.keyboard.discards, 1);
    EXPECT_TRUE(h.display.restored);
}

TEST(Run, StopRequestDuringPauseWithNoKeyActsAtTheTitleSoItIsNeverShown) {
    RunHarness h;
    h.keyboard.on_look = [](FakeKeyboard& kb) {
        if (kb.polls == 10) kb.stop = true;
    };
    h.execute();
    EXPECT_EQ(h.keyboard.polls, 10000);
    // The credit lines are gone as well, so the screen was cleared before the request took effect.
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(h.trimmed(r), "") << "row " << r;
    EXPECT_EQ(h.keyboard.waits, 0);
}

TEST(Run, AtTheStartCtrlBreakPressedWhileLoadingIsForgottenButARequestFromOutsideIsKept) {
    struct Case {
        const char* what;
        bool key, outside;
        bool runs_on;
    };
    const Case cases[] = {
        {"Ctrl-Break pressed while loading", true, false, true},
        {"a termination signal before the start", false, true, false},
        {"both", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunHarness h;
        // Both flags are set before execute, so they are already pending when the run begins.
        h.keyboard.stop_key = c.key;
        h.keyboard.stop = c.outside;
        h.files.files["L"] = "";
        h.keyboard.type("q");  // ends the pause
        h.keyboard.type("L\r");
        h.execute();
        EXPECT_TRUE(h.display.restored);
        if (c.runs_on) {
            EXPECT_EQ(h.trimmed(2), "OPENING L");
            EXPECT_EQ(h.keyboard.discards, 0);
            continue;
        }
        // Ended at the run's first point, the credit screen's first line:
        // nothing was shown and no key was looked at.
        for (int r = 1; r <= 25; ++r) EXPECT_EQ(h.trimmed(r), "") << "row " << r;
        EXPECT_EQ(h.keyboard.polls, 0);
        EXPECT_EQ(h.keyboard.discards, 1);
        // Row 12, column 10 is where the credit text would have begun after its 9 blanks.
        EXPECT_EQ(h.display.restored_cursor, (CursorState{12, 10, true}));
    }
}

// The run says which way it ended, for a caller that tells a script.
TEST(Run, SaysWhichWayItEnded) {
    struct Case {
        const char* what;
        std::string listing;  // LISTING.TXT, or none when empty
        std::string answer;   // typed at the prompt; the keys end after it
        RunEnding ending;
        // Left at its default for endings without an error report, so those cases also check that
        // none was recorded.
        Failure report{};  // of the final error report
    };
    const std::string listing = "..  <DIR>\r\nA.TXT\r\n end\r\n";
    const Case cases[] = {
        {"after the farewell", listing, "listing.txt\r", RunEnding::last_step},
        {"a missing listing", "", "missing.txt\r", RunEnding::final_error_report, {53, 187}},
        {"a header without its end", "NO DOT\r\n", "listing.txt\r", RunEnding::final_error_report, {62, 203}},
        {"stopped at the prompt", listing, "listing", RunEnding::stop_request},
    };
    for (const Case& c : cases) {
        RunHarness h;
        if (!c.listing.empty()) h.files.files["LISTING.TXT"] = c.listing;
        // This key is used up by the credit pause and does not reach the answer.
        h.keyboard.type(" ");
        // The last case has no Enter: the keys run out in mid-answer, which counts as a stop
        // request.
        h.keyboard.type(c.answer);
        h.execute();
        EXPECT_EQ(h.run->ending(), c.ending) << c.what;
        EXPECT_EQ(h.run->report(), c.report) << c.what;
    }
}

TEST(Run, EmptyAnswerAndLongName) {
    RunHarness h;
    // An answer of blanks alone comes out as an empty name, and the run still goes on to the
    // opening line.
    h.run_with_answer("   ");
    EXPECT_EQ(h.run->variables().listing_name, "");
    EXPECT_EQ(h.trimmed(2), "OPENING");

    RunHarness long_name;
    // OPENING and its blank take 8 columns, and 8 + 73 = 81 is one more than the row holds. The
    // name then moves whole to the next row.
    const std::string name(73, 'n');
    long_name.run_with_answer(name);
    // The echo from column 39 wraps onto row 2.
    EXPECT_EQ(long_name.trimmed(3), "OPENING") << "73 characters do not fit after OPENING";
    EXPECT_EQ(long_name.trimmed(4), name);
}

TEST(Run, FortyColumnScreen) {
    RunHarness h;
    h.files.files["A"] = "";
    h.run_with_answer("A", 40);
    // The title starts in column 30 and wraps at column 40 (its line end then follows).
    EXPECT_EQ(h.run->screen().width(), 40);
    EXPECT_EQ(h.trimmed(1).substr(0, 16), "ENTER (DRV:\\PATH");
}

TEST(StartUp, RefusalsWriteTheirMessageAndRunNothing) {
    struct Case {
        int major;
        bool memory;
        const char* message;
    };
    // The last case fails both checks and expects the version message, which fixes the order:
    // version first, then memory.
    const Case cases[] = {
        {1, true, "Requires DOS #2.XX/3.XX"},
        {3, false, "Program too big to fit in memory"},
        {1, false, "Requires DOS #2.XX/3.XX"},
    };
    for (const Case& c : cases) {
        FakeKeyboard keyboard;
        FakeDisplay display;
        FakeFileHost files;
        FakeSystem system;
        system.major = c.major;
        system.memory = c.memory;
        const RunOutcome outcome = run_program(RunHosts{keyboard, display, files}, system, 80);
        EXPECT_EQ(outcome.ending, RunEnding::refused);
        EXPECT_EQ(outcome.refusal, c.message) << "for the line on standard error";
        EXPECT_EQ(display.refusal, c.message);
        EXPECT_EQ(keyboard.polls, 0);
        EXPECT_TRUE(files.opened_names.empty());
        EXPECT_FALSE(display.restored) << "no run, so nothing to hand back";
    }
}

TEST(StartUp, DosTwoRuns) {
    RunHarness h;
    FakeSystem system;
    system.major = 2;
    h.keyboard.type("q");
    // The answer never comes: the keys ran out, which is a stop request.
    EXPECT_EQ(run_program(RunHosts{h.keyboard, h.display, h.files}, system, 80).ending,
              RunEnding::stop_request);
    // An unset refusal shows that version 2 passed the check that turned version 1 away.
    EXPECT_FALSE(h.display.refusal.has_value());
    EXPECT_TRUE(h.display.restored);
}

}  // namespace
}  // namespace nilfile::testing
