// The renderer drawn into a real terminal emulator: after every frame the
// emulator must show exactly the in-memory screen, in grey on black, with the
// cursor where the console put it.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>

#include "console/screen.hpp"
#include "e2e/emulator.hpp"
#include "e2e/terminal_screens.hpp"
#include "host/terminal/cp437.hpp"
#include "host/terminal/renderer.hpp"

namespace nilfile::testing {
namespace {

using host::Renderer;

// Steps `i` from the ESC at frame[i] to the last byte of its escape
// sequence; a failure for a CSI that holds a byte no CSI may hold.
::testing::AssertionResult skip_escape(std::string_view frame, std::size_t& i) {
    if (i + 1 >= frame.size() || frame[i + 1] != '[') {
        ++i;  // a two-byte escape such as ESC D
        return ::testing::AssertionSuccess();
    }
    // Parameter and intermediate bytes up to the final byte.
    for (i += 2; i < frame.size() && !(frame[i] >= 0x40 && frame[i] <= 0x7e); ++i) {
        const auto p = static_cast<unsigned char>(frame[i]);
        if (p < 0x20 || p > 0x3f)
            return ::testing::AssertionFailure() << "odd byte " << int(p) << " in a CSI at " << i;
    }
    return ::testing::AssertionSuccess();
}

// Bytes a frame may hold: printable ASCII, UTF-8 glyphs, BEL, and escape
// sequences. No other control byte (C0, DEL) ever reaches the terminal.
::testing::AssertionResult only_safe_bytes(std::string_view frame) {
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const auto byte = static_cast<unsigned char>(frame[i]);
        if (byte == 0x1b) {
            if (::testing::AssertionResult escape = skip_escape(frame, i); !escape) return escape;
        } else if (byte != 0x07 && (byte < 0x20 || byte == 0x7f)) {
            return ::testing::AssertionFailure() << "control byte " << int(byte) << " at " << i;
        }
    }
    return ::testing::AssertionSuccess();
}

// Random screen operations: glyph puts of any byte value, scrolls of 1 to 30
// at once, clears, cursor moves, tones and repaints.
class RandomSession {
public:
    RandomSession(int width, unsigned seed) : screen(width), renderer(width), random(seed) {}

    void every_byte_value() {
        for (int code = 0; code < 256; ++code)
            screen.put(1 + code / screen.width() % Screen::rows, 1 + code % screen.width(),
                       static_cast<std::uint8_t>(code));
    }

    // One step of changes; returns the tones it asked for.
    int step() {
        // Each change by its share of the steps, in hundredths.
        struct Change {
            int below;
            int (RandomSession::*make)();
        };
        static constexpr Change changes[] = {
            {50, &RandomSession::put_glyphs}, {65, &RandomSession::fill_row_end},
            {85, &RandomSession::scroll},     {90, &RandomSession::clear},
            {95, &RandomSession::ask_tones},  {100, &RandomSession::repaint},
        };
        const int kind = pick(0, 99);
        const Change& change =
            *std::ranges::find_if(changes, [&](const Change& c) { return kind < c.below; });
        const int tones = (this->*change.make)();
        move_cursor();
        return tones;
    }

    std::string frame(int tones = 0) {
        std::string out;
        renderer.frame(screen, cursor, tones, out);
        return out;
    }

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    Screen screen;
    Renderer renderer;
    CursorState cursor{};
    std::mt19937 random;

private:
    // The changes of a step, each returning the tones it asked for.
    int put_glyphs() {
        for (int i = pick(1, 40); i > 0; --i)
            screen.put(pick(1, Screen::rows), pick(1, screen.width()),
                       static_cast<std::uint8_t>(pick(0, 255)));
        return 0;
    }
    int fill_row_end() {
        const int row = pick(1, Screen::rows);
        for (int column = pick(1, screen.width()); column <= screen.width(); ++column)
            screen.put(row, column, static_cast<std::uint8_t>(pick(0, 255)));
        return 0;
    }
    int scroll() {
        for (int i = pick(1, 30); i > 0; --i) {
            screen.scroll_window();
            if (pick(0, 2) == 0) screen.put(Screen::window_rows, pick(1, screen.width()), 'A' + pick(0, 25));
        }
        return 0;
    }
    int clear() {
        screen.clear();
        return 0;
    }
    int ask_tones() { return pick(1, 3); }
    int repaint() {
        renderer.invalidate();
        return 0;
    }

    // After any change, now and then the cursor moves or is shown or hidden.
    void move_cursor() {
        if (pick(0, 3) == 0) {
            cursor.row = pick(1, Screen::rows);
            cursor.column = pick(1, screen.width());
        }
        if (pick(0, 4) == 0) cursor.visible = !cursor.visible;
    }
};

class RendererInEmulator : public ::testing::TestWithParam<int> {};

TEST_P(RendererInEmulator, EveryFrameShowsTheScreen) {
    const int width = GetParam();
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomSession session(width, seed);
        Emulator em(Screen::rows, width);
        em.feed(session.renderer.enter());
        session.every_byte_value();
        int tones = 0;
        for (int step = 0; step < 300; ++step) {
            const int asked = step == 0 ? 0 : session.step();
            tones += asked;
            const std::string frame = session.frame(asked);
            ASSERT_TRUE(only_safe_bytes(frame)) << "step " << step;
            em.feed(frame);
            ASSERT_TRUE(shows_screen(em, session.screen, session.cursor)) << "step " << step;
            ASSERT_EQ(em.bells(), tones) << "step " << step;
        }
        EXPECT_EQ(em.answers(), "");
    }
}

TEST_P(RendererInEmulator, FrameCutOffAnywhereIsMadeGoodByTheNext) {
    // A frame the terminal took only part of, cut at any byte (inside an
    // escape sequence, inside a glyph, inside synchronized output): once the
    // renderer is told, its next frame leaves the terminal showing the screen.
    const int width = GetParam();
    for (unsigned seed = 21; seed <= 28; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomSession session(width, seed);
        Emulator em(Screen::rows, width);
        em.feed(session.renderer.enter());
        session.every_byte_value();
        em.feed(session.frame());
        for (int step = 0; step < 200; ++step) {
            const std::string frame = session.frame(session.step());
            const auto cut = static_cast<std::size_t>(session.pick(0, static_cast<int>(frame.size())));
            em.feed(std::string_view(frame).substr(0, cut));
            if (cut == frame.size()) continue;
            session.renderer.frame_lost();
            if (session.pick(0, 1) == 0) session.step();  // the screen may change meanwhile
            em.feed(session.frame());
            ASSERT_TRUE(shows_screen(em, session.screen, session.cursor))
                << "step " << step << " cut at " << cut;
        }
    }
}

// Something else on a terminal of `rows` x `columns`, below row 25 and right
// of a screen `width` wide on row 25: x in every cell there.
void mark_beyond_the_screen(Emulator& em, int width, int rows, int columns) {
    std::string marks =
        "\x1b"
        "7\x1b[0m";  // saved cursor and pen, put back below
    for (int row = Screen::rows + 1; row <= rows; ++row)
        marks += "\x1b[" + std::to_string(row) + ";1H" + std::string(columns, 'x');
    marks += "\x1b[25;" + std::to_string(width + 1) + "H" + std::string(columns - width, 'x');
    em.feed(marks +
            "\x1b"
            "8");
}

// Beyond the screen `width` wide: rows 1 to 24 blank, as the terminal
// started, and from row 25 down the marks of mark_beyond_the_screen.
::testing::AssertionResult untouched_beyond_the_screen(const Emulator& em, int width) {
    for (int row = 1; row <= em.rows(); ++row) {
        for (int column = 1; column <= em.columns(); ++column) {
            if (row <= Screen::rows && column <= width) continue;
            const char32_t wanted = row < Screen::rows ? U' ' : U'x';
            const char32_t held = em.cell(row, column).code_point;
            if (held == wanted) continue;
            // One stream for the message: an AssertionResult formats each value apart, without std::hex.
            std::ostringstream why;
            why << "cell " << row << ";" << column << " holds U+" << std::hex << std::uint32_t(held)
                << ", not U+" << std::uint32_t(wanted) << std::dec << "\n"
                << em.dump();
            return ::testing::AssertionFailure() << why.str();
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_P(RendererInEmulator, LargerTerminalIsDrawnOnlyInTheTopLeft) {
    const int width = GetParam();
    constexpr int rows = 30, columns = 100;
    for (unsigned seed = 11; seed <= 14; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomSession session(width, seed);
        Emulator em(rows, columns);
        em.feed(session.renderer.enter());
        session.every_byte_value();
        em.feed(session.frame());
        // No later frame may touch what is beyond the screen (a repaint
        // clears the terminal, so the marks go in again after each one).
        mark_beyond_the_screen(em, width, rows, columns);
        for (int step = 0; step < 200; ++step) {
            const int tones = session.step();
            const bool repaint = session.renderer.repaint_pending();
            const std::string frame = session.frame(tones);
            em.feed(frame);
            if (repaint) mark_beyond_the_screen(em, width, rows, columns);
            ASSERT_TRUE(shows_screen(em, session.screen, session.cursor, Outside::anything))
                << "step " << step;
            ASSERT_TRUE(untouched_beyond_the_screen(em, width)) << "step " << step;
        }
    }
}

TEST_P(RendererInEmulator, ScrollsCostFarLessThanARepaint) {
    const int width = GetParam();
    for (int scrolls : {1, 5, 23, 24, 30}) {
        SCOPED_TRACE("scrolls " + std::to_string(scrolls));
        RandomSession session(width, 99);
        Emulator em(Screen::rows, width);
        for (int row = 1; row <= Screen::rows; ++row)
            for (int column = 1; column <= width; ++column)
                session.screen.put(row, column, static_cast<std::uint8_t>('!' + (row * 7 + column) % 90));
        em.feed(session.frame());
        session.renderer.invalidate();
        const std::size_t repaint = session.frame().size();

        for (int i = 0; i < scrolls; ++i) session.screen.scroll_window();
        const std::string frame = session.frame();
        em.feed(frame);
        ASSERT_TRUE(shows_screen(em, session.screen, session.cursor));
        EXPECT_LT(frame.size() * 10, repaint) << frame.size() << " bytes against " << repaint;
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, RendererInEmulator, ::testing::Values(80, 40), [](const auto& info) {
    return std::string("W").append(std::to_string(info.param));
});

TEST(RendererInEmulatorColours, ExplicitColoursComeBackIndexedNotDefault) {
    // How this emulator reports colours: set ones are indexed, unset ones default.
    Emulator em(Screen::rows, 80);
    em.feed("a\x1b[0;37;40mb");
    EXPECT_TRUE(em.cell(1, 1).fg.is_default);
    EXPECT_TRUE(em.cell(1, 1).bg.is_default);
    EXPECT_EQ(em.cell(1, 2).fg, screen_grey);
    EXPECT_EQ(em.cell(1, 2).bg, screen_black);
}

}  // namespace
}  // namespace nilfile::testing
