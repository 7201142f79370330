/*
 * Pins down the 25-row grid of Screen, whose rows and columns count from 1. Scrolling lifts rows 1
 * to 24 by one and blanks row 24 while row 25 stays put, but clearing takes in row 25 too.
 */
#include <gtest/gtest.h>

#include "console/screen.hpp"

namespace nilfile {
namespace {

TEST(Screen, ScrollMovesWindowRowsAndLeavesBottomRow) {
    Screen screen(80);
    for (int row = 1; row <= 25; ++row) screen.put(row, 1, static_cast<std::uint8_t>('A' + row - 1));
    screen.scroll_window();
    EXPECT_EQ(screen.cell(1, 1).code, 'B');
    EXPECT_EQ(screen.cell(23, 1).code, 'X');
    EXPECT_EQ(screen.cell(24, 1).code, ' ');
    EXPECT_EQ(screen.cell(25, 1).code, 'Y');
    EXPECT_EQ(screen.scroll_count(), 1u);
    // Many scrolls through the ring keep rows in order.
    for (int i = 0; i < 50; ++i) {
        screen.put(24, 2, static_cast<std::uint8_t>('0' + i % 10));
        screen.scroll_window();
    }
    // The last pass has i = 49: its '9' goes into row 24 and is scrolled once, the '8' before it
    // twice.
    EXPECT_EQ(screen.cell(23, 2).code, '9');
    EXPECT_EQ(screen.cell(22, 2).code, '8');
    EXPECT_EQ(screen.cell(25, 1).code, 'Y');
}

TEST(Screen, ClearBlanksEveryCellIncludingBottomRow) {
    Screen screen(40);
    screen.put(25, 40, 'Z');
    screen.put(3, 7, 1);
    screen.scroll_window();
    screen.clear();
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(screen.row_text(row), std::string(40, ' '));
    EXPECT_EQ(screen.cell(25, 40).attribute, normal_attribute);
}

}  // namespace
}  // namespace nilfile
