// Where a whole run can be stopped: in the middle of a scan, and while a
// listing that is a FIFO or a device waits for more, with what was printed
// shown before the wait.

#include <gtest/gtest.h>

#include "support/run_harness.hpp"

namespace nilfile::testing {
namespace {

const std::string prompt = "ENTER (DRV:\\PATH\\NAME OF DIR FILE): ? L";

TEST(RunStops, AStopRequestInTheMiddleOfAScanEndsTheRunAtTheNextPrintedItem) {
    RunHarness h;
    h.files.files["L"] = "..           <DIR>\r\nA.TXT\r\nB.TXT\r\nC.TXT\r\nD.TXT\r\n   end\r\n";
    h.files.on_call = [&](FakeFileHost::Call call, const std::string& name) {
        if (call == FakeFileHost::Call::create && name == "B.TXT") h.keyboard.stop = true;
    };
    h.run_with_answer("L");
    // The create of B was under way; the next item printed is B's name.
    EXPECT_EQ(h.window(), (std::vector<std::string>{prompt, "OPENING L", "Creating A.TXT", "Creating"}));
    EXPECT_TRUE(h.files.files.count("B.TXT"));
    EXPECT_FALSE(h.files.files.count("C.TXT"));
    EXPECT_EQ(h.files.open_handles(), 0u) << "every file closed at the end";
    EXPECT_TRUE(h.display.restored);
    EXPECT_EQ(h.display.restored_cursor, (CursorState{4, 10, true}));
    EXPECT_EQ(h.keyboard.discards, 1);
}

// A listing that arrives through a FIFO: the first block (128 bytes) holds
// the ".." line and nine entries, then the writer goes silent.
std::deque<std::optional<std::string>> silent_writer() {
    std::string sent = "..           <DIR>\r\n";
    for (int i = 1; i <= 10; ++i) sent += "FILE" + std::to_string(i % 10) + ".TXT\r\n";
    std::deque<std::optional<std::string>> steps{sent};
    for (int i = 0; i < 50; ++i) steps.emplace_back(std::nullopt);
    return steps;
}

TEST(RunStops, WhatWasPrintedIsShownBeforeAListingWaitsAndOneStopRequestEndsTheWait) {
    RunHarness h;
    h.files.streams["L"] = silent_writer();
    int presents_before_first_wait = -1;
    h.files.on_wait = [&](FakeFileHost& files) {
        if (presents_before_first_wait < 0) presents_before_first_wait = h.display.presents;
        if (files.waits == 3) h.keyboard.stop = true;
    };
    h.run_with_answer("L");
    ASSERT_GE(presents_before_first_wait, 0) << "the listing never waited";
    ASSERT_FALSE(h.display.presented.empty());
    // The frame before the wait shows the entries of the first block, the
    // cursor at the output position under them.
    EXPECT_EQ(h.display.presented.back(), (CursorState{12, 1, false}));
    EXPECT_EQ(h.files.waits, 3) << "one stop request ends the wait";
    const std::vector<std::string> window = h.window();
    ASSERT_EQ(window.size(), 11u);
    EXPECT_EQ(window[2], "Creating FILE1.TXT");
    EXPECT_EQ(window[10], "Creating FILE9.TXT");
    EXPECT_FALSE(h.files.files.count("FILE0.TXT")) << "the tenth entry never arrived whole";
    EXPECT_EQ(h.files.open_handles(), 0u);
    EXPECT_EQ(h.display.restored_cursor, (CursorState{12, 1, true}));
}

TEST(RunStops, EachBlockOfAWaitingListingIsShownAsSoonAsItHasArrived) {
    // Two whole blocks and a part of the third arrive, then the writer goes
    // silent: the ".." line (20 bytes) and entries of 9 bytes, the 26th of
    // which ends at byte 254, the 27th in the third block.
    std::string sent = "..           <DIR>\r\n";
    for (int i = 1; i <= 30; ++i)
        sent += "F" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".TXT\r\n";
    RunHarness h;
    h.files.streams["L"] = {sent};
    for (int i = 0; i < 50; ++i) h.files.streams["L"].emplace_back(std::nullopt);
    std::vector<std::string> shown_at_first_wait;
    bool framed_before_the_wait = false;
    h.files.on_wait = [&](FakeFileHost& files) {
        if (files.waits == 1) {
            shown_at_first_wait = h.window();
            framed_before_the_wait =
                !h.display.presented.empty() && h.display.presented.back() == h.run->console().cursor(false);
        }
        if (files.waits == 3) h.keyboard.stop = true;
    };
    h.run_with_answer("L");
    ASSERT_FALSE(shown_at_first_wait.empty()) << "the listing never waited";
    EXPECT_EQ(shown_at_first_wait.back(), "Creating F26.TXT")
        << "the second block is on the screen before the reader waits for the third";
    EXPECT_TRUE(framed_before_the_wait) << "a frame of the screen as it stands goes out before the wait";
    EXPECT_TRUE(h.files.files.count("F26.TXT"));
    EXPECT_FALSE(h.files.files.count("F27.TXT")) << "the 27th entry never arrived whole";
}

TEST(RunStops, AWaitingListingThatEndsIsReadToItsEnd) {
    RunHarness h;
    h.files.streams["L"] = {std::string("..           <DIR>\r\nA.TXT\r\n"), std::nullopt,
                            std::string("B.TXT\r\n   end\r\n"), std::string()};
    h.run_with_answer("L");
    EXPECT_EQ(h.trimmed(3), "Creating A.TXT");
    EXPECT_EQ(h.trimmed(4), "Creating B.TXT");
    EXPECT_EQ(h.files.waits, 1);
}

}  // namespace
}  // namespace nilfile::testing
