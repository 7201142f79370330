// How unattended runs end before their last step, as a script sees it: every
// signal that would end the process, a transcript's reader that goes away or
// stops reading, a share that stops answering. Each ends the run as a stop
// request does, with status 3 and the rows so far in the transcript.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/pty_harness.hpp"
#include "e2e/share_test.hpp"
#include "e2e/terminal_screens.hpp"
#include "e2e/unattended_runs.hpp"
#include "host/terminal/fd_io.hpp"

namespace nilfile::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string signal_name(int signal_number) {
    if (signal_number >= SIGRTMIN && signal_number <= SIGRTMAX)
        return "RTMIN" + std::to_string(signal_number - SIGRTMIN);
    return sigabbrev_np(signal_number);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Where the transcript of a run goes.
enum class Output { pipe, file };

void PrintTo(Output output, std::ostream* out) { *out << (output == Output::pipe ? "a pipe" : "a file"); }

// A run on a FIFO listing that has made its first thirty placeholders and
// waits for more, its transcript so far written.
class WaitingRun {
public:
    explicit WaitingRun(Output output) : output_(output) {
        SessionOptions options{
            .working_directory = dir_.path(), .stderr_to_pipe = true, .arguments = {"--listing", "AREA.LST"}};
        if (output == Output::pipe) options.stdout_to_pipe = true;
        if (output == Output::file) options.stdout_file = log_dir_.path() / "nilfile.log";
        session_ = std::make_unique<PtySession>(options);
    }

    bool waiting() {
        fifo_.write("..           <DIR>\r\n" + entries(numbered(30)));
        const std::string first = "Creating ENTRY101.TXT\n";
        if (output_ == Output::pipe) return session_->wait_for_stdout(first);
        for (const auto deadline = std::chrono::steady_clock::now() + 10s;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
            if (read_file(log_dir_.path() / "nilfile.log").find(first) != std::string::npos) return true;
        }
        ADD_FAILURE() << "the transcript never held the first entry";
        return false;
    }

    PtySession& session() { return *session_; }
    const fs::path& directory() const { return dir_.path(); }
    std::string transcript() {
        return output_ == Output::pipe ? session_->captured_stdout()
                                       : read_file(log_dir_.path() / "nilfile.log");
    }

private:
    Output output_;
    TempDir dir_;
    TempDir log_dir_;
    FifoListing fifo_{dir_.path() / "AREA.LST"};
    std::unique_ptr<PtySession> session_;
};

// The transcript of a run stopped while it waited for its listing: the prompt
// and opening rows, then each entry once, in order, up to the last one the
// run reached, whose placeholders exist and no later one.
::testing::AssertionResult stopped_with_its_rows(const Rows& rows, const fs::path& directory) {
    if (rows.size() < 24 || rows[0] != prompt + "AREA.LST" || rows[1] != "OPENING AREA.LST")
        return ::testing::AssertionFailure()
               << "the transcript begins otherwise: " << ::testing::PrintToString(rows);
    const auto reached = static_cast<int>(rows.size() - 2);
    if (Rows(rows.begin() + 2, rows.end()) != creating(numbered(reached)))
        return ::testing::AssertionFailure() << "entry rows: " << ::testing::PrintToString(rows);
    for (const std::string& name : numbered(reached))
        if (!fs::exists(directory / name)) return ::testing::AssertionFailure() << name << " was not made";
    if (fs::exists(directory / ("ENTRY" + std::to_string(101 + reached) + ".TXT")))
        return ::testing::AssertionFailure() << "an entry past the last row was made";
    return ::testing::AssertionSuccess();
}

// Every signal that can be caught and whose default action ends the process,
// besides the four stop signals, as another process sends them (kill). The
// crash signals are such signals too when they are sent; raised by the
// kernel for the program's own fault, or by its own abort, they end the
// process by that signal (see the handlers' tests).
const std::vector<int> ending_signals{SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,    SIGABRT,  SIGTRAP,      SIGSYS,
                                      SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,   SIGXCPU,  SIGXFSZ,      SIGVTALRM,
                                      SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX};

class EndingSignalOfATranscriptRun : public ::testing::TestWithParam<std::tuple<int, Output>> {};

TEST_P(EndingSignalOfATranscriptRun, StopsItWithStatusThreeAndTheRowsSoFarWritten) {
    const auto [signal_number, output] = GetParam();
    WaitingRun run(output);
    ASSERT_TRUE(run.waiting());
    run.session().settle(100ms);
    ::kill(run.session().pid(), signal_number);
    const auto status = run.session().wait_exit();
    ASSERT_TRUE(status);
    ASSERT_TRUE(status->exited) << "ended by signal " << status->signal;
    EXPECT_EQ(status->code, 3);
    EXPECT_TRUE(stopped_with_its_rows(lines_of(run.transcript()), run.directory()));
    EXPECT_EQ(run.session().captured_stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalOfATranscriptRun,
                         ::testing::Combine(::testing::ValuesIn(ending_signals),
                                            ::testing::Values(Output::pipe, Output::file)),
                         [](const auto& info) {
                             return signal_name(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) == Output::pipe ? "ToAPipe" : "ToAFile");
                         });

// With --listing on a terminal the screen is drawn, and the same signals
// stop the run: the terminal is handed back as after any stop, status 3.
class EndingSignalOfAnUnattendedRunOnTheTerminal : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignalOfAnUnattendedRunOnTheTerminal, StopsItWithStatusThreeAndTheTerminalHandedBack) {
    TempDir dir;
    FifoListing fifo(dir.path() / "AREA.LST");
    PtySession session({.working_directory = dir.path(), .arguments = {"--listing", "AREA.LST"}});
    fifo.write("..           <DIR>\r\n" + entries(numbered(15)));
    ASSERT_TRUE(session.wait_for_text(3, 1, "Creating ENTRY101.TXT"));
    session.settle(200ms);
    ::kill(session.pid(), GetParam());
    const auto status = session.wait_exit();
    ASSERT_TRUE(status);
    ASSERT_TRUE(status->exited) << "ended by signal " << status->signal;
    EXPECT_EQ(status->code, 3);
    EXPECT_TRUE(mode_handed_back(session));
    const Snapshot s = session.screen();
    const Rows shown = window(s);
    ASSERT_GE(shown.size(), 3u) << s.dump();
    EXPECT_EQ(shown, (Rows{prompt + "AREA.LST", "OPENING AREA.LST"} +
                      creating(numbered(static_cast<int>(shown.size()) - 2))))
        << s.dump();
    EXPECT_TRUE(cursor_at(s, static_cast<int>(shown.size()) + 1, 1)) << s.dump();
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalOfAnUnattendedRunOnTheTerminal,
                         ::testing::Values(SIGUSR1, SIGPIPE, SIGALRM, SIGXCPU, SIGSYS, SIGRTMIN + 3),
                         [](const auto& info) { return signal_name(info.param); });

// A FIFO the test reads the transcript from, as a pipe's reader would.
class TranscriptReader {
public:
    explicit TranscriptReader(const fs::path& path) : path_(path) {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        // Open before the program, so that its open for writing finds a reader.
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd_, 0);
    }
    ~TranscriptReader() { close(); }
    TranscriptReader(const TranscriptReader&) = delete;
    TranscriptReader& operator=(const TranscriptReader&) = delete;

    const fs::path& path() const { return path_; }
    // Reads until what came holds `text`; false when it does not in time.
    bool read_until(std::string_view text, std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (read_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            read_some(20);
        }
        return true;
    }
    // Reads everything until the writer has gone.
    std::string read_to_end(std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline && read_some(20)) {
        }
        return read_;
    }
    // The bytes written and not yet read: the pipe's room is taken once this is its size.
    int unread() const {
        int count = 0;
        ::ioctl(fd_, FIONREAD, &count);
        return count;
    }
    int capacity() const { return ::fcntl(fd_, F_GETPIPE_SZ); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    // False once the writer has gone.
    bool read_some(int timeout_ms) {
        pollfd in{fd_, POLLIN, 0};
        if (::poll(&in, 1, timeout_ms) <= 0) return true;
        char buffer[65536];
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got > 0) read_.append(buffer, static_cast<std::size_t>(got));
        return got != 0;
    }

    fs::path path_;
    int fd_ = -1;
    std::string read_;
};

// `nilfile -l AREA.LST | head -1`: the reader takes the first row and goes.
TEST(ReaderOfATranscript, ThatGoesAwayStopsTheRunWithStatusThree) {
    TempDir dir, pipe_dir;
    FifoListing listing(dir.path() / "AREA.LST");
    TranscriptReader reader(pipe_dir.path() / "head");
    PtySession session({.working_directory = dir.path(),
                        .stdout_file = reader.path(),
                        .stderr_to_pipe = true,
                        .arguments = {"--listing", "AREA.LST"}});
    listing.write("..           <DIR>\r\n" + entries(numbered(30)));
    ASSERT_TRUE(reader.read_until("\n"));
    reader.close();
    // More rows for a reader that is no more.
    const Rows names = numbered(60);
    listing.write(entries(Rows(names.begin() + 30, names.end())));
    const auto status = session.wait_exit();
    ASSERT_TRUE(status);
    ASSERT_TRUE(status->exited) << "ended by signal " << status->signal;
    EXPECT_EQ(status->code, 3);
    EXPECT_EQ(session.captured_stderr(), "") << "a reader gone is a stop, not a failure to report";
    int made = 0;
    while (made < 60 && fs::exists(dir.path() / names[static_cast<std::size_t>(made)])) ++made;
    for (int i = made; i < 60; ++i) EXPECT_FALSE(fs::exists(dir.path() / names[static_cast<std::size_t>(i)]));
}

// The rows of a run stopped while it went: prompt and opening, then the
// entries of `names` in order, the last one perhaps only begun ("Creating"),
// and no more.
::testing::AssertionResult entries_in_order(const Rows& rows, const std::string& answer, const Rows& names) {
    if (rows.size() < 2 || rows[0] != prompt + answer || rows[1] != "OPENING " + answer)
        return ::testing::AssertionFailure() << rows.size() << " rows, beginning otherwise";
    if (rows.size() - 2 > names.size()) return ::testing::AssertionFailure() << rows.size() << " rows";
    for (std::size_t i = 2; i < rows.size(); ++i) {
        const bool begun = i + 1 == rows.size() && rows[i] == "Creating";
        if (rows[i] == "Creating " + names[i - 2] || begun) continue;
        return ::testing::AssertionFailure() << "row " << i << ": " << rows[i];
    }
    return ::testing::AssertionSuccess();
}

// More names than numbered() has: F100001.TXT and on.
Rows many(int count) {
    Rows names;
    for (int i = 1; i <= count; ++i) names.push_back("F" + std::to_string(100000 + i) + ".TXT");
    return names;
}

// A long run whose transcript's reader stops reading: the program waits
// with the pipe full.
class FullPipe : public ::testing::Test {
protected:
    static constexpr int count = 6000;  // rows enough to fill the pipe twice

    void SetUp() override {
        dir.write_file("AREA.LST", listing_of(many(count)));
        session = std::make_unique<PtySession>(SessionOptions{.working_directory = dir.path(),
                                                              .stdout_file = reader.path(),
                                                              .stderr_to_pipe = true,
                                                              .arguments = {"--listing", "AREA.LST"}});
        // Full but for parts of its pages, and still so a while later: the
        // program waits for room.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (int before = -1; reader.unread() != before || before < reader.capacity() - 8192;) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the pipe never filled";
            before = reader.unread();
            session->settle(200ms);
        }
        ASSERT_TRUE(session->running());
        ASSERT_FALSE(fs::exists(dir.path() / many(count).back())) << "the run is not over";
    }

    TempDir dir, pipe_dir;
    TranscriptReader reader{pipe_dir.path() / "reader"};
    std::unique_ptr<PtySession> session;
};

TEST_F(FullPipe, ASignalThatAsksNoStopCutsNoRowShort) {
    for (const int signal_number : {SIGWINCH, SIGCONT, SIGWINCH, SIGCONT}) {
        ::kill(session->pid(), signal_number);
        session->settle(100ms);
    }
    // Longer than the reader may take nothing once a stop has come.
    session->settle(std::chrono::milliseconds(host::stalled_output_ms + 500));
    const Rows rows = lines_of(reader.read_to_end());
    const auto status = session->wait_exit();
    ASSERT_TRUE(status && status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(session->captured_stderr(), "");
    EXPECT_TRUE(rows ==
                (Rows{prompt + "AREA.LST", "OPENING AREA.LST"} + creating(many(count)) + Rows{farewell}))
        << rows.size() << " rows";
}

TEST_F(FullPipe, AStopWaitsForAReaderThatReadsAgainAndLosesNoRow) {
    ::kill(session->pid(), SIGTERM);
    session->settle(300ms);
    const Rows rows = lines_of(reader.read_to_end());
    const auto status = session->wait_exit();
    ASSERT_TRUE(status && status->exited);
    EXPECT_EQ(status->code, 3);
    EXPECT_EQ(session->captured_stderr(), "");
    EXPECT_TRUE(entries_in_order(rows, "AREA.LST", many(count)));
    EXPECT_LT(rows.size(), static_cast<std::size_t>(count)) << "the run went on to its end";
    EXPECT_GT(rows.size(), 1000u) << "rows that waited for room were lost";
}

TEST_F(FullPipe, AStopEndsTheRunThoughTheReaderNeverReadsAgain) {
    ::kill(session->pid(), SIGTERM);
    const auto status = session->wait_exit(8s);
    ASSERT_TRUE(status);
    ASSERT_TRUE(status->exited) << "ended by signal " << status->signal;
    EXPECT_EQ(status->code, 3);
    // What did reach the pipe is whole rows in order, but for the last,
    // which the stop may have cut off.
    std::string text = reader.read_to_end();
    if (!text.empty() && text.back() != '\n') text.erase(text.rfind('\n') + 1);
    EXPECT_TRUE(entries_in_order(lines_of(text), "AREA.LST", many(count)));
}

// The working directory on a share whose server holds its answer to a
// lookup: a stop ends the run within a few seconds, as on the terminal.
class UnattendedRunOnAShare : public ShareTest, public ::testing::WithParamInterface<int> {};

TEST_P(UnattendedRunOnAShare, ThatNeverAnswersEndsWithStatusThreeOnAStop) {
    if (!mounted({.hang = {"HANG.TXT"}})) return;
    write_text(share().root() / "HANG.LST", listing_of(numbered(17) + Rows{"HANG.TXT", "AFTER.TXT"}));
    // The sanitizers' leak check at the end would wait for the thread in the
    // call that never answers, which the program itself never waits for.
    PtySession session({.working_directory = share().mount_point(),
                        .stdout_to_pipe = true,
                        .stderr_to_pipe = true,
                        .arguments = {"-l", "..\\HANG.LST"},
                        .environment = {"ASAN_OPTIONS=detect_leaks=0"}});
    ASSERT_TRUE(share().wait_for_report("hang HANG.TXT", 10s));
    session.settle(300ms);
    ASSERT_TRUE(session.running()) << "the run waits for HANG.TXT";
    ::kill(session.pid(), GetParam());
    const auto status = session.wait_exit(5s);
    ASSERT_TRUE(status);
    ASSERT_TRUE(status->exited) << "ended by signal " << status->signal;
    EXPECT_EQ(status->code, 3);
    EXPECT_TRUE(entries_in_order(lines_of(session.captured_stdout()), "..\\HANG.LST", numbered(17)));
    EXPECT_FALSE(fs::exists(share().backing() / "AFTER.TXT"));
}

INSTANTIATE_TEST_SUITE_P(Signals, UnattendedRunOnAShare, ::testing::Values(SIGTERM, SIGINT, SIGUSR1),
                         [](const auto& info) { return signal_name(info.param); });

// The state of a process's main thread as the kernel tells it: 'Z' once it
// has ended, though another thread of the process is still in a call.
char main_thread_state(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto name_end = stat.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= stat.size() ? '?' : stat[name_end + 2];
}

// The transcript a file on a share whose server holds a write past every
// signal, as one that has read the request and never answers: the write
// waits in the kernel, where no signal reaches it. One stop ends the run all
// the same: its main thread ends while the write is still held, and once the
// share answers (its server stopping answers EIO) the process is reaped with
// the status of a stop.
class TranscriptOnAShare : public ShareTest, public ::testing::WithParamInterface<int> {};

TEST_P(TranscriptOnAShare, ThatStopsAnsweringEndsTheRunOnOneStop) {
    if (!mounted({.hang_write = {"out.txt"}})) return;
    TempDir dir;
    dir.write_file("AREA.LST", listing_of(numbered(30)));
    // The sanitizers' leak check at the end would wait for the thread in the
    // write that never answers, which the program itself never waits for.
    PtySession session({.working_directory = dir.path(),
                        .stdout_file = share().mount_point() / "out.txt",
                        .stderr_to_pipe = true,
                        .arguments = {"-l", "AREA.LST"},
                        .environment = {"ASAN_OPTIONS=detect_leaks=0"}});
    ASSERT_TRUE(share().wait_for_report("hang-write out.txt", 10s));
    ::kill(session.pid(), GetParam());
    bool ended = false;
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         !ended && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms))
        ended = main_thread_state(session.pid()) == 'Z';
    EXPECT_TRUE(ended) << "the run's thread still waits in the transcript's write";
    EXPECT_EQ(share().stop(), 0);
    const auto status = session.wait_exit(30s);
    ASSERT_TRUE(status);
    ASSERT_TRUE(status->exited) << "ended by signal " << status->signal;
    EXPECT_EQ(status->code, 3);
}

INSTANTIATE_TEST_SUITE_P(Signals, TranscriptOnAShare, ::testing::Values(SIGTERM, SIGUSR1),
                         [](const auto& info) { return signal_name(info.param); });

}  // namespace
}  // namespace nilfile::testing
