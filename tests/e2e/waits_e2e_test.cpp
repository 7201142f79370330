// Listings that make the program wait or never end: a device that delivers
// bytes for ever, a FIFO whose writer goes silent. What was printed is on the
// terminal while the program waits, and one stop signal ends the run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "e2e/pty_harness.hpp"

namespace nilfile::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Starts the program in `directory` and answers the prompt.
std::unique_ptr<PtySession> answered(const std::filesystem::path& directory, std::string_view answer) {
    auto session = std::make_unique<PtySession>(SessionOptions{.working_directory = directory});
    EXPECT_TRUE(session->wait_for_text(1, 1, "ENTER (DRV:"));
    session->type(answer);
    session->type("\r");
    return session;
}

// One SIGTERM ends the run promptly with status 0, the cursor left at the
// output position shown and the terminal's screen kept.
void one_stop_signal_ends_it(PtySession& session, int row, int column) {
    const auto sent = Clock::now();
    ::kill(session.pid(), SIGTERM);
    const std::optional<ExitStatus> status = session.wait_exit(std::chrono::seconds(5));
    ASSERT_TRUE(status);
    EXPECT_LT(Clock::now() - sent, std::chrono::seconds(1));
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    const Snapshot screen = session.screen();
    EXPECT_TRUE(screen.cursor_visible);
    EXPECT_EQ(screen.cursor_row, row) << screen.dump();
    EXPECT_EQ(screen.cursor_column, column) << screen.dump();
}

TEST(Waits, AnEndlessDeviceShowsTheOpeningLineAndOneStopSignalEndsTheRun) {
    TempDir dir;
    auto session = answered(dir.path(), "C:\\DEV\\ZERO");
    ASSERT_TRUE(session->wait_for_text(2, 1, "OPENING C:\\DEV\\ZERO", std::chrono::seconds(5)));
    session->settle(std::chrono::milliseconds(200));
    ASSERT_TRUE(session->running()) << "a line that never ends keeps the program reading";
    one_stop_signal_ends_it(*session, 3, 1);
    EXPECT_TRUE(session->screen().shows(2, 1, "OPENING C:\\DEV\\ZERO"));
}

// A listing that is a FIFO, held open by the test for writing (and reading,
// so that the program's open never blocks): the program waits for what the
// test writes.
class FifoListing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(writer, 0);
    }
    void TearDown() override {
        if (writer >= 0) ::close(writer);
    }
    // The program started, the prompt answered with the FIFO's name, the listing opened.
    std::unique_ptr<PtySession> start() {
        auto session = answered(dir.path(), "slow.lst");
        EXPECT_TRUE(session->wait_for_text(2, 1, "OPENING slow.lst"));
        return session;
    }

    TempDir dir;
    const std::filesystem::path fifo = dir.path() / "slow.lst";
    int writer = -1;
};

TEST_F(FifoListing, LinesAreShownWhileItWaitsSilentAndOneStopSignalEndsTheRun) {
    auto session = start();
    // More than one 128-byte block, then silence: the ".." line (41 bytes)
    // and seven entries of 12 bytes end at byte 125, so the eighth entry is
    // cut by the end of the first block.
    std::string lines = "..           <DIR>      1-02-91   3:45p\r\n";
    for (int i = 1; i <= 9; ++i) lines += "ENTRY" + std::to_string(i) + ".TXT\r\n";
    ASSERT_EQ(::write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    // The program waits for the rest of the second block, its lines on screen.
    ASSERT_TRUE(session->wait_for_text(9, 1, "Creating ENTRY7.TXT", std::chrono::seconds(5)));
    session->settle(std::chrono::milliseconds(200));
    EXPECT_TRUE(session->running());
    EXPECT_TRUE(session->screen().row_blank(10));
    one_stop_signal_ends_it(*session, 10, 1);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "ENTRY7.TXT"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "ENTRY8.TXT"));
}

TEST_F(FifoListing, KeysTypedWhileItWaitsAreThrownAwayByTheStopRequestAndNeverReachTheShell) {
    auto session = start();
    // Nothing reads the keyboard while the listing waits: these keys are
    // still in the terminal's input queue when the stop request comes.
    session->send("echo typed ahead\r");
    session->settle(std::chrono::milliseconds(200));
    ASSERT_TRUE(session->running());
    one_stop_signal_ends_it(*session, 3, 1);
    EXPECT_EQ(session->unread_input(), "");
}

// A listing that is a FIFO whose writer comes half a second after the
// program has opened it: it is waited for, as `cat` waits, and read to the
// end the writer gives it, in a run on the terminal and in an unattended one.
class LateWriter : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0); }
    // Waits, then writes a whole listing and goes.
    void write_late(PtySession& session) {
        session.settle(std::chrono::milliseconds(500));
        ASSERT_TRUE(session.running()) << "the listing ended before its writer came";
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        const std::string listing = "..           <DIR>\r\nLATE     TXT\r\nLATER    TXT\r\n   2 file(s)\r\n";
        EXPECT_EQ(::write(writer, listing.data(), listing.size()), static_cast<ssize_t>(listing.size()));
        ::close(writer);
    }

    TempDir dir;
    const std::filesystem::path fifo = dir.path() / "late.lst";
};

TEST_P(LateWriter, IsWaitedForAndTheListingReadToItsEnd) {
    const bool unattended = GetParam();
    SessionOptions options{.working_directory = dir.path()};
    if (unattended) {
        options.stdout_to_pipe = true;
        options.arguments = {"--listing", "late.lst"};
    }
    PtySession session(options);
    if (!unattended) {
        ASSERT_TRUE(session.wait_for_text(1, 1, "ENTER (DRV:"));
        session.type("late.lst\r");
        ASSERT_TRUE(session.wait_for_text(2, 1, "OPENING late.lst"));
    }
    write_late(session);
    const std::optional<ExitStatus> status = session.wait_exit(std::chrono::seconds(10));
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    const std::vector<std::string> expected = {"Creating LATE    .TXT", "Creating LATER   .TXT",
                                               "                  HOPE YOU ENJOYED USING NILFILE !"};
    if (unattended) {
        const std::string transcript = session.captured_stdout();
        for (const std::string& line : expected)
            EXPECT_NE(transcript.find(line + "\n"), std::string::npos) << line;
    } else {
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(session.screen().shows(3 + static_cast<int>(i), 1, expected[i]))
                << session.screen().dump();
    }
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "LATE.TXT"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "LATER.TXT"));
}

TEST_F(LateWriter, OneStopSignalEndsTheWaitForAWriterThatNeverComes) {
    auto session = answered(dir.path(), "late.lst");
    ASSERT_TRUE(session->wait_for_text(2, 1, "OPENING late.lst"));
    session->settle(std::chrono::milliseconds(200));
    ASSERT_TRUE(session->running());
    one_stop_signal_ends_it(*session, 3, 1);
}

INSTANTIATE_TEST_SUITE_P(Runs, LateWriter, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Unattended" : "OnTheTerminal"; });

}  // namespace
}  // namespace nilfile::testing
