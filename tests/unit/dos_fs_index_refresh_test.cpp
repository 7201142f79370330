// What the working directory's probes answer stays true to the directory
// while others change it behind the layer's back: the exact name is always
// asked, and the index of names of other case is kept current by change
// notification, or by the directory's stamp where there is none. The clock
// stands still here unless a test moves it, so that only the stamp or the
// notification can tell a change, and only once it is due.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "dos_fs_temp_dir.hpp"
#include "host/dos_fs/dos_file_system.hpp"

namespace nilfile::host {
namespace {

using testing_support::TempDir;
using Instant = std::chrono::steady_clock::time_point;

// Puts the directory's modification time back as it was: only the change
// time (which no program can set) and the notification tell.
class TimesKept {
public:
    explicit TimesKept(const std::string& path) : path_(path) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0) times_[0] = times_[1] = st.st_mtim;
    }
    ~TimesKept() { ::utimensat(AT_FDCWD, path_.c_str(), times_, 0); }
    TimesKept(const TimesKept&) = delete;
    TimesKept& operator=(const TimesKept&) = delete;

private:
    std::string path_;
    struct timespec times_[2]{};
};

// Probes and creates as the program makes them, on a directory of its own.
class DosFsIndexRefresh : public ::testing::TestWithParam<ChangeDetection> {
protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

    DosFsOptions options() {
        DosFsOptions options;
        options.changes = GetParam();
        options.clock = [this] { return now; };
        return options;
    }
    // A probe that found the name, or the DOS code of the one that did not.
    std::uint16_t probe(const std::string& name) {
        const ProbeResult probed = fs.probe_placeholder(name);
        EXPECT_FALSE(probed.closed.failed);
        return probed.status.failed ? probed.status.code : 0;
    }
    std::uint16_t make(const std::string& name) {
        const OpenResult created = fs.create_placeholder(name);
        if (created.handle != no_handle) {
            EXPECT_FALSE(fs.close(created.handle).failed);
        }
        return created.status.failed ? created.status.code : 0;
    }
    // One entry as the program handles it: "skipped", "created", or the code
    // of the create that failed.
    std::string entry(const std::string& name) {
        if (probe(name) == 0) return "skipped";
        const std::uint16_t made = make(name);
        return made == 0 ? "created" : "create failed " + std::to_string(made);
    }
    void touch(const std::string& relative) const { dir.write(relative, ""); }
    // What someone else changes is seen within a millisecond where
    // notification tells (its queue is read in batches), and within 2 s
    // elsewhere: the stamp is read at most once a second, and a listing
    // follows the last one after 2 s at the soonest.
    void a_moment_later() {
        if (GetParam() == ChangeDetection::stamps) now += std::chrono::seconds(2);
        now += VariantIndex::notification_interval;
    }

    Instant now = std::chrono::steady_clock::now();
    TempDir dir;
    DosFileSystem fs{dir.path(), options()};
};

TEST_P(DosFsIndexRefresh, UsesTheChangeDetectionAskedFor) {
    EXPECT_EQ(entry("ANY.TXT"), "created");
    EXPECT_EQ(fs.notified(), GetParam() == ChangeDetection::by_file_system);
}

TEST_P(DosFsIndexRefresh, SeesFilesMadeBehindItsBack) {
    touch("early.txt");
    EXPECT_EQ(entry("EARLY.TXT"), "skipped");
    EXPECT_EQ(entry("FIRST.TXT"), "created");  // the index is built
    {
        const TimesKept same_times(dir.path());
        touch("LATE.TXT");
        touch("other.txt");  // another spelling: only the index can know it
    }
    a_moment_later();
    EXPECT_EQ(entry("LATE.TXT"), "skipped");
    EXPECT_EQ(entry("OTHER.TXT"), "skipped");
    // The create after a probe of another name sees them too, and puts
    // nothing beside them.
    EXPECT_EQ(make("OTHER.TXT"), dos::access_denied);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"FIRST.TXT", "LATE.TXT", "early.txt", "other.txt"}));
}

TEST_P(DosFsIndexRefresh, SeesAVariantMadeBetweenAProbeAndItsCreate) {
    // The probe makes FIRST.TXT; someone makes second.txt before the create
    // that follows takes it. The next name's probe must see second.txt, not
    // take the directory's new stamp for the layer's own doing.
    EXPECT_EQ(probe("FIRST.TXT"), dos::file_not_found);
    touch("second.txt");
    EXPECT_EQ(make("FIRST.TXT"), 0);
    a_moment_later();
    EXPECT_EQ(entry("SECOND.TXT"), "skipped");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"FIRST.TXT", "second.txt"}));
}

TEST_P(DosFsIndexRefresh, SeesFilesRemovedOrRenamedBehindItsBack) {
    touch("gone.txt");
    touch("GONE2.TXT");
    touch("moved.txt");
    EXPECT_EQ(entry("GONE.TXT"), "skipped");
    EXPECT_EQ(entry("GONE2.TXT"), "skipped");
    EXPECT_EQ(entry("MOVED.TXT"), "skipped");
    EXPECT_EQ(entry("NEVER.TXT"), "created");  // the index is built
    {
        const TimesKept same_times(dir.path());
        ASSERT_EQ(::unlink(dir.at("gone.txt").c_str()), 0);
        ASSERT_EQ(::unlink(dir.at("GONE2.TXT").c_str()), 0);
        ASSERT_EQ(std::rename(dir.at("moved.txt").c_str(), dir.at("Moved.Txt").c_str()), 0);
    }
    EXPECT_EQ(entry("GONE.TXT"), "created");
    EXPECT_EQ(entry("GONE2.TXT"), "created");
    EXPECT_EQ(entry("MOVED.TXT"), "skipped");
    EXPECT_EQ(make("MOVED.TXT"), dos::access_denied);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"GONE.TXT", "GONE2.TXT", "Moved.Txt", "NEVER.TXT"}));
}

TEST_P(DosFsIndexRefresh, OwnCreatesListTheDirectoryOnceWhileTheClockStandsStill) {
    for (int i = 0; i < 300; ++i) {
        const std::string name = "P" + std::to_string(i) + ".TXT";
        ASSERT_EQ(entry(name), "created") << name;
        ASSERT_EQ(entry(name), "skipped") << name;
    }
    EXPECT_EQ(dir.entries().size(), 300u);
    EXPECT_EQ(fs.directory_listings(), 1u);
}

TEST_P(DosFsIndexRefresh, APassWhoseNamesAllExistNeverListsTheDirectory) {
    for (int i = 0; i < 50; ++i) touch("F" + std::to_string(i) + ".TXT");
    for (int i = 0; i < 50; ++i) ASSERT_EQ(probe("F" + std::to_string(i) + ".TXT"), 0) << i;
    EXPECT_EQ(fs.directory_listings(), 0u);
}

TEST_P(DosFsIndexRefresh, SeesANewDirectoryOnThePath) {
    EXPECT_EQ(entry("X.TXT"), "created");
    EXPECT_EQ(fs.open_existing("SUB\\X.TXT").status.code, dos::path_not_found);
    dir.make_dir("sub");
    touch("sub/x.txt");
    const OpenResult opened = fs.open_existing("SUB\\X.TXT");
    ASSERT_FALSE(opened.status.failed);
    EXPECT_FALSE(fs.close(opened.handle).failed);
}

TEST_P(DosFsIndexRefresh, AWorkingDirectoryRemovedBehindItsBackIsAMissingPath) {
    EXPECT_EQ(entry("X.TXT"), "created");
    ASSERT_EQ(::unlink(dir.at("X.TXT").c_str()), 0);
    ASSERT_EQ(::rmdir(dir.path().c_str()), 0);
    EXPECT_NE(probe("X.TXT"), 0);
    EXPECT_EQ(make("X.TXT"), dos::path_not_found);
    EXPECT_EQ(entry("Y.TXT"), "create failed " + std::to_string(dos::path_not_found));
    dir.make_dir("");  // for the clean-up
}

INSTANTIATE_TEST_SUITE_P(Methods, DosFsIndexRefresh,
                         ::testing::Values(ChangeDetection::by_file_system, ChangeDetection::stamps),
                         [](const auto& info) {
                             return info.param == ChangeDetection::by_file_system ? "Notification" : "Stamps";
                         });

// Another program makes and removes names of other case all the time: the
// index holds only those that are there, so its memory stays as small as
// the directory.
TEST(DosFsChangeNotification, TheIndexForgetsNamesThatGo) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    DosFileSystem fs(dir.path());
    EXPECT_EQ(fs.probe_placeholder("START.TXT").status.code, dos::file_not_found);
    ASSERT_TRUE(fs.notified());
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 500; ++i)
            dir.write("r" + std::to_string(round) + "_" + std::to_string(i) + ".tmp", "");
        for (int i = 0; i < 500; ++i)
            ::unlink(dir.at("r" + std::to_string(round) + "_" + std::to_string(i) + ".tmp").c_str());
        EXPECT_EQ(fs.probe_placeholder("LOOK" + std::to_string(round)).status.code, dos::file_not_found);
    }
    EXPECT_EQ(fs.index_size(), 0u);
    EXPECT_EQ(fs.directory_listings(), 1u);
}

}  // namespace
}  // namespace nilfile::host
