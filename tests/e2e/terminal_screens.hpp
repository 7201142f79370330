#pragma once
// What the program's screens look like to the terminal e2e tests: the fixed
// texts and the checks on snapshots that several tests make.

#include <gtest/gtest.h>
#include <termios.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/emulator.hpp"
#include "e2e/pty_harness.hpp"

namespace nilfile::testing {

inline constexpr std::string_view credit_text = "COMPLIMENTS OF THE LANTERNS BBS (";
inline constexpr std::string_view sysop_text = "Sysop,  Ozzo Flintam";
inline constexpr std::string_view title_text = "NILFILE ( A SYSOPS Utility )";
inline constexpr std::string_view prompt_text = "ENTER (DRV:\\PATH\\NAME OF DIR FILE): ? ";
inline constexpr std::string_view farewell_text = "                  HOPE YOU ENJOYED USING NILFILE !";
inline constexpr int answer_column = 39;

// The emulator shows exactly the in-memory screen and cursor.
inline ::testing::AssertionResult shows_screen(const Emulator& em, const Screen& screen, CursorState cursor,
                                               Outside outside = Outside::blank) {
    const std::string difference = screen_difference(em, screen, cursor, outside);
    if (difference.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << difference;
}

inline bool at_prompt(const Snapshot& s) {
    return s.shows(1, 1, prompt_text) && s.cursor_visible && s.cursor_row == 1 &&
           s.cursor_column == answer_column;
}

inline bool cursor_at(const Snapshot& s, int row, int column) {
    return s.cursor_visible && s.cursor_row == row && s.cursor_column == column;
}

inline int row_holding(const Snapshot& s, std::string_view text) {
    for (int row = 1; row <= s.rows; ++row)
        if (s.row(row).find(text) != std::string::npos) return row;
    return 0;
}

// A row without its trailing blanks.
inline std::string trimmed(const Snapshot& s, int row) {
    const std::string text = s.row(row);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Rows 1 to 24 without their trailing blanks, up to the last one that holds anything.
inline std::vector<std::string> window(const Snapshot& s) {
    std::vector<std::string> rows;
    for (int row = 1; row <= Screen::window_rows; ++row) rows.push_back(trimmed(s, row));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

// A run started in a directory, the prompt answered by typing, and how it ended.
struct Answered {
    Snapshot screen;
    std::optional<ExitStatus> status;
};

inline Answered answer_prompt(const std::filesystem::path& directory, std::string_view answer) {
    PtySession session({.working_directory = directory});
    EXPECT_TRUE(session.wait_for_text(1, 1, "ENTER (DRV:"));
    session.type(answer);
    session.type("\r");
    Answered result;
    result.status = session.wait_exit();
    result.screen = session.screen();
    return result;
}

// The terminal's mode is the one the program found: cooked, echoing, the
// interrupt character back.
inline ::testing::AssertionResult mode_handed_back(const PtySession& session) {
    const termios now = session.mode();
    const termios& start = session.mode_at_start();
    if (now.c_lflag != start.c_lflag || now.c_iflag != start.c_iflag || now.c_oflag != start.c_oflag ||
        now.c_cc[VINTR] != start.c_cc[VINTR] || now.c_cc[VMIN] != start.c_cc[VMIN])
        return ::testing::AssertionFailure()
               << "terminal mode lflag " << std::hex << now.c_lflag << " iflag " << now.c_iflag << " oflag "
               << now.c_oflag << ", found " << start.c_lflag << " " << start.c_iflag << " " << start.c_oflag;
    return ::testing::AssertionSuccess();
}

// The credit screen on a W-column screen, with nothing of the title screen yet.
inline bool credit_screen(const Snapshot& s) {
    return s.shows(12, 10, credit_text) && s.shows(14, 24, sysop_text) && s.row_blank(1) && s.row_blank(25);
}

}  // namespace nilfile::testing
