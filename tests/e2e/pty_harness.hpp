#pragma once
// Runs the built program in a pseudo-terminal of a chosen size, as a user at a
// terminal would: everything it writes goes into a terminal emulator of the
// same size, the test types keys and looks at the screen. Every wait has a
// deadline: a session that goes wrong fails its test with the screen dumped,
// it never hangs; the child is killed when the session ends.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/emulator.hpp"
#include "support/temp_dir.hpp"

namespace nilfile::testing {

using namespace std::chrono_literals;

// What the screen showed at one moment.
struct Snapshot {
    int rows = 0;
    int columns = 0;
    std::vector<std::u32string> text;  // one string of code points per row
    std::vector<std::vector<EmulatorCell>> cells;
    int cursor_row = 1;
    int cursor_column = 1;
    bool cursor_visible = true;

    static Snapshot of(const Emulator& emulator);

    // Rows and columns counted from 1. Text is UTF-8.
    std::string row(int row) const;
    std::string text_at(int row, int column, int length) const;
    // True when the row holds text from column on.
    bool shows(int row, int column, std::string_view text) const;
    bool row_blank(int row) const;
    std::string row_text_from(int row, int column) const;
    const EmulatorCell& cell(int row, int column) const { return cells[row - 1][column - 1]; }
    std::string dump() const;
};

struct ExitStatus {
    bool exited = false;  // ended by itself (then code is its status)
    int code = -1;
    int signal = 0;  // the signal that ended it, if one did
};

struct SessionOptions {
    int rows = 25;
    int columns = 80;
    std::filesystem::path working_directory = "/";
    bool stdout_to_pipe = false;           // the program's output not a terminal
    std::filesystem::path stdout_file{};   // or the program's output to this file, when set
    bool stderr_to_pipe = false;           // standard error captured for the test
    std::filesystem::path stdin_file{};    // keys from this file instead of the terminal, when set
    std::vector<std::string> arguments{};  // the command line after the program's name
    std::size_t address_space_limit =
        0;                // bytes of address space the program may use (RLIMIT_AS); 0: no limit
    bool traced = false;  // started under ptrace, for signal_before_the_run
    // Set in the program's environment beside TERM, PATH and the tests' own
    // TSAN_OPTIONS, as NAME=VALUE.
    std::vector<std::string> environment{};
    std::optional<std::string> term = "xterm-256color";  // TERM; not set at all when none
};

class PtySession {
public:
    explicit PtySession(SessionOptions options);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Keys one by one, with a typist's pause between them (while the screen keeps updating).
    void type(std::string_view keys, std::chrono::milliseconds between = 20ms);
    // Bytes all at once, as a paste or a key's escape sequence arrives.
    void send(std::string_view bytes);

    // Reads the program's output until the predicate holds on the screen;
    // false (and a test failure with the screen) when it does not by the deadline
    // or the program ends without it holding.
    bool wait_for(const std::function<bool(const Snapshot&)>& holds, std::string_view what,
                  std::chrono::milliseconds timeout = 10s);
    bool wait_for_text(int row, int column, std::string_view text, std::chrono::milliseconds timeout = 10s);
    // Keeps reading for a while, for checks that something does not happen.
    void settle(std::chrono::milliseconds how_long);

    // Waits for the program to end, reading its output meanwhile. Nullopt (and
    // a test failure) when it has not ended by the deadline; it is killed then.
    std::optional<ExitStatus> wait_exit(std::chrono::milliseconds timeout = 10s);
    bool running();
    // Waits for the program to end while its output stays unread, as on a
    // terminal that stopped reading. Nullopt (and a test failure) when it has
    // not ended by the deadline; it is killed then.
    std::optional<ExitStatus> wait_exit_unread(std::chrono::milliseconds timeout);

    // A session started traced: follows the program until it first sets the
    // terminal's mode (its signal handlers are in place then, and its run
    // has not started), sends it the signal there and lets it go on
    // untraced. False (a test failure, unless tracing is not allowed here:
    // then only the reason) when that could not be done.
    bool signal_before_the_run(int signal_number, std::string& why_not);

    // The terminal window takes a new size (the program gets SIGWINCH).
    void resize(int rows, int columns);
    pid_t pid() const { return child_; }

    // Closes the terminal's master side: the program's terminal hangs up.
    void hang_up();

    // Once the program has ended: the bytes typed at the terminal that it
    // left unread, which the shell would read next. They are read as a
    // shell's line editor reads them, byte by byte: the terminal's mode is
    // changed for that, so look at the mode the program left first.
    std::string unread_input();

    // The terminal's mode (the line discipline's settings) now, and as it
    // was before the program started.
    termios mode() const;
    const termios& mode_at_start() const { return mode_at_start_; }
    // Sets the terminal's mode from outside, as a shell does between jobs.
    void set_mode(const termios& mode);

    // Fills the terminal's output queue with bytes the emulator ignores, as
    // a terminal that stopped reading leaves it: the program's next writes
    // find no room until the test reads again (pump, settle, wait_for...).
    void fill_output_queue();

    // Bytes drawn after the program, as a later program would write them: to
    // see which modes the program left the terminal in.
    void play(std::string_view bytes) { emulator_.feed(bytes); }

    Snapshot screen() const { return Snapshot::of(emulator_); }
    // The screen after every frame and every read, oldest first.
    const std::vector<Snapshot>& history() const { return history_; }
    bool ever_showed(const std::function<bool(const Snapshot&)>& holds) const;
    // Everything the program wrote to the terminal.
    const std::string& output() const { return output_; }
    // Captured standard output and error (when sent to pipes), read to their end.
    std::string captured_stdout();
    // Reads standard output (sent to a pipe) while the program runs, until
    // what came so far holds `text`. False (and a test failure) when it does
    // not by the deadline or the output ends without it.
    bool wait_for_stdout(std::string_view text, std::chrono::milliseconds timeout = 10s);
    std::string captured_stderr();

private:
    // One wait of at most `timeout` for output, fed into the emulator.
    // False when the terminal has no more output to give.
    bool pump(std::chrono::milliseconds timeout);
    void feed(std::string_view bytes);
    bool reap(int options);

    SessionOptions options_;
    Emulator emulator_;
    int master_ = -1;
    termios mode_at_start_{};
    int stdout_pipe_ = -1;
    std::string stdout_;  // read from the pipe so far
    int stderr_pipe_ = -1;
    pid_t child_ = -1;
    std::optional<ExitStatus> status_;
    bool output_ended_ = false;
    std::string output_;
    std::vector<Snapshot> history_;
};

}  // namespace nilfile::testing
