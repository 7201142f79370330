// The probe threads' ring on its own: names in order, answers at their
// turns, and an answer begun before this run made its name never handed out.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "dos_fs_temp_dir.hpp"
#include "host/dos_fs/workers.hpp"

namespace nilfile::host {
namespace {

using testing_support::TempDir;

HostName named(const std::string& text) {
    HostName name;
    EXPECT_TRUE(name.assign(text));
    return name;
}

class DosFsWorkers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        directory = hold_directory(dir.path().c_str());
        ASSERT_GE(directory, 0);
    }
    void TearDown() override {
        workers.reset();
        ::close(directory);
    }
    void start(unsigned threads) {
        workers = std::make_unique<Workers>(threads, 8, directory, std::make_shared<KernelFeatures>());
        ASSERT_TRUE(workers->started());
    }
    static bool go_on() { return true; }
    // Posts the name of an existing file and waits until a probe thread has
    // read and closed it: change notification tells.
    void post_and_wait_for_its_probe(const std::string& name) {
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(::inotify_add_watch(watch, dir.at(name).c_str(), IN_CLOSE_NOWRITE), 0);
        workers->post(named(name));
        pollfd ready{watch, POLLIN, 0};
        EXPECT_EQ(::poll(&ready, 1, 10000), 1) << "the probe thread never probed " << name;
        ::close(watch);
    }

    TempDir dir;
    int directory = -1;
    std::unique_ptr<Workers> workers;
};

TEST_F(DosFsWorkers, AnswersComeInOrderAndANameNotPostedIsProbedByTheCaller) {
    start(2);
    dir.write("THERE.TXT", "first block");
    post_and_wait_for_its_probe("THERE.TXT");
    workers->post(named("MISSING.TXT"));
    const auto there = workers->take(named("THERE.TXT"), go_on);
    ASSERT_TRUE(there);
    EXPECT_EQ(there->found, ProbeAnswer::Found::regular);
    EXPECT_EQ(std::string(there->block.begin(), there->block.begin() + static_cast<long>(there->size)),
              "first block");
    // Made ahead or not yet begun (then the caller makes it): either way in order.
    const auto missing = workers->take(named("MISSING.TXT"), go_on);
    if (missing) {
        EXPECT_EQ(missing->found, ProbeAnswer::Found::missing);
    }
    // Nothing posted: the caller makes the probe at the turn.
    EXPECT_FALSE(workers->take(named("OTHER.TXT"), go_on));
    // A name that is not the one posted next empties the ring.
    workers->post(named("A.TXT"));
    workers->post(named("B.TXT"));
    EXPECT_FALSE(workers->take(named("B.TXT"), go_on));
    EXPECT_FALSE(workers->take(named("B.TXT"), go_on)) << "the ring was emptied";
    EXPECT_EQ(workers->room(), 8u);
}

TEST_F(DosFsWorkers, AnAnswerBegunBeforeThisRunMadeItsNameIsNotHandedOut) {
    start(1);
    dir.write("MADE.TXT", "");
    // Its probe has begun (and ended) before the run made the name.
    post_and_wait_for_its_probe("MADE.TXT");
    workers->created(named("OTHER.TXT"));
    workers->created(named("MADE.TXT"));
    EXPECT_FALSE(workers->take(named("MADE.TXT"), go_on)) << "probed again at its turn";
    // A name made before the probe began is no reason to probe again.
    post_and_wait_for_its_probe("MADE.TXT");
    EXPECT_TRUE(workers->take(named("MADE.TXT"), go_on));
}

TEST_F(DosFsWorkers, ACallRunsOnTheCallThreadAndOneGivenUpIsLeftToIt) {
    start(0);
    struct Slow final : Workers::Call {
        std::atomic<bool> release{false};
        std::atomic<bool> ran{false};
        void run(const Cancel&) override {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ran = true;
        }
    };
    auto quick = std::make_shared<Slow>();
    quick->release = true;
    EXPECT_TRUE(workers->run(quick, go_on));
    EXPECT_TRUE(quick->ran);
    auto stuck = std::make_shared<Slow>();
    int asked = 0;
    EXPECT_FALSE(workers->run(stuck, [&] { return ++asked < 3; })) << "given up on the third ask";
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(workers->gave_up());
    EXPECT_FALSE(workers->run(quick, go_on)) << "nothing more once a call was given up";
    stuck->release = true;  // the call thread may now end
}

}  // namespace
}  // namespace nilfile::host
