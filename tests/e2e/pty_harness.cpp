#include "e2e/pty_harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sstream>

namespace nilfile::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view frame_end = "\x1b[?2026l";

// The child's exit status when it may not be traced.
constexpr int cannot_trace = 123;

std::chrono::milliseconds left_until(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? left : 0ms;
}

std::string read_to_end(int fd, std::chrono::milliseconds timeout) {
    std::string text;
    if (fd < 0) return text;
    const auto deadline = Clock::now() + timeout;
    char buffer[4096];
    for (;;) {
        pollfd in{fd, POLLIN, 0};
        const int ready = ::poll(&in, 1, static_cast<int>(left_until(deadline).count()));
        if (ready <= 0) break;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (!(got < 0 && (errno == EINTR || errno == EAGAIN))) {
            break;
        }
    }
    return text;
}

// A pipe for one of the program's outputs, or none (both ends -1).
struct Pipe {
    int read_end = -1;
    int write_end = -1;
};

Pipe pipe_if(bool wanted) {
    int ends[2] = {-1, -1};
    if (wanted && ::pipe(ends) != 0) throw std::runtime_error("pipe failed");
    return {ends[0], ends[1]};
}

// Everything the child needs, made before the fork: after it, only
// async-signal-safe calls until exec. Its argument and environment vectors
// point into its own strings and the options, so it stays where it is made.
class ChildPlan {
public:
    ChildPlan(SessionOptions& options, Pipe out_pipe, Pipe err_pipe)
        : directory(options.working_directory.string()),
          keys_file(options.stdin_file.string()),
          output_file(options.stdout_file.string()),
          address_space_limit(options.address_space_limit),
          traced(options.traced),
          out(out_pipe),
          err(err_pipe),
          term(options.term ? "TERM=" + *options.term : "") {
        argv.push_back(program.data());
        for (std::string& argument : options.arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        envp = {path.data()};
        if (options.term) envp.push_back(term.data());
        // A ThreadSanitizer build's program reports as the tests' own processes do.
        if (const char* tsan = std::getenv("TSAN_OPTIONS")) envp.push_back((tsan_setting += tsan).data());
        for (std::string& setting : options.environment) envp.push_back(setting.data());
        envp.push_back(nullptr);
    }
    ChildPlan(const ChildPlan&) = delete;
    ChildPlan& operator=(const ChildPlan&) = delete;

    std::string program = NILFILE_BINARY;
    const std::string directory;
    const std::string keys_file;
    const std::string output_file;
    const std::size_t address_space_limit;
    const bool traced;
    const Pipe out;
    const Pipe err;
    std::vector<char*> argv;
    std::vector<char*> envp;

private:
    std::string term;
    std::string path = "PATH=/usr/bin:/bin";
    std::string tsan_setting = "TSAN_OPTIONS=";
};

// In the child: the file, when one is named, opened onto the descriptor.
void open_onto(const std::string& file, int flags, int target) {
    if (file.empty()) return;
    const int fd = ::open(file.c_str(), flags, 0644);
    if (fd < 0) ::_exit(125);
    ::dup2(fd, target);
    ::close(fd);
}

// In the child: standard input, output and error where the options want them.
void redirect_standard_files(const ChildPlan& plan) {
    open_onto(plan.keys_file, O_RDONLY, STDIN_FILENO);
    open_onto(plan.output_file, O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
    if (plan.out.write_end >= 0) ::dup2(plan.out.write_end, STDOUT_FILENO);
    if (plan.err.write_end >= 0) ::dup2(plan.err.write_end, STDERR_FILENO);
    for (int fd : {plan.out.read_end, plan.out.write_end, plan.err.read_end, plan.err.write_end})
        if (fd > STDERR_FILENO) ::close(fd);
}

// In the child: the program starts as from a shell, with default signal
// actions and nothing blocked.
void default_signals() {
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

void limit_address_space(std::size_t bytes) {
    if (bytes == 0) return;
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
}

// The child, from the fork to the exec of the program.
[[noreturn]] void become_the_program(const ChildPlan& plan, int master, int slave) {
    ::close(master);
    // A session of its own with the terminal as its controlling one, on 0, 1 and 2.
    if (::login_tty(slave) != 0) ::_exit(124);
    redirect_standard_files(plan);
    default_signals();
    if (::chdir(plan.directory.c_str()) != 0) ::_exit(126);
    limit_address_space(plan.address_space_limit);
    // Stops at the exec, for the test to take over.
    if (plan.traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(cannot_trace);
    ::execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
    ::_exit(127);
}

// ptrace takes its numbers in pointer arguments.
void* ptrace_argument(long value) {
    return reinterpret_cast<void*>(value);  // NOLINT(performance-no-int-to-ptr)
}

// Whether the traced child, stopped at a system call, is entering one that
// sets the terminal's mode; nullopt when the call cannot be read.
std::optional<bool> enters_mode_change(pid_t child) {
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, ptrace_argument(sizeof info), &info) <= 0)
        return std::nullopt;
    const auto request = info.entry.args[1];
    return info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_ioctl &&
           (request == TCSETS || request == TCSETSW || request == TCSETSF);
}

// Follows the traced child from system call to system call, passing on the
// signals of its own, until it is about to set the terminal's mode first.
// Why that could not be done, "" when the child stands there.
std::string follow_to_first_mode_change(pid_t child) {
    int pass_on = 0;
    for (;;) {
        int raw = 0;
        if (::ptrace(PTRACE_SYSCALL, child, nullptr, ptrace_argument(pass_on)) != 0 ||
            ::waitpid(child, &raw, 0) != child)
            return "lost the traced program";
        if (WIFEXITED(raw) || WIFSIGNALED(raw)) return "the program ended before it set the terminal's mode";
        pass_on = 0;
        if (WSTOPSIG(raw) != (SIGTRAP | 0x80)) {
            pass_on = WSTOPSIG(raw);  // a signal of its own: delivered as it was meant
            continue;
        }
        const std::optional<bool> mode_change = enters_mode_change(child);
        if (!mode_change) return "cannot read the program's system call";
        if (*mode_change) return "";
    }
}

}  // namespace

// ---- Snapshot ----

Snapshot Snapshot::of(const Emulator& emulator) {
    Snapshot s;
    s.rows = emulator.rows();
    s.columns = emulator.columns();
    for (int row = 1; row <= s.rows; ++row) {
        s.text.push_back(emulator.row_code_points(row));
        std::vector<EmulatorCell> cells;
        cells.reserve(static_cast<std::size_t>(s.columns));
        for (int column = 1; column <= s.columns; ++column) cells.push_back(emulator.cell(row, column));
        s.cells.push_back(std::move(cells));
    }
    s.cursor_row = emulator.cursor_row();
    s.cursor_column = emulator.cursor_column();
    s.cursor_visible = emulator.cursor_visible();
    return s;
}

std::string Snapshot::row(int row) const { return utf8(text[static_cast<std::size_t>(row - 1)]); }

std::string Snapshot::text_at(int row, int column, int length) const {
    const std::u32string& line = text[static_cast<std::size_t>(row - 1)];
    if (column < 1 || column > columns) return {};
    return utf8(std::u32string_view(line).substr(static_cast<std::size_t>(column - 1),
                                                 static_cast<std::size_t>(length)));
}

bool Snapshot::shows(int row, int column, std::string_view wanted) const {
    if (row < 1 || row > rows) return false;
    const std::string line = row_text_from(row, column);
    return line.starts_with(wanted);
}

bool Snapshot::row_blank(int row) const {
    for (char32_t c : text[static_cast<std::size_t>(row - 1)])
        if (c != U' ') return false;
    return true;
}

std::string Snapshot::row_text_from(int row, int column) const {
    return text_at(row, column, columns - column + 1);
}

std::string Snapshot::dump() const {
    std::ostringstream out;
    out << "screen " << rows << "x" << columns << ", cursor at " << cursor_row << ";" << cursor_column
        << (cursor_visible ? " (visible)" : " (hidden)") << "\n";
    for (int r = 1; r <= rows; ++r) out << (r < 10 ? " " : "") << r << "|" << row(r) << "|\n";
    return out.str();
}

// ---- PtySession ----

PtySession::PtySession(SessionOptions options)
    : options_(std::move(options)), emulator_(options_.rows, options_.columns) {
    const ChildPlan plan(options_, pipe_if(options_.stdout_to_pipe), pipe_if(options_.stderr_to_pipe));
    winsize size{};
    size.ws_row = static_cast<unsigned short>(options_.rows);
    size.ws_col = static_cast<unsigned short>(options_.columns);
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
    ::tcgetattr(slave, &mode_at_start_);
    child_ = ::fork();
    if (child_ < 0) throw std::runtime_error("fork failed");
    if (child_ == 0) become_the_program(plan, master_, slave);
    ::close(slave);
    for (int fd : {plan.out.write_end, plan.err.write_end})
        if (fd >= 0) ::close(fd);
    stdout_pipe_ = plan.out.read_end;
    stderr_pipe_ = plan.err.read_end;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    history_.push_back(screen());
}

PtySession::~PtySession() {
    if (child_ > 0 && !status_) {
        ::kill(child_, SIGKILL);
        reap(0);
    }
    for (int fd : {master_, stdout_pipe_, stderr_pipe_})
        if (fd >= 0) ::close(fd);
}

void PtySession::feed(std::string_view bytes) {
    output_.append(bytes);
    // A snapshot after every frame, so a screen that is shown only briefly is
    // still seen even when several frames arrive in one read.
    while (!bytes.empty()) {
        const auto end = bytes.find(frame_end);
        const std::size_t take = end == std::string_view::npos ? bytes.size() : end + frame_end.size();
        emulator_.feed(bytes.substr(0, take));
        history_.push_back(screen());
        bytes.remove_prefix(take);
    }
}

bool PtySession::pump(std::chrono::milliseconds timeout) {
    if (master_ < 0 || output_ended_) {
        if (timeout.count() > 0) ::poll(nullptr, 0, static_cast<int>(timeout.count()));
        return false;
    }
    pollfd in{master_, POLLIN, 0};
    const int ready = ::poll(&in, 1, static_cast<int>(timeout.count()));
    if (ready <= 0) return true;
    char buffer[8192];
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got > 0) {
        feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        return true;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    output_ended_ = true;  // EIO: every slave side is closed, the program has ended
    return false;
}

void PtySession::type(std::string_view keys, std::chrono::milliseconds between) {
    for (char key : keys) {
        send(std::string_view(&key, 1));
        settle(between);
    }
}

void PtySession::send(std::string_view bytes) {
    const auto deadline = Clock::now() + 5s;
    while (!bytes.empty() && master_ >= 0) {
        const ssize_t written = ::write(master_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (Clock::now() > deadline) {
                ADD_FAILURE() << "the program does not take input";
                return;
            }
            pump(10ms);  // the program may be blocked writing: read to let it on
        } else {
            return;  // the terminal is gone
        }
    }
}

void PtySession::settle(std::chrono::milliseconds how_long) {
    const auto deadline = Clock::now() + how_long;
    do pump(left_until(deadline));
    while (Clock::now() < deadline);
}

bool PtySession::wait_for(const std::function<bool(const Snapshot&)>& holds, std::string_view what,
                          std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const Snapshot now = screen();
        if (holds(now)) return true;
        if (Clock::now() >= deadline || output_ended_) {
            ADD_FAILURE() << "the screen never showed " << what
                          << (output_ended_ ? " (the program ended)" : " (timed out)") << "\n"
                          << now.dump();
            return false;
        }
        pump(std::min(left_until(deadline), std::chrono::milliseconds(100)));
    }
}

bool PtySession::wait_for_text(int row, int column, std::string_view text,
                               std::chrono::milliseconds timeout) {
    std::string what = "\"";
    what.append(text).append("\" at ").append(std::to_string(row)).append(";").append(std::to_string(column));
    return wait_for([&](const Snapshot& s) { return s.shows(row, column, text); }, what, timeout);
}

bool PtySession::reap(int options) {
    if (status_) return true;
    int raw = 0;
    pid_t got;
    do got = ::waitpid(child_, &raw, options);
    while (got < 0 && errno == EINTR);
    if (got != child_) return false;
    ExitStatus status;
    if (WIFEXITED(raw)) {
        status.exited = true;
        status.code = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        status.signal = WTERMSIG(raw);
    }
    status_ = status;
    return true;
}

bool PtySession::running() { return !reap(WNOHANG); }

std::optional<ExitStatus> PtySession::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!reap(WNOHANG)) {
        if (Clock::now() >= deadline) {
            ADD_FAILURE() << "the program did not end in time\n" << screen().dump();
            ::kill(child_, SIGKILL);
            reap(0);
            return std::nullopt;
        }
        pump(std::min(left_until(deadline), std::chrono::milliseconds(20)));
    }
    // What it wrote last is still in the terminal's buffer.
    const auto drained = Clock::now() + 2s;
    while (!output_ended_ && Clock::now() < drained) pump(20ms);
    return status_;
}

std::optional<ExitStatus> PtySession::wait_exit_unread(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!reap(WNOHANG)) {
        if (Clock::now() >= deadline) {
            ADD_FAILURE() << "the program did not end in time on a terminal that does not read";
            ::kill(child_, SIGKILL);
            reap(0);
            return std::nullopt;
        }
        ::poll(nullptr, 0, 20);
    }
    return status_;
}

bool PtySession::signal_before_the_run(int signal_number, std::string& why_not) {
    const auto fail = [&](std::string reason) {
        ADD_FAILURE() << reason;
        why_not = std::move(reason);
        return false;
    };
    int raw = 0;
    if (!options_.traced || ::waitpid(child_, &raw, 0) != child_) return fail("the program is not traced");
    if (WIFEXITED(raw) && WEXITSTATUS(raw) == cannot_trace) {
        reap(0);
        why_not = "no ptrace here";
        return false;
    }
    if (!WIFSTOPPED(raw)) return fail("the traced program did not stop at its start");
    if (::ptrace(PTRACE_SETOPTIONS, child_, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0)
        return fail("cannot follow the program's system calls");
    if (std::string lost = follow_to_first_mode_change(child_); !lost.empty()) return fail(std::move(lost));
    // Pending when the program goes on: its handler takes it as the mode is set.
    ::kill(child_, signal_number);
    if (::ptrace(PTRACE_DETACH, child_, nullptr, nullptr) != 0) return fail("cannot let the program go");
    return true;
}

void PtySession::resize(int rows, int columns) {
    emulator_.resize(rows, columns);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(master_, TIOCSWINSZ, &size);
}

void PtySession::hang_up() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
    output_ended_ = true;
}

std::string PtySession::unread_input() {
    if (master_ < 0) return {};
    const int slave = ::open(::ptsname(master_), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        ADD_FAILURE() << "cannot open the terminal to read what is left of its input";
        return {};
    }
    termios bytewise{};
    ::tcgetattr(slave, &bytewise);
    bytewise.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    bytewise.c_cc[VMIN] = 0;
    bytewise.c_cc[VTIME] = 0;
    ::tcsetattr(slave, TCSANOW, &bytewise);
    std::string unread = read_to_end(slave, 200ms);
    ::close(slave);
    return unread;
}

termios PtySession::mode() const {
    termios now{};
    // On the master side this reads the settings of the terminal the program has.
    if (master_ >= 0) ::tcgetattr(master_, &now);
    return now;
}

void PtySession::set_mode(const termios& mode) {
    if (master_ >= 0) ::tcsetattr(master_, TCSANOW, &mode);
}

void PtySession::fill_output_queue() {
    const int slave = ::open(::ptsname(master_), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        ADD_FAILURE() << "cannot open the terminal to fill its queue";
        return;
    }
    // NUL bytes: terminals ignore them. Big pieces first, then single bytes,
    // so not even one byte of room is left; and again after a pause until
    // none goes in, since the kernel moves queued bytes on to the reading
    // side a little later and so makes room again.
    const std::string zeros(4096, '\0');
    for (;;) {
        std::size_t went_in = 0;
        for (std::size_t piece : {zeros.size(), std::size_t{1}}) {
            ssize_t written;
            while ((written = ::write(slave, zeros.data(), piece)) > 0)
                went_in += static_cast<std::size_t>(written);
        }
        if (went_in == 0) break;
        ::poll(nullptr, 0, 50);
    }
    ::close(slave);
}

bool PtySession::ever_showed(const std::function<bool(const Snapshot&)>& holds) const {
    for (const Snapshot& s : history_)
        if (holds(s)) return true;
    return false;
}

std::string PtySession::captured_stdout() {
    stdout_ += read_to_end(stdout_pipe_, 5s);
    return stdout_;
}

bool PtySession::wait_for_stdout(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    char buffer[4096];
    while (stdout_.find(text) == std::string::npos) {
        pollfd in{stdout_pipe_, POLLIN, 0};
        const int ready = ::poll(&in, 1, static_cast<int>(left_until(deadline).count()));
        const ssize_t got = ready > 0 ? ::read(stdout_pipe_, buffer, sizeof buffer) : -1;
        if (got > 0) {
            stdout_.append(buffer, static_cast<std::size_t>(got));
        } else if (Clock::now() >= deadline || got == 0) {
            ADD_FAILURE() << "standard output never held \"" << text
                          << (got == 0 ? "\" (it ended)" : "\" (timed out)") << "\n"
                          << stdout_;
            return false;
        }
    }
    return true;
}

std::string PtySession::captured_stderr() { return read_to_end(stderr_pipe_, 5s); }

}  // namespace nilfile::testing
