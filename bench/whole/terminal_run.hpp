#pragma once
// One run of the program in a pseudo-terminal of 25 rows and 80 columns, as
// an operator has it: everything it writes is read at once and drawn by a
// terminal emulator, a key ends the credit pause, the listing's name is typed
// at the prompt, and Enter starts the job. The time taken is from that Enter
// to the program's end.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "launcher.hpp"

namespace nilfile::bench {

inline constexpr std::string_view listing_prompt = "ENTER (DRV:\\PATH\\NAME OF DIR FILE): ? ";

struct TerminalRun {
    Ended ended;
    double wall_seconds = 0;         // Enter to reaped
    std::size_t terminal_bytes = 0;  // everything written to the terminal, from the start
    std::vector<std::string> rows;   // the final screen, row 1 first, trailing blanks kept
    std::string failure;             // what went wrong before the end, if anything
};

TerminalRun run_in_terminal(Launcher& launcher, const Command& command, std::string_view answer,
                            std::chrono::seconds timeout);

}  // namespace nilfile::bench
