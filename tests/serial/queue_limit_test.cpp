// Tests that change a setting of the whole machine for a moment, and so run
// alone (their program is marked to run serially): the kernel's limit of
// queued change notifications, lowered while one notification is started.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/dos_fs/dos_file_system.hpp"
#include "unit/dos_fs_temp_dir.hpp"

namespace nilfile::host {
namespace {

using testing_support::TempDir;

// The kernel's queue limit, lowered for the notification started meanwhile
// (each queue takes the limit of the moment it is made), then put back.
class QueueLimit {
public:
    explicit QueueLimit(long lowered) {
        std::ifstream in(path);
        if (!(in >> saved_)) return;
        std::ofstream out(path);
        lowered_ = static_cast<bool>(out << lowered);
    }
    ~QueueLimit() {
        if (lowered_) std::ofstream(path) << saved_;
    }
    QueueLimit(const QueueLimit&) = delete;
    QueueLimit& operator=(const QueueLimit&) = delete;
    bool lowered() const { return lowered_; }

private:
    static constexpr const char* path = "/proc/sys/fs/inotify/max_queued_events";
    long saved_ = 0;
    bool lowered_ = false;
};

// A flood of changes by another program overflows a short queue at every
// look, again and again: the variants are found all the same, and nothing is
// made beside them.
TEST(DosFsChangeNotification, AFloodThatOverflowsAtEveryLookNeverTurnsTheCaseCheckOff) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::optional<DosFileSystem> fs;
    {
        const QueueLimit limit(16);
        if (!limit.lowered()) GTEST_SKIP() << "the queue limit cannot be lowered here (not root)";
        fs.emplace(dir.path());
        // Holding the directory starts the notification.
        fs->room_ahead();
    }
    EXPECT_EQ(fs->probe_placeholder("START.TXT").status.code, dos::file_not_found);
    ASSERT_TRUE(fs->notified());
    // Enough entries that each listing takes long enough for the flood to
    // overflow the queue while it runs.
    for (int i = 0; i < 20000; ++i) dir.write("FILLER" + std::to_string(i), "");
    for (int i = 0; i < 30; ++i) dir.write("variant" + std::to_string(i) + ".txt", "");
    std::atomic<bool> flooding{true};
    std::vector<std::thread> flood;
    flood.reserve(4);
    for (int t = 0; t < 4; ++t) {
        flood.emplace_back([&, t] {
            for (int n = 0; flooding; n = (n + 1) % 64) {
                const std::string name = dir.at("churn" + std::to_string(t) + "_" + std::to_string(n));
                ::close(::open(name.c_str(), O_WRONLY | O_CREAT, 0644));
                ::unlink(name.c_str());
            }
        });
    }
    int skipped = 0;
    for (int i = 0; i < 30; ++i) {
        // Time for the flood to overflow the queue again before each look.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::string name = "VARIANT" + std::to_string(i) + ".TXT";
        if (!fs->probe_placeholder(name).status.failed) {
            ++skipped;
        } else {
            const OpenResult made = fs->create_placeholder(name);
            EXPECT_TRUE(made.status.failed) << name << " made beside its variant";
        }
    }
    flooding = false;
    for (std::thread& thread : flood) thread.join();
    EXPECT_EQ(skipped, 30);
    EXPECT_GE(fs->directory_listings(), 2u) << "the overflows were seen";
    for (int i = 0; i < 30; ++i) EXPECT_FALSE(dir.exists("VARIANT" + std::to_string(i) + ".TXT"));
}

}  // namespace
}  // namespace nilfile::host
