/*
 * Starts a program with its output going into a pipe, gathers everything it writes until the pipe
 * closes or the deadline passes, then reaps or kills it and takes the time.
 */
#include "process_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace nilfile::bench {

ProcessRun run_process(Launcher& launcher, const Command& command, std::chrono::seconds timeout) {
    int out[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    ProcessRun run;
    const auto started = Clock::now();
    // The write end is closed here as soon as the child has its own. While this process held a
    // copy, read could never return 0 and the loop would not see the program end.
    const pid_t child = launcher.start_plain(command, out[1]);
    ::close(out[1]);
    const auto deadline = started + timeout;
    char buffer[4096];
    for (;;) {
        pollfd in{out[0], POLLIN, 0};
        const int ready = ::poll(&in, 1, milliseconds_left(deadline));
        // The clock is asked again because poll may wake a little before the deadline; an early
        // wake or an interrupted poll just goes round once more.
        if (ready == 0 && Clock::now() >= deadline) {
            run.timed_out = true;
            break;
        }
        if (ready <= 0) continue;
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got > 0) {
            run.output.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;  // every writer has gone: the program has ended
        }
    }
    ::close(out[0]);
    run.ended = run.timed_out ? launcher.kill(child) : launcher.wait_ended();
    run.wall_seconds = seconds_between(started, Clock::now());
    return run;
}

}  // namespace nilfile::bench
