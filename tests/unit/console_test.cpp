/*
 * Drives the console with a fake keyboard and a fake display and checks the resulting screen
 * cells, cursor position and key answers. Rows 1 to 24 form a window that scrolls, while row 25
 * stays put, and many cases turn on that border. Output goes in through print_text and end_line;
 * keys come from the fake's queue, or from its on_look hook when they must arrive at a chosen
 * moment. A pending stop request stays pending until a print, a poll that finds a key or a key
 * wait of the line editor acts on it by throwing RunEnded. The last number given to set_cursor and
 * ask_line is a location, which a failure hands back.
 */
#include <gtest/gtest.h>

#include "support/console_fixture.hpp"

namespace nilfile::testing {
namespace {

using Position = std::pair<int, int>;

class ConsoleWriting : public ConsoleTest {};

TEST_F(ConsoleWriting, FitCheckAtTheRowEnd) {
    struct Case {
        int column;
        std::size_t length;
        Position start;  // where the first character lands
        Position after;
    };
    const Case cases[] = {
        {70, 11, {5, 70}, {6, 1}},  // fits, ends in column 80
        {70, 20, {6, 1}, {6, 21}},  // does not fit: begins on the next row
        {1, 81, {6, 1}, {7, 2}},    // longer than the row: a fresh row even from column 1
        {71, 10, {5, 71}, {6, 1}},  // ends exactly in column 80: the position moves on
        {1, 80, {5, 1}, {6, 1}},
    };
    // A text fits when start column plus length minus 1 is at most 80: 70 and 11 give 80, 70 and
    // 20 give 89. With 81 characters even a start in column 1 moves on, so row 6 is filled, the
    // last character lands on row 7 and the position is column 2.
    for (const Case& c : cases) {
        console.clear_screen();
        // set_cursor returns a failure or nothing, so false here means that the cursor was moved.
        ASSERT_FALSE(console.set_cursor(5, c.column, 1));
        console.print_text(std::string(c.length, 'x'));
        EXPECT_EQ(console.screen().cell(c.start.first, c.start.second).code, 'x')
            << c.column << "+" << c.length;
        EXPECT_EQ(position(), c.after) << c.column << "+" << c.length;
        // A text that does not fit moves as a whole; no first part of it may be left on the old
        // row.
        if (c.start.first == 6) {
            EXPECT_EQ(row(5), std::string(80, ' ')) << "the row it started on stays as it was";
        }
    }
}

TEST_F(ConsoleWriting, StringEndingInLastColumnThenLineEndLeavesAnEmptyRow) {
    ASSERT_FALSE(console.set_cursor(3, 1, 1));
    // The 80th character already moves the position to row 4, column 1, so the line end that
    // follows leaves row 4 empty and goes on to row 5.
    console.print_text(std::string(80, 'a'));
    console.end_line();
    console.print_text("b");
    EXPECT_EQ(trimmed(4), "");
    EXPECT_EQ(trimmed(5), "b");
}

TEST_F(ConsoleWriting, EmptyStringWritesNothingButActsOnStopRequest) {
    ASSERT_FALSE(console.set_cursor(2, 79, 1));
    console.print_text("");
    EXPECT_EQ(position(), (Position{2, 79}));
    // The stop request is looked at even when there is nothing to write, so a program that prints
    // empty strings can still be stopped.
    keyboard.stop = true;
    EXPECT_THROW(console.print_text(""), RunEnded);
}

TEST_F(ConsoleWriting, LineEndOnRows24And25ScrollsWindowOnly) {
    // Marks the rows with A to Y, which makes every shift readable: X stands on row 24 and Y on
    // row 25.
    for (int r = 1; r <= 25; ++r) {
        ASSERT_FALSE(console.set_cursor(r, 1, 1));
        console.print_text(std::string(1, static_cast<char>('A' + r - 1)));
    }
    ASSERT_FALSE(console.set_cursor(24, 5, 1));
    console.end_line();
    EXPECT_EQ(position(), (Position{24, 1}));
    EXPECT_EQ(trimmed(1), "B");
    EXPECT_EQ(trimmed(23), "X");
    EXPECT_EQ(trimmed(24), "");
    EXPECT_EQ(trimmed(25), "Y");
    ASSERT_FALSE(console.set_cursor(25, 1, 1));
    console.end_line();  // from the bottom row: the window scrolls, row 25 stays
    EXPECT_EQ(position(), (Position{24, 1}));
    EXPECT_EQ(trimmed(1), "C");
    EXPECT_EQ(trimmed(25), "Y");
}

// A display that keeps a record of the rows shown must see each row that
// leaves, also when several leave within one print between two frames.
TEST_F(ConsoleWriting, TheDisplaySeesEveryRowBeforeItLeaves) {
    // The fake records leaving rows on request only; without this the list would stay empty.
    display.keep_leaving = true;
    for (int r = 1; r <= 24; ++r) {
        ASSERT_FALSE(console.set_cursor(r, 1, 1));
        console.print_text(std::string(1, static_cast<char>('A' + r - 1)));
    }
    // After the last letter the cursor is in row 24, column 2. The first carriage return pushes
    // out A, the second B, and the line end below pushes out C, so the hook has to run at each
    // scroll and not once per print.
    console.print_text("\ry\rz");  // two scrolls within one item
    console.end_line();
    console.print_text("\x0c");  // code 12: a clear
    console.clear_screen();
    EXPECT_EQ(display.leaving, (std::vector<std::string>{"A", "B", "C", "clear", "clear"}));
    EXPECT_EQ(trimmed(1), "");
}

TEST_F(ConsoleWriting, TitleOnBottomRowThenLineEnd) {
    ASSERT_FALSE(console.set_cursor(25, 30, 1));
    console.print_text(std::string(28, 't'));
    console.end_line();
    // The 28 characters fill columns 30 to 57, which begin at index 29 of the row's text. The line
    // end scrolls the window and leaves them in place.
    EXPECT_EQ(row(25).substr(29, 28), std::string(28, 't'));
    EXPECT_EQ(position(), (Position{24, 1}));
}

TEST_F(ConsoleWriting, GlyphPassingLastColumnOfRow24Scrolls) {
    ASSERT_FALSE(console.set_cursor(24, 80, 1));
    console.print_text("z");
    EXPECT_EQ(position(), (Position{24, 1}));
    // The glyph is written at row 24 first and the scroll comes after it, so it is found one row
    // higher.
    EXPECT_EQ(console.screen().cell(23, 80).code, 'z');
}

TEST_F(ConsoleWriting, TabStops) {
    // Stops are at columns 1, 9, 17 and so on, and a tab standing on a stop goes to the next: 9
    // leads to 17. From 73 the next would be 81, past the row, which here stands for column 1 of
    // the row below.
    const std::pair<int, int> cases[] = {{1, 9}, {2, 9}, {8, 9}, {9, 17}, {16, 17}, {73, 81}};
    for (auto [from, to] : cases) {
        console.clear_screen();
        ASSERT_FALSE(console.set_cursor(3, from, 1));
        console.print_text("\t");
        if (to <= 80) {
            EXPECT_EQ(position(), (Position{3, to})) << "tab from " << from;
        } else {
            EXPECT_EQ(position(), (Position{4, 1})) << "tab from " << from;
        }
    }
    console.clear_screen();
    console.print_text("\tx");
    EXPECT_EQ(console.screen().cell(1, 9).code, 'x');
}

TEST_F(ConsoleWriting, ControlCodesMoveWithoutWriting) {
    struct Case {
        char code;
        Position from, to;
    };
    // Codes 28 to 31 move right, left, up and down, 11 goes to the top left, and 13 and 10 end the
    // line. Right and left pass from row to row, but right stops at column 80 of rows 24 and 25,
    // and down stays on row 24, so none of the four scrolls or enters row 25 from the window. Code
    // 10 on row 24 does scroll and returns to column 1.
    const Case cases[] = {
        {28, {5, 10}, {5, 11}}, {28, {5, 80}, {6, 1}},  {28, {24, 80}, {24, 80}}, {28, {25, 80}, {25, 80}},
        {29, {5, 10}, {5, 9}},  {29, {5, 1}, {4, 80}},  {29, {1, 1}, {1, 1}},     {29, {25, 1}, {24, 80}},
        {30, {5, 10}, {4, 10}}, {30, {1, 10}, {1, 10}}, {31, {5, 10}, {6, 10}},   {31, {24, 3}, {24, 3}},
        {31, {25, 3}, {25, 3}}, {11, {17, 40}, {1, 1}}, {13, {5, 10}, {6, 1}},    {10, {24, 10}, {24, 1}},
    };
    for (const Case& c : cases) {
        console.clear_screen();
        ASSERT_FALSE(console.set_cursor(c.from.first, c.from.second, 1));
        console.print_text(std::string(1, c.code));
        EXPECT_EQ(position(), c.to) << "code " << int(c.code) << " from " << c.from.first << ","
                                    << c.from.second;
        // All 25 rows must still be blank: a move passes over cells without writing to them.
        for (int r = 1; r <= 25; ++r) ASSERT_EQ(row(r), std::string(80, ' '));
    }
}

TEST_F(ConsoleWriting, CarriageReturnInMidStringAndFormFeedAndBell) {
    console.print_text("ab\rcd");
    EXPECT_EQ(trimmed(1), "ab");
    EXPECT_EQ(trimmed(2), "cd");
    // The x takes column 3 and the bell takes none, so the position ends at column 4 and not 5.
    console.print_text("x\a");
    EXPECT_EQ(display.tones, 1);
    EXPECT_EQ(position(), (Position{2, 4}));
    // The form feed clears the screen and puts the position at the top left, where the q then
    // lands.
    console.print_text("\fq");
    EXPECT_EQ(trimmed(1), "q");
    EXPECT_EQ(trimmed(2), "");
}

TEST_F(ConsoleWriting, OtherCodesAreGlyphs) {
    // Built from a list of characters because a literal would end at the leading zero byte. The
    // nine codes are expected in columns 1 to 9.
    const std::string codes = {0, 1, 6, 8, 14, 27, '\x7f', '\xb0', '\xff'};
    console.print_text(codes);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // Where char is signed, ff reads as -1; the cast makes it 255, the way the cell stores it.
        EXPECT_EQ(console.screen().cell(1, static_cast<int>(i) + 1).code,
                  static_cast<std::uint8_t>(codes[i]));
        EXPECT_EQ(console.screen().cell(1, static_cast<int>(i) + 1).attribute, normal_attribute);
    }
}

TEST_F(ConsoleWriting, SetCursorBounds) {
    ASSERT_FALSE(console.set_cursor(25, 80, 1));
    EXPECT_EQ(position(), (Position{25, 80}));
    const Position outside[] = {{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-1, -1}};
    for (auto [r, c] : outside) {
        // Puts the cursor at a known place before each bad call, so the check after it can tell
        // that a refused move changed nothing.
        EXPECT_FALSE(console.set_cursor(3, 3, 1));
        // Both coordinates are checked before either is used. The failure is number 5 and repeats
        // the location passed in.
        EXPECT_EQ(console.set_cursor(r, c, 112), (Failure{5, 112}));
        EXPECT_EQ(position(), (Position{3, 3})) << "nothing moves";
    }
}

TEST_F(ConsoleWriting, ClearScreenSetCursorAndLineEndIgnoreStopRequest) {
    // Clearing, moving and ending a line leave the request pending; the print after them throws,
    // clears it and discards the waiting keys once. The line end has moved to row 5, so a blank
    // row 5 shows that the request is acted on before the text is written.
    keyboard.stop = true;
    console.clear_screen();
    ASSERT_FALSE(console.set_cursor(4, 4, 1));
    console.end_line();
    EXPECT_TRUE(keyboard.stop);
    EXPECT_THROW(console.print_text("x"), RunEnded);
    EXPECT_FALSE(keyboard.stop);
    EXPECT_EQ(keyboard.discards, 1);
    EXPECT_EQ(trimmed(5), "") << "nothing printed once the stop request was acted on";
}

class ConsoleForty : public ConsoleTest {
protected:
    ConsoleForty() : ConsoleTest(40) {}
};

TEST_F(ConsoleForty, WidthFortyWrapsAndBoundsAtForty) {
    ASSERT_FALSE(console.set_cursor(12, 10, 1));
    // From column 10 there is room for 31 characters of a row of 40, so the 54 start on row 13: 40
    // there and 14 on the next.
    console.print_text(std::string(54, 'c'));
    EXPECT_EQ(trimmed(12), "");
    EXPECT_EQ(trimmed(13), std::string(40, 'c'));
    EXPECT_EQ(trimmed(14), std::string(14, 'c'));
    EXPECT_EQ(console.set_cursor(1, 41, 9), (Failure{5, 9}));
    EXPECT_FALSE(console.set_cursor(1, 40, 9));
}

class KeyPoll : public ConsoleTest {};

TEST_F(KeyPoll, EmptyOrdinaryAndExtended) {
    EXPECT_EQ(console.poll_key(), "");
    keyboard.queue = {key('a'), extended_key(scan::f1), extended_key(scan::up), key(3)};
    EXPECT_EQ(console.poll_key(), "a");
    // A key without a character comes back as two characters, a zero and the scan code: 59 for F1
    // and 72 for Up. The list form keeps the zero, which would end a literal.
    EXPECT_EQ(console.poll_key(), std::string({'\0', char(59)}));
    EXPECT_EQ(console.poll_key(), std::string({'\0', char(72)}));
    EXPECT_EQ(console.poll_key(), "\x03");  // Ctrl-C is an ordinary key
    EXPECT_EQ(console.poll_key(), "");
}

TEST_F(KeyPoll, AnEmptyPollLetsAHundredMicrosecondsPassAndOneWithAKeyDoesNot) {
    EXPECT_EQ(console.poll_key(), "");
    EXPECT_EQ(console.poll_key(), "");
    keyboard.type("k");
    EXPECT_EQ(console.poll_key(), "k");
    // Two empty polls give two pauses and the poll that found a key adds none. The fake notes the
    // pauses without sleeping, so the test takes no real time.
    EXPECT_EQ(keyboard.idle, (std::vector<std::chrono::microseconds>{std::chrono::microseconds(100),
                                                                     std::chrono::microseconds(100)}));
}

TEST_F(KeyPoll, StopRequestActedOnOnlyWhenAKeyIsWaiting) {
    keyboard.stop = true;
    // With no key waiting the poll answers as usual and leaves the request pending, so a loop that
    // does nothing but poll ends at the next key. That key is discarded and not returned.
    EXPECT_EQ(console.poll_key(), "");
    EXPECT_TRUE(keyboard.stop);
    keyboard.type("k");
    EXPECT_THROW(console.poll_key(), RunEnded);
    EXPECT_TRUE(keyboard.queue.empty()) << "the queue is discarded";
    EXPECT_FALSE(keyboard.stop) << "the request is cleared when acted on";
}

class LineInput : public ConsoleTest {
protected:
    std::string ask(std::vector<Key> typed) {
        keyboard.queue.assign(typed.begin(), typed.end());
        // The closing Enter is essential: when the queue runs dry in a key wait the fake raises a
        // stop request, and the call would throw instead of answering.
        keyboard.queue.push_back(key('\r'));
        return console.ask_line("P: ", 118).value();
    }
};

TEST_F(LineInput, TheAnswer) {
    // Leading blanks are dropped and trailing ones kept, and a comma ends the answer. A quote
    // counts as such when it is the first character after the blanks: the answer then runs to the
    // closing quote or the end, commas included, and what follows is ignored. Further on a quote
    // is an ordinary character, as in A"B".
    const std::pair<std::string, std::string> cases[] = {
        {"ABC", "ABC"},
        {"   ABC  ", "ABC  "},
        {"A,B", "A"},
        {"   ", ""},
        {"", ""},
        {"\"X, Y\",Z", "X, Y"},
        {"\"AB", "AB"},
        {"  \"Q\"R", "Q"},
        {"A\"B\",C", "A\"B\""},
        {"a b .txt", "a b .txt"},
    };
    for (const auto& [typed, result] : cases) {
        console.clear_screen();
        EXPECT_EQ(ask(keys(typed)), result) << "typed [" << typed << "]";
    }
}

TEST_F(LineInput, PromptEchoAndPosition) {
    ASSERT_FALSE(console.set_cursor(1, 1, 1));
    keyboard.type("NAME\r");
    EXPECT_EQ(console.ask_line("ENTER (DRV:\\PATH\\NAME OF DIR FILE): ", 118).value(), "NAME");
    EXPECT_EQ(trimmed(1), "ENTER (DRV:\\PATH\\NAME OF DIR FILE): ? NAME");
    // The prompt has 36 characters and the editor adds a question mark and a blank, so the first
    // key echoes in column 39.
    EXPECT_EQ(console.screen().cell(1, 39).code, 'N');
    EXPECT_EQ(position(), (Position{2, 1}));
}

TEST_F(LineInput, EditingKeys) {
    struct Case {
        std::vector<Key> typed;
        std::string result;
        std::string shown;
    };
    // Backspace and Left both erase the last character, and Esc erases the whole answer; with
    // nothing typed they do nothing and leave the prompt intact. The long case mixes in keys that
    // the editor ignores, such as tab, Ctrl-C and codes above 126. The row is compared as well,
    // since the echo has to be erased along with the answer.
    const Case cases[] = {
        {{key('A'), key('B'), key(8), key('C')}, "AC", "P: ? AC"},
        {{key('A'), extended_key(scan::left), key('D')}, "D", "P: ? D"},
        {{key(8), key(8), key('E')}, "E", "P: ? E"},
        {{key('A'), key('B'), key(27), key('F')}, "F", "P: ? F"},
        {{key(27), key('G')}, "G", "P: ? G"},
        {{key('H'), key('\t'), key(3), key(10), key(127), key(static_cast<char>(200)), extended_key(scan::up),
          extended_key(scan::right), extended_key(scan::del), extended_key(scan::f1), key('I')},
         "HI",
         "P: ? HI"},
    };
    for (const Case& c : cases) {
        console.clear_screen();
        EXPECT_EQ(ask(c.typed), c.result);
        EXPECT_EQ(trimmed(1), c.shown);
    }
}

TEST_F(LineInput, EscAfterTenCharactersReturnsRightAfterPrompt) {
    keyboard.queue.clear();
    keyboard.type("0123456789");
    keyboard.queue.push_back(key(27));
    // The hook runs before the fake looks at its queue, so it sees the state just after Esc was
    // handled: the cursor in column 6, behind the five characters of the prompt. It then types
    // Enter, without which the empty queue would become a stop request.
    keyboard.on_look = [this](FakeKeyboard& kb) {
        if (kb.queue.empty() && !kb.stop) {
            EXPECT_EQ(position(), (Position{1, 6}));
            kb.type("\r");
        }
    };
    EXPECT_EQ(console.ask_line("P: ", 118).value(), "");
    EXPECT_EQ(trimmed(1), "P: ?");
}

TEST_F(LineInput, BufferHolds255CharactersAndWrapsAcrossRowsBackAndForth) {
    // Keys past the 255th are dropped, so the Backspace removes the 255th character and the v
    // takes its place.
    std::vector<Key> typed(300, key('w'));
    typed.push_back(key(8));
    typed.push_back(key('v'));
    std::string answer = ask(typed);
    EXPECT_EQ(answer, std::string(254, 'w') + "v");
    // 5 + 255 characters: rows 1 to 3 full, 20 on row 4.
    EXPECT_EQ(trimmed(4), std::string(19, 'w') + "v");
    console.clear_screen();
    // Backspace follows the echo back across a row boundary.
    std::vector<Key> across(76, key('x'));  // "P: ? " is 5: fills to column 81 -> row 2 column 1
    // The first Backspace erases the x on row 2; the second has to step back to column 80 of row 1
    // and erase there, which leaves 74.
    across.push_back(key(8));
    across.push_back(key(8));
    EXPECT_EQ(ask(across), std::string(74, 'x'));
    EXPECT_EQ(trimmed(1), "P: ? " + std::string(74, 'x'));
    EXPECT_EQ(trimmed(2), "");
}

TEST_F(LineInput, EchoScrollsTheWindowPastRow24) {
    // The prompt takes columns 70 to 74 and A to F fill 75 to 80, so the F causes the first scroll
    // and the rest goes on in column 1.
    ASSERT_FALSE(console.set_cursor(24, 70, 1));
    EXPECT_EQ(ask(keys("ABCDEFGHIJKL")), "ABCDEFGHIJKL");
    // The echo scrolled once, the line end after Enter once more.
    EXPECT_EQ(row(22).substr(69), "P: ? ABCDEF");
    EXPECT_EQ(trimmed(23), "GHIJKL");
    EXPECT_EQ(trimmed(24), "");
}

TEST_F(LineInput, StopRequestAtAKeyWaitEndsTheRun) {
    keyboard.type("AB");
    // Raises the request once A and B have been taken, so the stop meets an editor that already
    // holds part of an answer.
    keyboard.on_look = [](FakeKeyboard& kb) {
        if (kb.queue.empty()) kb.stop = true;
    };
    EXPECT_THROW(static_cast<void>(console.ask_line("P: ", 118)), RunEnded);
    EXPECT_EQ(keyboard.discards, 1);
}

TEST_F(LineInput, CursorShownAtTheOutputPositionOnlyWhileEditing) {
    console.print_text("x");
    ASSERT_FALSE(console.set_cursor(3, 1, 1));
    keyboard.type("AB\r");
    display.presented.clear();
    static_cast<void>(console.ask_line("P: ", 118));
    // A frame before each of the three key waits, the cursor after the echo so far.
    ASSERT_GE(display.presented.size(), 4u);
    // The prompt's five characters put the cursor in column 6, and each echoed key moves it by
    // one.
    EXPECT_EQ(display.presented[0], (CursorState{3, 6, true}));
    EXPECT_EQ(display.presented[1], (CursorState{3, 7, true}));
    EXPECT_EQ(display.presented[2], (CursorState{3, 8, true}));
    EXPECT_FALSE(display.presented.back().visible) << "hidden again once Enter ends the editing";
    display.presented.clear();
    // A single poll asks for one frame, and in it the cursor stays hidden because no line is being
    // edited.
    console.poll_key();
    ASSERT_EQ(display.presented.size(), 1u);
    EXPECT_FALSE(display.presented[0].visible);
}

}  // namespace
}  // namespace nilfile::testing
