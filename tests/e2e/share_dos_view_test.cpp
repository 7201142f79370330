// The DOS view made in this process, with its working directory on the
// tests' share (tests/share_fs/): what a whole run cannot show. A call that
// a stop request interrupts on the run's own thread comes back given up,
// not as a failure of its own, nor retried into the same wait; and an answer
// that a probe thread has made is taken at once, not at the end of the slice
// the run's thread waits in.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "e2e/share_test.hpp"
#include "files/file_host.hpp"
#include "host/dos_fs/dos_file_system.hpp"
#include "host/dos_fs/placeholder_turn.hpp"
#include "unit/slice_clock.hpp"

namespace nilfile::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using host::DosFileSystem;
using host::DosFsOptions;

// The run's side of a wait: a stop request that the test makes.
class StopWhenAsked final : public FileWaits {
public:
    void show_screen() override {}
    bool stop_requested() override { return stop; }
    std::atomic<bool> stop{false};
};

void on_signal(int /*signal*/) {}

// A call on the share that the server holds: which fault, what the server
// reports when it strikes, and the call, made on the DOS view with no thread
// of its own (every call on the caller's thread): the status it ends with.
struct HeldOnTheRunsThread {
    const char* what;
    ShareOptions options;
    const char* report;
    std::function<HostStatus(DosFileSystem&)> call;
};

void PrintTo(const HeldOnTheRunsThread& c, std::ostream* out) { *out << c.what; }

// Opens the file by `open` and reads its first block: the first status that failed.
HostStatus open_and_read(DosFileSystem& files, const std::function<OpenResult(DosFileSystem&)>& open) {
    const OpenResult opened = open(files);
    if (opened.status.failed) return opened.status;
    std::uint8_t block[128];
    const ReadResult read = files.read(opened.handle, block);
    files.close(opened.handle);
    return read.status;
}

class DosViewOnTheShare : public ShareTest, public ::testing::WithParamInterface<HeldOnTheRunsThread> {};

TEST_P(DosViewOnTheShare, GivesUpACallAStopRequestInterruptsOnTheRunsOwnThread) {
    const HeldOnTheRunsThread& c = GetParam();
    if (!mounted(c.options)) return;
    fs::create_directory(share().backing() / "WORK");
    write_text(share().backing() / "WORK" / "HANG.TXT", "held");
    write_text(share().backing() / "WORK" / "LIST.LST", "held");
    struct sigaction action {};
    struct sigaction before {};
    action.sa_handler = on_signal;  // no SA_RESTART: the call comes back with what it got
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &before), 0);

    DosFsOptions options;
    options.threads = 0u;  // no thread at all: the call is the run's own
    DosFileSystem files((share().mount_point() / "WORK").string(), options);
    StopWhenAsked waits;
    files.watch_waits(waits);
    // The stop request and its signal, as the terminal's handler makes them,
    // once the call waits. Should the call be retried into the same wait,
    // the server is stopped after a while, which answers it with an error.
    const pthread_t runs_thread = ::pthread_self();
    std::atomic<bool> returned{false};
    bool reported = false;
    std::thread stopper([&] {
        reported = share().wait_for_report(c.report, 10s);
        waits.stop = true;
        ::pthread_kill(runs_thread, SIGUSR1);
        for (int i = 0; i < 500 && !returned; ++i) std::this_thread::sleep_for(10ms);
        if (!returned) share().stop();
    });
    const HostStatus status = c.call(files);
    returned = true;
    stopper.join();
    ::sigaction(SIGUSR1, &before, nullptr);
    ASSERT_TRUE(reported) << "the call never reached the server";
    EXPECT_TRUE(status.failed);
    EXPECT_TRUE(status.given_up) << "code " << status.code << (status.device_error ? ", a device error" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, DosViewOnTheShare,
    ::testing::Values(
        HeldOnTheRunsThread{"AProbesLookup",
                            {.hang = {"HANG.TXT"}},
                            "hang HANG.TXT",
                            [](DosFileSystem& files) { return files.probe_placeholder("HANG.TXT").status; }},
        HeldOnTheRunsThread{"AProbesFirstBlock",
                            {.hang_read = {"HANG.TXT"}},
                            "hang-read HANG.TXT",
                            [](DosFileSystem& files) { return files.probe_placeholder("HANG.TXT").status; }},
        HeldOnTheRunsThread{"AListingsRead",
                            {.hang_read = {"LIST.LST"}},
                            "hang-read LIST.LST",
                            [](DosFileSystem& files) {
                                return open_and_read(
                                    files, [](DosFileSystem& f) { return f.open_existing("LIST.LST"); });
                            }}),
    [](const auto& info) { return std::string(info.param.what); });

// A probe thread that has made the answer the turn waits for wakes the
// run's thread at once. With one probe thread and room for two names ahead,
// nearly every turn finds its name under way and waits for it (a turn that
// finds its name not yet begun probes it itself, as the DOS view's does).
// What is counted is the turns' waits against the answers they waited for,
// not how long the whole took: an answer that did not wake its turn would
// leave the turn asleep to the end of its slice of 50 ms, and the next turn
// mostly finds its answer made while the one before slept, so the slices
// would number about half the answers taken. Woken at once, the turns pass
// far fewer than a quarter, however busy the machine, up to probes of a
// dozen milliseconds each. (The probes are a share's: the run's thread does
// not help them along or look again before it sleeps, as it does on a
// local disk.)
class ProbesAheadOnTheShare : public ShareTest {};

TEST_F(ProbesAheadOnTheShare, AnAnswerMadeAheadWakesTheTurnThatWaitsForIt) {
    if (!mounted()) return;
    constexpr int names = 200;
    for (int i = 0; i < names; ++i) write_text(share().backing() / ("F" + std::to_string(i)), "there");
    const int directory = ::open(share().mount_point().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    host::KernelFeatures features;
    const host::NeverCancel never;
    auto turns = std::make_unique<host::PlaceholderTurn>();
    turns->start_ahead(directory, std::make_shared<host::KernelFeatures>(), 1, 2, false);
    ASSERT_EQ(turns->probe_threads(), 1u);
    int posted = 0;
    int answered = 0;
    int slices = 0;
    {
        const host::testing_support::SliceClock clock;
        for (int turn = 0; turn < names; ++turn) {
            while (posted < names && turns->room_ahead() > 0) turns->expect("F" + std::to_string(posted++));
            // Without an answer the turn probes for itself, as the DOS view's does.
            const std::string name = "F" + std::to_string(turn);
            if (turns->enter(name, [] { return true; }).answer) {
                ++answered;
            } else {
                host::probe_name(directory, name.c_str(), features, never);
            }
        }
        slices = clock.slices();
    }
    EXPECT_TRUE(turns->stop(std::chrono::steady_clock::now() + 5s));
    turns.reset();
    ::close(directory);
    EXPECT_GT(answered, names / 2) << "the turns did not wait for the probes ahead";
    EXPECT_LT(slices, answered / 4) << "the turns slept past the answers they waited for: " << slices
                                    << " slices for " << answered << " answers";
}

}  // namespace
}  // namespace nilfile::testing
