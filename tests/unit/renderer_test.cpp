// The renderer's frames at the byte level: what is sent when, and in which
// order. (The picture the bytes make is checked in a terminal emulator by the
// e2e tests.)

#include <gtest/gtest.h>

#include <string>

#include "console/screen.hpp"
#include "host/terminal/renderer.hpp"

namespace nilfile::host {
namespace {

constexpr std::string_view screen_colours_sgr = "\x1b[0;37;40m";

std::size_t count(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Every SGR in the bytes: frames only ever select light grey on black.
std::vector<std::string> sgr_sequences(std::string_view bytes) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
        std::size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
        if (end < bytes.size() && bytes[end] == 'm') found.emplace_back(bytes.substr(i, end - i + 1));
    }
    return found;
}

struct RendererFixture : ::testing::Test {
    Screen screen{80};
    Renderer renderer{80};
    CursorState cursor{};

    std::string frame(int tones = 0) {
        std::string out;
        renderer.frame(screen, cursor, tones, out);
        return out;
    }
};

TEST_F(RendererFixture, FirstFrameErasesInScreenColoursInsideSynchronizedOutput) {
    const std::string out = frame();
    ASSERT_TRUE(out.starts_with("\x1b[?2026h"));
    EXPECT_TRUE(out.ends_with("\x1b[?2026l"));
    const auto erase = out.find("\x1b[2J");
    ASSERT_NE(erase, std::string::npos);
    EXPECT_LT(out.find(screen_colours_sgr), erase);
    EXPECT_NE(out.find("\x1b[?7l"), std::string::npos);
    EXPECT_NE(out.find("\x1b[1;24r"), std::string::npos);
    EXPECT_NE(out.find("\x1b[?25l"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[?25h"), std::string::npos);
}

TEST_F(RendererFixture, NothingIsSentWhenNothingChanged) {
    frame();
    EXPECT_EQ(frame(), "");
    // Where a hidden cursor stands cannot be seen.
    cursor.row = 7;
    cursor.column = 30;
    EXPECT_FALSE(renderer.frame_due(screen, cursor, 0));
    EXPECT_EQ(frame(), "");
    // A code drawn like the one shown (0 and 32 are both blanks) changes nothing visible.
    screen.put(3, 3, 0);
    const std::string out = frame();
    EXPECT_EQ(out.find("\x1b[3;3H"), std::string::npos) << out;
}

TEST_F(RendererFixture, EveryRunStartsAtAnAbsolutePosition) {
    frame();
    screen.put(5, 10, 'A');
    screen.put(5, 11, 'B');
    screen.put(25, 80, 'Z');
    const std::string out = frame();
    EXPECT_NE(out.find("\x1b[5;10HAB"), std::string::npos) << out;
    EXPECT_NE(out.find("\x1b[25;80HZ"), std::string::npos) << out;
}

TEST_F(RendererFixture, ScrollsUseTheWindowRegionAfterTheColours) {
    for (int column = 1; column <= 80; ++column) screen.put(10, column, 'q');
    frame();
    for (int i = 0; i < 3; ++i) screen.scroll_window();
    const std::string out = frame();
    const auto region = out.find("\x1b[1;24r");
    ASSERT_NE(region, std::string::npos) << out;
    EXPECT_LT(out.find(screen_colours_sgr), region);
    // The region homes the cursor: the scrolls start from an explicit position at its bottom.
    EXPECT_EQ(out.find("\x1b[24;1H\x1b"
                       "D\x1b"
                       "D\x1b"
                       "D",
                       region),
              region + 7)
        << out;
    EXPECT_EQ(count(out,
                    "\x1b"
                    "D"),
              3u);
    // The scrolled row is not drawn again.
    EXPECT_EQ(out.find('q'), std::string::npos) << out;
}

TEST_F(RendererFixture, ScrollsPastAWholeWindowAreCappedAndAClearedWindowIsNotScrolled) {
    screen.put(1, 1, 'x');
    frame();
    for (int i = 0; i < 100; ++i) screen.scroll_window();
    EXPECT_EQ(count(frame(),
                    "\x1b"
                    "D"),
              24u);

    // Scrolled, then cleared and written again as it was: a scroll would only cost more.
    auto fill = [&] {
        for (int row = 1; row <= 24; ++row) screen.put(row, 1, static_cast<std::uint8_t>('a' + row));
    };
    fill();
    frame();
    screen.scroll_window();
    screen.clear();
    fill();
    EXPECT_EQ(count(frame(),
                    "\x1b"
                    "D"),
              0u);
}

TEST_F(RendererFixture, OnlyTheScreenColoursAreEverSelected) {
    for (int code = 0; code < 256; ++code)
        screen.put(1 + code / 80, 1 + code % 80, static_cast<std::uint8_t>(code));
    std::string all = frame();
    screen.scroll_window();
    screen.clear();
    all += frame(2);
    renderer.invalidate();
    all += frame();
    for (const std::string& sgr : sgr_sequences(all)) EXPECT_EQ(sgr, screen_colours_sgr);
}

TEST_F(RendererFixture, TonesAreOneBellEachWithTheNextFrame) {
    frame();
    EXPECT_TRUE(renderer.frame_due(screen, cursor, 3));
    const std::string out = frame(3);
    EXPECT_EQ(count(out, "\a"), 3u);
    EXPECT_EQ(frame(), "");
}

TEST_F(RendererFixture, VisibleCursorIsPlacedLastAndHiddenWhileDrawing) {
    frame();
    cursor = CursorState{1, 39, true};
    screen.put(1, 38, ' ');
    screen.put(1, 20, 'k');
    std::string out = frame();
    EXPECT_TRUE(out.ends_with("\x1b[1;39H\x1b[?25h\x1b[?2026l")) << out;
    EXPECT_LT(out.find("\x1b[?25l"), out.find('k'));

    cursor.column = 40;  // a visible cursor that moves is a frame of its own
    out = frame();
    EXPECT_NE(out.find("\x1b[1;40H\x1b[?25h"), std::string::npos) << out;

    cursor.visible = false;
    out = frame();
    EXPECT_NE(out.find("\x1b[?25l"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[?25h"), std::string::npos);
}

TEST_F(RendererFixture, RepaintAfterInvalidateDrawsEverythingAgain) {
    screen.put(12, 10, 'C');
    frame();
    EXPECT_EQ(frame(), "");
    renderer.invalidate();
    const std::string out = frame();
    EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(out.find("\x1b[12;10HC"), std::string::npos) << out;
}

TEST_F(RendererFixture, FrameAfterALostOneCancelsTheCutOffSequenceAndDrawsEverything) {
    screen.put(12, 10, 'C');
    screen.put(25, 30, 'T');
    frame();
    renderer.frame_lost();
    EXPECT_TRUE(renderer.frame_was_lost());
    // Nothing changed on the screen, but the terminal may show anything now.
    EXPECT_TRUE(renderer.frame_due(screen, cursor, 0));
    const std::string out = frame();
    EXPECT_TRUE(out.starts_with("\x18\x80\x80\x80\x1b[1;1H \x1b[?2026l\x1b[?2026h")) << out;
    EXPECT_NE(out.find("\x1b[2J"), std::string::npos) << out;
    EXPECT_NE(out.find("\x1b[12;10HC"), std::string::npos) << out;
    EXPECT_NE(out.find("\x1b[25;30HT"), std::string::npos) << out;
    // Modes the cut-off frame may have left half-set come again.
    EXPECT_NE(out.find("\x1b[?7l"), std::string::npos) << out;
    EXPECT_NE(out.find("\x1b[1;24r"), std::string::npos) << out;
    EXPECT_FALSE(renderer.frame_was_lost());
    // Once is enough: the next frame is an ordinary difference again.
    screen.put(3, 3, 'x');
    const std::string next = frame();
    EXPECT_TRUE(next.starts_with("\x1b[?2026h")) << next;
    EXPECT_EQ(next.find("\x1b[2J"), std::string::npos) << next;
}

TEST(RendererEnterLeave, EnterAndLeaveSetAndResetTheModes) {
    Renderer renderer(40);
    const std::string enter = renderer.enter();
    EXPECT_NE(enter.find("\x1b[?7l"), std::string::npos);
    EXPECT_NE(enter.find("\x1b[?25l"), std::string::npos);

    struct Case {
        CursorState cursor;
        std::string_view position;
    };
    for (const Case& c : {Case{{24, 1, false}, "\x1b[24;1H"}, Case{{1, 30, true}, "\x1b[1;30H"},
                          Case{{25, 41, false}, "\x1b[25;40H"}, Case{{0, 0, false}, "\x1b[1;1H"}}) {
        const std::string leave = renderer.leave(c.cursor);
        SCOPED_TRACE(std::string(c.position.substr(1)));
        const auto region = leave.find("\x1b[r");
        ASSERT_NE(region, std::string::npos);
        // The region reset homes the cursor, so the output position comes after it.
        EXPECT_GT(leave.find(c.position), region);
        EXPECT_NE(leave.find("\x1b[0m"), std::string::npos);
        EXPECT_NE(leave.find("\x1b[?7h"), std::string::npos);
        EXPECT_NE(leave.find("\x1b[?25h"), std::string::npos);
    }
}

}  // namespace
}  // namespace nilfile::host
