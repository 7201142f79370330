#pragma once
// The built program run unattended, as a script or cron runs it: `--listing
// NAME`, standard output and error to pipes (so a transcript, and no
// terminal), nothing on standard input, in a chosen directory, with resource
// limits and as a user chosen for the run. The limits hold from the
// program's first instruction on, which a session started first and limited
// afterwards cannot give. Every wait has a deadline; the program is killed
// when the object goes.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/pty_harness.hpp"

namespace nilfile::testing {

struct UnattendedOptions {
    std::filesystem::path working_directory = "/";
    std::string listing;  // the answer to the prompt
    // Resource limits (RLIMIT_NOFILE, RLIMIT_NPROC, RLIMIT_AS...), soft and hard alike.
    std::vector<std::pair<int, rlim_t>> limits{};
    std::optional<uid_t> user{};  // its user and group; the test's own when not set
    // Set in the program's environment beside PATH, as NAME=VALUE.
    std::vector<std::string> environment{};
};

class UnattendedProgram {
public:
    explicit UnattendedProgram(UnattendedOptions options);
    ~UnattendedProgram();
    UnattendedProgram(const UnattendedProgram&) = delete;
    UnattendedProgram& operator=(const UnattendedProgram&) = delete;

    pid_t pid() const { return child_; }
    bool running();
    // Waits for the end, reading its output meanwhile. Nullopt (and a test
    // failure) when it has not ended by the deadline; it is killed then.
    std::optional<ExitStatus> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // What it wrote to standard output (its transcript) and error, so far.
    const std::string& transcript() const { return stdout_; }
    const std::string& errors() const { return stderr_; }

private:
    // Reads what is there on both pipes, waiting at most `timeout` for it.
    void pump(std::chrono::milliseconds timeout);
    bool reap(int options);

    pid_t child_ = -1;
    int stdout_pipe_ = -1;
    int stderr_pipe_ = -1;
    std::string stdout_;
    std::string stderr_;
    std::optional<ExitStatus> status_;
};

// The rows of a transcript, one a line.
std::vector<std::string> rows_of(const std::string& transcript);

}  // namespace nilfile::testing
