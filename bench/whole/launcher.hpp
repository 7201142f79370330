#pragma once
// The benchmark's side of the launcher (bench/launch/): starts the measured
// programs through it and collects how they ended.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "launch/protocol.hpp"

namespace nilfile::bench {

using Clock = std::chrono::steady_clock;

struct Command {
    std::vector<std::string> arguments;  // the program's path first
    std::filesystem::path directory;     // where it runs
};

class Launcher {
public:
    // Starts the launcher program; do this before the benchmark grows.
    explicit Launcher(const std::filesystem::path& program);
    ~Launcher();
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // In a new pseudo-terminal; `terminal` gets its master side.
    pid_t start_in_terminal(const Command& command, int& terminal);
    // With output to `output`, no input.
    pid_t start_plain(const Command& command, int output);
    // Blocks until the started program has ended.
    Ended wait_ended();
    // Ends a started program that overran its deadline, and waits for it.
    Ended kill(pid_t child);
    // The launcher's own process, whose processors its programs inherit.
    pid_t pid() const { return launcher_; }

private:
    pid_t start(Start how, const Command& command, int sent_fd, int& received_fd);

    int socket_ = -1;
    pid_t launcher_ = -1;
};

double seconds_of(const timeval& time);
double seconds_between(Clock::time_point from, Clock::time_point to);
int milliseconds_left(Clock::time_point deadline);

}  // namespace nilfile::bench
