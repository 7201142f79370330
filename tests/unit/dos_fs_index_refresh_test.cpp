// The working directory's index stays true to the directory while others
// change it behind the layer's back: by change notification, and by the
// directory's stamp where there is none. The stamp method's clock is put an
// hour after every change, so that only the stamp can tell a change: no
// listing is repeated because the directory changed just before it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "dos_fs_temp_dir.hpp"
#include "host/dos_fs/dos_file_system.hpp"

namespace nilfile::host {
namespace {

using testing_support::TempDir;

Timestamp an_hour_from_now() {
    Timestamp now = wall_clock();
    now.seconds += 3600;
    return now;
}

DosFsOptions options_for(ChangeDetection changes) {
    DosFsOptions options;
    options.changes = changes;
    options.clock = an_hour_from_now;
    return options;
}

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

class DosFsIndexRefresh : public ::testing::TestWithParam<ChangeDetection> {
protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

    HostStatus probe(const std::string& name) {
        const OpenResult opened = fs.open_existing(name, NameUse::placeholder);
        if (opened.handle != no_handle) {
            EXPECT_FALSE(fs.close(opened.handle).failed);
        }
        return opened.status;
    }
    HostStatus make(const std::string& name) {
        const OpenResult created = fs.create(name);
        if (created.handle != no_handle) {
            EXPECT_FALSE(fs.close(created.handle).failed);
        }
        return created.status;
    }
    // A probe that found the name, or the DOS code of the one that did not.
    std::uint16_t outcome(const std::string& name) {
        const HostStatus status = probe(name);
        return status.failed ? status.code : 0;
    }
    void touch(const std::string& relative) const { dir.write(relative, ""); }

    TempDir dir;
    DosFileSystem fs{dir.path(), options_for(GetParam())};
};

TEST_P(DosFsIndexRefresh, UsesTheChangeDetectionAskedFor) {
    EXPECT_EQ(outcome("ANY.TXT"), dos::file_not_found);
    EXPECT_EQ(fs.notified(), GetParam() == ChangeDetection::notify);
}

TEST_P(DosFsIndexRefresh, SeesFilesCreatedBehindItsBack) {
    touch("early.txt");
    EXPECT_EQ(outcome("EARLY.TXT"), 0);
    EXPECT_EQ(outcome("LATE.TXT"), dos::file_not_found);
    EXPECT_EQ(outcome("OTHER.TXT"), dos::file_not_found);
    {
        const TimesKept same_times(dir.path());
        touch("LATE.TXT");
        touch("other.txt");  // another spelling: only the index can know it
    }
    EXPECT_EQ(outcome("LATE.TXT"), 0);
    EXPECT_EQ(outcome("OTHER.TXT"), 0);
    // The placeholder create sees them too, and puts nothing beside them.
    EXPECT_EQ(make("LATE.TXT").code, dos::access_denied);
    EXPECT_EQ(make("OTHER.TXT").code, dos::access_denied);
    EXPECT_FALSE(dir.exists("OTHER.TXT"));
}

TEST_P(DosFsIndexRefresh, SeesACaseVariantCreatedBetweenProbeAndCreateOfAnotherName) {
    EXPECT_EQ(outcome("FIRST.TXT"), dos::file_not_found);
    EXPECT_FALSE(make("FIRST.TXT").failed);
    touch("second.txt");
    // No probe of SECOND.TXT came before this create: it looks for itself.
    EXPECT_EQ(make("SECOND.TXT").code, dos::access_denied);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"FIRST.TXT", "second.txt"}));
}

TEST_P(DosFsIndexRefresh, SeesFilesRemovedOrRenamedBehindItsBack) {
    touch("gone.txt");
    touch("GONE2.TXT");
    touch("moved.txt");
    EXPECT_EQ(outcome("GONE.TXT"), 0);
    EXPECT_EQ(outcome("GONE2.TXT"), 0);
    EXPECT_EQ(outcome("MOVED.TXT"), 0);
    EXPECT_EQ(outcome("NEVER.TXT"), dos::file_not_found);  // the index is built
    {
        const TimesKept same_times(dir.path());
        ASSERT_EQ(::unlink(dir.at("gone.txt").c_str()), 0);
        ASSERT_EQ(::unlink(dir.at("GONE2.TXT").c_str()), 0);
        ASSERT_EQ(std::rename(dir.at("moved.txt").c_str(), dir.at("Moved.Txt").c_str()), 0);
    }
    EXPECT_EQ(outcome("GONE.TXT"), dos::file_not_found);
    EXPECT_EQ(outcome("GONE2.TXT"), dos::file_not_found);
    EXPECT_EQ(outcome("MOVED.TXT"), 0);
    EXPECT_FALSE(make("GONE.TXT").failed);
    EXPECT_FALSE(make("GONE2.TXT").failed);
    EXPECT_EQ(make("MOVED.TXT").code, dos::access_denied);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"GONE.TXT", "GONE2.TXT", "Moved.Txt"}));
}

TEST_P(DosFsIndexRefresh, OwnCreatesNeverListTheDirectoryAgain) {
    for (int i = 0; i < 300; ++i) {
        std::string name = "P";
        name += std::to_string(i);
        name += ".TXT";
        ASSERT_EQ(outcome(name), dos::file_not_found) << name;
        ASSERT_FALSE(make(name).failed) << name;
        ASSERT_EQ(outcome(name), 0) << name;
        ASSERT_EQ(make(name).code, dos::access_denied) << name;
    }
    EXPECT_EQ(dir.entries().size(), 300u);
    EXPECT_EQ(fs.directory_listings(), 1u);
}

TEST_P(DosFsIndexRefresh, APassWhoseNamesAllExistNeverListsTheDirectory) {
    for (int i = 0; i < 50; ++i) touch(std::string("F").append(std::to_string(i)).append(".TXT"));
    for (int i = 0; i < 50; ++i) ASSERT_EQ(outcome("F" + std::to_string(i) + ".TXT"), 0) << i;
    EXPECT_EQ(fs.directory_listings(), 0u);
}

// Every name under one key: a name that is not there looks as if it might
// be. That costs one open that fails, never a listing, and no name hides
// another when one of them goes.
std::uint32_t one_key_for_all(std::string_view) { return 7; }

TEST_P(DosFsIndexRefresh, NamesSharingAKeyStayApart) {
    DosFsOptions options = options_for(GetParam());
    options.hash = one_key_for_all;
    DosFileSystem colliding(dir.path(), options);
    auto found = [&](const std::string& name) {
        const OpenResult opened = colliding.open_existing(name, NameUse::placeholder);
        if (opened.handle != no_handle) colliding.close(opened.handle);
        return opened.status.failed ? opened.status.code : std::uint16_t{0};
    };
    auto made = [&](const std::string& name) {
        const OpenResult created = colliding.create(name);
        if (created.handle != no_handle) colliding.close(created.handle);
        return created.status.failed ? created.status.code : std::uint16_t{0};
    };
    touch("FIRST.TXT");
    touch("lower.txt");
    EXPECT_EQ(found("SECOND.TXT"), dos::file_not_found);
    const std::uint64_t listings = colliding.directory_listings();
    EXPECT_EQ(found("SECOND.TXT"), dos::file_not_found);
    EXPECT_EQ(found("THIRD.TXT"), dos::file_not_found);
    EXPECT_EQ(colliding.directory_listings(), listings) << "a failed open of a colliding name lists nothing";
    EXPECT_EQ(made("SECOND.TXT"), 0);
    EXPECT_EQ(found("FIRST.TXT"), 0);
    EXPECT_EQ(found("SECOND.TXT"), 0);
    EXPECT_EQ(found("LOWER.TXT"), 0);
    ASSERT_EQ(::unlink(dir.at("FIRST.TXT").c_str()), 0);
    EXPECT_EQ(found("SECOND.TXT"), 0);
    EXPECT_EQ(found("FIRST.TXT"), dos::file_not_found);
    EXPECT_EQ(made("LOWER.TXT"), dos::access_denied);
    EXPECT_EQ(made("FIRST.TXT"), 0);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"FIRST.TXT", "SECOND.TXT", "lower.txt"}));
}

TEST_P(DosFsIndexRefresh, SeesANewDirectoryOnThePath) {
    EXPECT_EQ(outcome("X.TXT"), dos::file_not_found);
    EXPECT_EQ(fs.open_existing("SUB\\X.TXT", NameUse::any_path).status.code, dos::path_not_found);
    dir.make_dir("sub");
    touch("sub/x.txt");
    const OpenResult opened = fs.open_existing("SUB\\X.TXT", NameUse::any_path);
    ASSERT_FALSE(opened.status.failed);
    EXPECT_FALSE(fs.close(opened.handle).failed);
}

TEST_P(DosFsIndexRefresh, AWorkingDirectoryRemovedBehindItsBackIsAMissingPath) {
    EXPECT_EQ(outcome("X.TXT"), dos::file_not_found);
    ASSERT_EQ(::rmdir(dir.path().c_str()), 0);
    // The kernel tells a watched directory's own deletion only once nothing
    // holds it open any more, so the notified index may still answer "no
    // such file"; the create then finds the path gone.
    const std::uint16_t probed = outcome("X.TXT");
    if (GetParam() == ChangeDetection::stamps) {
        EXPECT_EQ(probed, dos::path_not_found);
    } else {
        EXPECT_TRUE(probed == dos::path_not_found || probed == dos::file_not_found) << probed;
    }
    EXPECT_EQ(make("X.TXT").code, dos::path_not_found);
    EXPECT_EQ(make("Y.TXT").code, dos::path_not_found);
    dir.make_dir("");  // for the clean-up
}

INSTANTIATE_TEST_SUITE_P(Methods, DosFsIndexRefresh,
                         ::testing::Values(ChangeDetection::notify, ChangeDetection::stamps),
                         [](const auto& info) {
                             return info.param == ChangeDetection::notify ? "Notification" : "Stamps";
                         });

// More changes than the kernel queues between two looks: the notification
// says events were lost, and the directory is listed afresh.
TEST(DosFsChangeNotification, AnOverflowingQueueListsTheDirectoryAgain) {
    std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
    long limit = 0;
    if (!(limit_file >> limit) || limit > 100000)
        GTEST_SKIP() << "the queue holds too much to overflow quickly";
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    DosFileSystem fs(dir.path());
    EXPECT_EQ(fs.open_existing("NONE.TXT", NameUse::placeholder).status.code, dos::file_not_found);
    ASSERT_TRUE(fs.notified());
    ASSERT_EQ(fs.directory_listings(), 1u);
    const long made = limit + 100;
    for (long i = 0; i < made; ++i) {
        const int fd = ::open(dir.at("f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const OpenResult opened = fs.open_existing("F" + std::to_string(made - 1), NameUse::placeholder);
    ASSERT_FALSE(opened.status.failed);
    fs.close(opened.handle);
    EXPECT_EQ(fs.directory_listings(), 2u);
    EXPECT_TRUE(fs.notified());
}

}  // namespace
}  // namespace nilfile::host
