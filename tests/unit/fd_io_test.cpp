// Frames written to a terminal that reads slowly: the write waits as long as
// the terminal keeps taking bytes. The terminal is played by a pipe whose
// reader takes the bytes at a chosen pace.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "host/terminal/fd_io.hpp"

namespace nilfile::host {
namespace {

// A page of the pipe at a time, at a pace well within the time a write
// waits for progress, for longer than that time in all.
constexpr std::size_t page = 4096;
constexpr auto pace = std::chrono::milliseconds(200);
constexpr std::size_t slow_pages = (stalled_output_ms + 400) / pace.count();

TEST(WriteBounded, ATerminalThatDrainsSlowlyButSteadilyGetsTheWholeFrame) {
    // The write end as the terminal host has it: a descriptor of its own,
    // non-blocking; the pipe holds one page.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
    ::fcntl(fds[0], F_SETFL, 0);
    ASSERT_EQ(::fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(page)), static_cast<int>(page));
    std::string frame;
    for (std::size_t i = 0; i < (slow_pages + 1) * page; ++i) frame += static_cast<char>('a' + i % 26);
    std::string got;
    std::thread reader([&] {
        char buffer[page];
        for (;;) {
            std::this_thread::sleep_for(pace);
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) return;
            got.append(buffer, static_cast<std::size_t>(n));
        }
    });
    const WriteOutcome outcome = write_bounded(fds[1], frame);
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    EXPECT_TRUE(outcome == WriteOutcome::complete) << "the write gave the rest of the frame up";
    EXPECT_EQ(got.size(), frame.size());
    EXPECT_TRUE(got == frame) << "the frame arrived changed";
}

}  // namespace
}  // namespace nilfile::host
