/*
 * Runs a program on a pseudo-terminal and plays the operator: it waits for anything on the screen,
 * presses a key, waits for the prompt, types the answer, waits for its echo, then presses Enter
 * and reads until the program ends. Terminal holds the master descriptor and the child, and its
 * waits and its finish are loops around drain, which feeds new output to the emulator. Each key
 * goes out only once the screen shows that the step before it is done, which keeps the set-up out
 * of the measured time.
 */
#include "terminal_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <stdexcept>

#include "e2e/emulator.hpp"

namespace nilfile::bench {
namespace {

using namespace std::chrono_literals;

// Setting-up steps (the credit screen, the prompt, the echo) get this long each.
constexpr auto step_timeout = 10s;

class Terminal {
public:
    Terminal(Launcher& launcher, const Command& command)
        : launcher_(launcher), emulator_(terminal_rows, terminal_columns) {
        child_ = launcher_.start_in_terminal(command, master_);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~Terminal() {
        try {
            if (child_ > 0) launcher_.kill(child_);
        } catch (const std::exception&) {
            // The launcher has gone, and the program with it.
        }
        ::close(master_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Reads what there is, waiting until the deadline for something to come.
    // False once the program's side of the terminal has closed.
    bool drain(Clock::time_point deadline) {
        if (ended_) return false;
        pollfd in{master_, POLLIN, 0};
        // True here means only that the terminal has not ended: a timeout or an interrupted poll
        // gives it too, so callers check the deadline themselves.
        if (::poll(&in, 1, milliseconds_left(deadline)) <= 0) return true;
        // Reads until the kernel has no more, which relies on the master being non-blocking;
        // otherwise the last read would hang past the deadline.
        for (;;) {
            const ssize_t got = ::read(master_, buffer_, sizeof buffer_);
            if (got > 0) {
                bytes_ += static_cast<std::size_t>(got);
                emulator_.feed(std::string_view(buffer_, static_cast<std::size_t>(got)));
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
            ended_ = true;  // EIO: the last holder of the terminal has gone
            return false;
        }
    }

    bool wait_until(const std::function<bool(const nilfile::testing::Emulator&)>& holds) {
        const auto deadline = Clock::now() + step_timeout;
        while (!holds(emulator_)) {
            // The condition is tested once more on the way out, because the drain that met the end
            // may have drawn what was awaited first.
            if (Clock::now() >= deadline || !drain(deadline)) return holds(emulator_);
        }
        return true;
    }

    void send(std::string_view keys) {
        while (!keys.empty()) {
            const ssize_t written = ::write(master_, keys.data(), keys.size());
            if (written > 0) {
                keys.remove_prefix(static_cast<std::size_t>(written));
            } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
                throw std::runtime_error("the terminal takes no input");
            }
        }
    }

    // Reads to the end of the output, then reaps the program.
    bool finish(Clock::time_point deadline, Ended& ended) {
        while (drain(deadline)) {
            if (Clock::now() >= deadline) {
                ended = launcher_.kill(child_);
                child_ = -1;
                return false;
            }
        }
        // The closed terminal ends the reading, but the exit status still has to be collected.
        ended = launcher_.wait_ended();
        child_ = -1;
        return true;
    }

    const nilfile::testing::Emulator& screen() const { return emulator_; }
    std::size_t bytes() const { return bytes_; }

private:
    Launcher& launcher_;
    nilfile::testing::Emulator emulator_;
    int master_ = -1;
    // Back to -1 once the program is killed or reaped, so that the destructor does not kill it
    // again.
    pid_t child_ = -1;
    bool ended_ = false;
    std::size_t bytes_ = 0;
    char buffer_[65536];
};

std::vector<std::string> rows_of(const nilfile::testing::Emulator& screen) {
    std::vector<std::string> rows;
    for (int row = 1; row <= screen.rows(); ++row) rows.push_back(screen.row_text(row));
    return rows;
}

bool screen_shows_anything(const nilfile::testing::Emulator& screen) {
    for (int row = 1; row <= screen.rows(); ++row)
        if (screen.row_text(row).find_first_not_of(' ') != std::string::npos) return true;
    return false;
}

bool row_starts_with(const nilfile::testing::Emulator& screen, int row, std::string_view text) {
    return screen.row_text(row).starts_with(text);
}

}  // namespace

TerminalRun run_in_terminal(Launcher& launcher, const Command& command, std::string_view answer,
                            std::chrono::seconds timeout) {
    TerminalRun run;
    Terminal terminal(launcher, command);
    const std::string prompt(listing_prompt);
    // The prompt fills 38 of the 80 columns, so an answer of up to 42 characters can be matched
    // whole on row 1.
    const std::string typed = prompt + std::string(answer);
    // A failed run still carries its byte count and the screen it stopped at, beside the reason.
    auto fail = [&](std::string what) {
        run.failure = std::move(what);
        terminal.finish(Clock::now(), run.ended);
        run.terminal_bytes = terminal.bytes();
        run.rows = rows_of(terminal.screen());
        return run;
    };
    if (!terminal.wait_until(screen_shows_anything)) return fail("the credit screen never showed");
    terminal.send(" ");  // any key ends the credit pause
    if (!terminal.wait_until([&](const auto& s) { return row_starts_with(s, 1, prompt); }))
        return fail("the prompt never showed on row 1");
    terminal.send(answer);
    if (!terminal.wait_until([&](const auto& s) { return row_starts_with(s, 1, typed); }))
        return fail("the typed name never showed at the prompt");
    // Taken before Enter is sent, so the program's first reaction is counted; the timeout runs
    // from the same moment.
    const auto started = Clock::now();
    terminal.send("\r");
    if (!terminal.finish(started + timeout, run.ended)) return fail("the program did not end in time");
    run.wall_seconds = seconds_between(started, Clock::now());
    run.terminal_bytes = terminal.bytes();
    run.rows = rows_of(terminal.screen());
    return run;
}

}  // namespace nilfile::bench
