// The DOS view's threads on their own: probes ahead are taken in the order
// they were told, and only as the probe at the turn would answer; a call on
// the call thread is waited for in slices, and one given up is left to it;
// the threads block every signal, and a finished call wakes the run's
// thread at once.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "dos_fs_temp_dir.hpp"
#include "files/file_host.hpp"
#include "host/dos_fs/dos_file_system.hpp"
#include "host/dos_fs/placeholder_turn.hpp"
#include "host/system/threads.hpp"
#include "slice_clock.hpp"
#include "support/sanitizers.hpp"

namespace nilfile::host {
namespace {

using testing::thread_sanitized;

using testing_support::TempDir;

HostName named(const std::string& text) {
    HostName name;
    EXPECT_TRUE(name.assign(text));
    return name;
}

class DosFsProbesAhead : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        directory = hold_directory(dir.path().c_str(), never);
        ASSERT_GE(directory, 0);
    }
    void TearDown() override {
        EXPECT_TRUE(turn.stop(std::chrono::steady_clock::now() + std::chrono::seconds(5)));
        ::close(directory);
    }
    void start(unsigned threads) {
        turn.start_ahead(directory, std::make_shared<KernelFeatures>(), threads, 8, true);
        ASSERT_EQ(turn.probe_threads(), threads);
    }
    void post(const std::string& name) { turn.expect(name); }
    // Tells the name of an existing file after a name whose turn comes
    // first (its turn hands both to the threads), and waits until a probe
    // thread has read and closed it: change notification tells.
    void post_and_wait_for_its_probe(const std::string& name) {
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(::inotify_add_watch(watch, dir.at(name).c_str(), IN_CLOSE_NOWRITE), 0);
        post("FIRST");
        post(name);
        EXPECT_TRUE(take("FIRST").told);
        pollfd ready{watch, POLLIN, 0};
        EXPECT_EQ(::poll(&ready, 1, 10000), 1) << "the probe thread never probed " << name;
        ::close(watch);
    }
    PlaceholderTurn::Entered take(const std::string& name) {
        return turn.enter(name, [] { return true; });
    }

    TempDir dir;
    NeverCancel never;
    int directory = -1;
    PlaceholderTurn turn;
};

TEST_F(DosFsProbesAhead, AnswersComeInOrderAndOnlyThoseThatStandForTheTurn) {
    start(2);
    dir.write("THERE.TXT", "first block");
    post_and_wait_for_its_probe("THERE.TXT");
    post("MISSING.TXT");
    post("BAD:NAME");
    const PlaceholderTurn::Entered there = take("THERE.TXT");
    ASSERT_TRUE(there.told);
    ASSERT_TRUE(there.answer);
    EXPECT_EQ(there.answer->found, Probe::Found::regular);
    EXPECT_EQ(std::string(there.answer->block.begin(),
                          there.answer->block.begin() + static_cast<long>(there.answer->size)),
              "first block");
    // A missing name is asked again at its turn: it may have been made since.
    const PlaceholderTurn::Entered missing = take("MISSING.TXT");
    EXPECT_TRUE(missing.told);
    EXPECT_FALSE(missing.answer);
    EXPECT_EQ(turn.name().view(), "MISSING.TXT");
    // A name that is no file name here is told with its parse, never probed.
    const PlaceholderTurn::Entered bad = take("BAD:NAME");
    EXPECT_TRUE(bad.told);
    EXPECT_EQ(bad.refused, dos::path_not_found);
    // Nothing told: the turn parses and probes itself.
    EXPECT_FALSE(take("OTHER.TXT").told);
    // A name that is not the one told next empties the queue.
    post("A.TXT");
    post("B.TXT");
    EXPECT_FALSE(take("B.TXT").told);
    EXPECT_FALSE(take("B.TXT").told) << "the queue was emptied";
    EXPECT_EQ(turn.room_ahead(), 8u);
}

TEST_F(DosFsProbesAhead, AnAnswerBegunBeforeThisRunMadeItsNameDoesNotStand) {
    start(1);
    dir.write("MADE.TXT", "");
    // Its probe has begun (and ended) before the run made the name.
    post_and_wait_for_its_probe("MADE.TXT");
    turn.made_now(named("OTHER.TXT"));
    turn.made_now(named("MADE.TXT"));
    EXPECT_FALSE(take("MADE.TXT").answer) << "probed again at its turn";
    // A name made before the probe began is no reason to probe again.
    post_and_wait_for_its_probe("MADE.TXT");
    EXPECT_TRUE(take("MADE.TXT").answer);
}

TEST_F(DosFsProbesAhead, RoomComesAQuarterOfTheQueueAtATime) {
    start(1);
    EXPECT_EQ(turn.room_ahead(), 8u);
    for (int i = 0; i < 7; ++i) post("N" + std::to_string(i));
    EXPECT_EQ(turn.room_ahead(), 0u) << "1 free of 8";
    take("N0");
    EXPECT_EQ(turn.room_ahead(), 2u);
}

TEST(DosFsCallThread, ACallRunsThereAndOneGivenUpIsLeftToIt) {
    CallThread calls;
    ASSERT_TRUE(calls.started());
    struct Slow final : CallThread::Call {
        std::atomic<bool> release{false};
        std::atomic<bool> ran{false};
        void run(const std::atomic<bool>&) override {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ran = true;
        }
    };
    const auto go_on = [] { return true; };
    auto quick = std::make_shared<Slow>();
    quick->release = true;
    EXPECT_TRUE(calls.run(quick, go_on));
    EXPECT_TRUE(quick->ran);
    auto stuck = std::make_shared<Slow>();
    int asked = 0;
    EXPECT_FALSE(calls.run(stuck, [&] { return ++asked < 3; })) << "given up on the third ask";
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(calls.run(quick, go_on)) << "nothing more once a call was given up";
    EXPECT_FALSE(calls.stop(std::chrono::steady_clock::now() + std::chrono::milliseconds(20)))
        << "a call that does not come back holds its thread";
    stuck->release = true;  // the call thread may now end
    EXPECT_TRUE(calls.stop(std::chrono::steady_clock::now() + std::chrono::seconds(5)));
}

// The tasks of this process, by their numbers.
std::set<std::string> tasks() {
    std::set<std::string> numbers;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        numbers.insert(task.path().filename().string());
    return numbers;
}

// The signals a task blocks, as /proc tells them (the SigBlk line: a mask
// in hexadecimal, signal N in bit N-1).
std::uint64_t blocked_by(const std::string& task) {
    std::ifstream status("/proc/self/task/" + task + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigBlk:")) return std::stoull(line.substr(7), nullptr, 16);
    ADD_FAILURE() << "no SigBlk for task " << task;
    return 0;
}

// The DOS view's threads, the call thread and those that probe ahead, block
// every signal that can be blocked (but the two the C library keeps for
// itself): the signals are the run's thread's, whose handlers act on them.

TEST(DosFsThreads, BlockEverySignal) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::set<std::string> before = tasks();
    DosFsOptions options;
    options.treat_as_remote = true;
    options.probe_ahead_in_every_pass = true;
    DosFileSystem fs(dir.path(), options);
    EXPECT_GT(fs.room_ahead(), 0u);
    ASSERT_TRUE(fs.calls_may_wait()) << "no call thread";
    ASSERT_GT(fs.probe_threads(), 0u);
    std::set<std::string> started = tasks();
    for (const std::string& task : before) started.erase(task);
    // ThreadSanitizer starts a thread of its own on the way, which blocks every signal too.
    const std::size_t sanitizers_own = thread_sanitized && started.size() == fs.probe_threads() + 2 ? 1 : 0;
    EXPECT_EQ(started.size(), fs.probe_threads() + 1 + sanitizers_own)
        << "the call thread and the probe threads";
    for (const std::string& task : started) {
        SCOPED_TRACE("task " + task);
        const std::uint64_t blocked = blocked_by(task);
        for (int signal = 1; signal <= SIGRTMAX; ++signal) {
            if (signal == SIGKILL || signal == SIGSTOP || (signal >= 32 && signal < SIGRTMIN)) continue;
            EXPECT_NE(blocked & (std::uint64_t{1} << (signal - 1)), 0u)
                << "signal " << signal << " is not blocked";
        }
    }
}

// A call that has ended wakes the run's thread at once: a hundred calls
// that end as soon as they begin take far less than a slice of 50 ms each.
TEST(DosFsCallThread, AFinishedCallWakesTheRunsThreadAtOnce) {
    CallThread calls;
    ASSERT_TRUE(calls.started());
    struct Nothing final : CallThread::Call {
        void run(const std::atomic<bool>&) override {}
    };
    const auto call = std::make_shared<Nothing>();
    int slices = 0;
    {
        const testing_support::SliceClock clock;
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(calls.run(call, [] { return true; }));
        slices = clock.slices();
    }
    EXPECT_LT(slices, 10);
    EXPECT_TRUE(calls.stop(std::chrono::steady_clock::now() + std::chrono::seconds(5)));
}

}  // namespace
}  // namespace nilfile::host
