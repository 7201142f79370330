#pragma once
// Runs a program without a terminal (the floor, the peer, and those two under
// strace): no input, its output collected, timed from the request to its end.

#include <chrono>
#include <string>

#include "launcher.hpp"

namespace nilfile::bench {

struct ProcessRun {
    Ended ended;
    double wall_seconds = 0;  // started to reaped
    std::string output;       // standard output and standard error together
    bool timed_out = false;
};

ProcessRun run_process(Launcher& launcher, const Command& command, std::chrono::seconds timeout);

}  // namespace nilfile::bench
