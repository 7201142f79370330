#pragma once
// How the benchmark asks its launcher to start a program, and hears how it ended.
//
// The programs are not forked from the benchmark itself: a forked child's
// peak resident size (ru_maxrss) starts from its parent's, and the benchmark
// holds a million-line listing. The launcher is a small program of its own,
// started while the benchmark is still small, so what wait4 reports is the
// measured program's own peak.
//
// One request at a time over a sequenced-packet socket pair:
//   request  "t" or "p", then NUL-separated: working directory, program, arguments.
//            "t": in a new pseudo-terminal (25 rows, 80 columns);
//            "p": output to the descriptor sent along, input from /dev/null.
//   started  Started; for "t" the terminal's master side is sent along.
//   ended    Ended, once the program is reaped.

#include <sys/resource.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace nilfile::bench {

inline constexpr int terminal_rows = 25;
inline constexpr int terminal_columns = 80;
inline constexpr std::size_t max_message = 16384;

enum class Start : char { terminal = 't', plain = 'p' };

struct Started {
    pid_t pid = -1;  // -1 when the launcher could not start it
    int error = 0;   // errno of the failed fork
};

struct Ended {
    int status = 0;  // as wait4 reports it
    rusage usage{};

    bool exited_zero() const;
    std::string describe() const;  // "exit 3", "killed by signal 9"
};

struct Request {
    Start start = Start::plain;
    std::string directory;
    std::vector<std::string> arguments;
};

std::string encode(const Request& request);
bool decode(const char* bytes, std::size_t size, Request& request);

// One message, with a descriptor sent along when fd >= 0. False when the peer has gone.
bool send_message(int socket, const void* bytes, std::size_t size, int fd = -1);
// One message into `buffer`; its size, 0 when the peer has gone, -1 on error.
// A descriptor sent along lands in `fd` (otherwise -1).
long receive_message(int socket, void* buffer, std::size_t capacity, int& fd);

}  // namespace nilfile::bench
