// Faults of a network share that must change no answer, in whole runs of
// the program on the tests' share (tests/share_fs/): calls interrupted now
// and then, a statfs that fails or never answers, a file whose reads fail, a
// share that makes regular files only by an open, and limits on
// descriptors, processes and address space. A run on the share gives the answers a run on a local disk gives,
// and a stop request ends it wherever it waits, also when no thread of the
// DOS view could start and the call that waits is the run's own.
//
// The runs are made in the share's directory WORK (mnt/WORK), not its root,
// so that a fault can strike the working directory while the tests still
// look at the root to know that the share is mounted; the listing lies on
// the local disk beside the mount point, answered as `..\..\NAME`.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/pty_harness.hpp"
#include "e2e/share_test.hpp"
#include "e2e/terminal_screens.hpp"
#include "e2e/unattended_program.hpp"
#include "support/sanitizers.hpp"
#include "support/temp_dir.hpp"

namespace nilfile::testing {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::string>;
using namespace std::chrono_literals;

const std::string summary_line = "        2 file(s)     20480 bytes free\r\n";

// A sub-directory's listing of these entries (each "NAME.EXT", which the
// screen shows as it stands).
std::string listing_of(const Rows& entries) {
    std::string text = " Directory of  C:\\SHARE\r\n\r\n..           <DIR>\r\n";
    for (const std::string& entry : entries) text += entry + "\r\n";
    return text + summary_line;
}

// F0000.TXT, F0001.TXT...
std::string numbered(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.TXT", i);
    return name;
}

std::string in_small_letters(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
}

const std::string farewell(farewell_text);
constexpr const char* listing_answer = "..\\..\\FAULTS.LST";
// A sanitized build's leak check at the end is left out where it cannot be
// made: with a call that never answers, it would wait to stop every thread,
// and the one in that call cannot be stopped (the program itself never
// waits for it); under a limit of one process, it cannot start the thread
// it checks from.
const std::string no_leak_check = "ASAN_OPTIONS=detect_leaks=0";

class ShareFaults : public ShareTest {
protected:
    // Mounts the share with its directory WORK; false when the test must return.
    bool mounted_with_work(const ShareOptions& options) {
        if (!mounted(options)) return false;
        fs::create_directory(share().backing() / "WORK");
        return true;
    }
    fs::path work() { return share().mount_point() / "WORK"; }
    fs::path backing_work() { return share().backing() / "WORK"; }
    void write_listing(const Rows& entries) {
        write_text(share().root() / "FAULTS.LST", listing_of(entries));
    }
    // Lets the user nobody run in WORK: the share allows other users, and
    // its directories can be reached and written.
    void open_to_nobody() {
        fs::permissions(share().root(),
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::permissions(share().backing(), fs::perms::all);
        fs::permissions(backing_work(), fs::perms::all);
        fs::permissions(share().root() / "FAULTS.LST",
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    // The same on the local disk: a directory WORK two levels below the
    // listing, so that the same answer finds it.
    fs::path local_work() {
        if (!local_) {
            local_ = std::make_unique<TempDir>("nilfile-local");
            fs::create_directories(local_->path() / "mnt" / "WORK");
        }
        return local_->path() / "mnt" / "WORK";
    }
    void write_local_listing(const Rows& entries) {
        local_work();
        local_->write_file("FAULTS.LST", listing_of(entries));
    }
    void open_local_to_nobody() {
        for (const fs::path& dir : {local_->path(), local_->path() / "mnt"})
            fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::permissions(local_work(), fs::perms::all);
        fs::permissions(local_->path() / "FAULTS.LST",
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    // The interactive run in WORK, the prompt answered.
    std::unique_ptr<PtySession> interactive_run() {
        SessionOptions options{.working_directory = work()};
        options.environment.push_back(no_leak_check);
        auto session = std::make_unique<PtySession>(options);
        EXPECT_TRUE(session->wait_for_text(1, 1, "ENTER (DRV:"));
        session->type(std::string(listing_answer) + "\r");
        return session;
    }

private:
    std::unique_ptr<TempDir> local_;
};

// EINTR on getattr now and then is retried wherever it comes (the stat of a
// name, of a descriptor, of the directory's stamp): every entry reads as it
// must, whatever the case of the file that is there, and no name that
// exists is created, nor one made beside its small-letter variant.
TEST_F(ShareFaults, GetattrInterruptedNowAndThenChangesNoAnswer) {
    if (!mounted_with_work({.eintr_getattr_every = 5})) return;
    Rows entries;
    Rows expected = {std::string(prompt_text) + listing_answer, std::string("OPENING ") + listing_answer};
    std::set<std::string> files;
    for (int i = 0; i < 1000; ++i) {
        const std::string name = numbered(i);
        entries.push_back(name);
        // Half are there, half of those in small letters.
        const bool present = i % 2 == 0;
        const std::string file = i % 4 == 0 ? in_small_letters(name) : name;
        if (present) write_text(backing_work() / file, "present " + file);
        files.insert(file);
        expected.push_back((present ? "Skipped  " : "Creating ") + name);
    }
    expected.push_back(farewell);
    write_listing(entries);
    UnattendedProgram run({.working_directory = work(), .listing = listing_answer});
    const auto status = run.wait_exit(60s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0) << run.errors();
    EXPECT_EQ(rows_of(run.transcript()), expected);
    EXPECT_EQ(names_in(backing_work()), files);
    EXPECT_TRUE(share().wait_for_report("eintr-getattr", 1s)) << "the fault never struck";
}

// A statfs of the working directory that fails does not make the share a
// local disk: its calls are still made where a stop request reaches them.
// The names that exist make the probes run ahead, and HANG.TXT's lookup,
// made ahead by a probe thread, never answers; it holds the directory in
// the kernel, so the creates of the names before it wait too. They are
// waited for where a stop request reaches the wait, and SIGTERM ends the run.
TEST_F(ShareFaults, AShareWhoseStatfsFailsIsStillOneWhoseCallsMayWait) {
    if (!mounted_with_work({.hang = {"HANG.TXT"}, .eio_statfs = {"WORK"}})) return;
    Rows entries;
    for (int i = 0; i < 20; ++i) {
        entries.push_back(numbered(i));
        write_text(backing_work() / numbered(i), "there");
    }
    for (const char* name : {"NEW1.TXT", "NEW2.TXT", "NEW3.TXT", "HANG.TXT"}) entries.emplace_back(name);
    write_listing(entries);
    auto session = interactive_run();
    ASSERT_TRUE(share().wait_for_report("eio-statfs WORK", 10s));
    ASSERT_TRUE(share().wait_for_report("hang HANG.TXT", 10s));
    EXPECT_TRUE(session->wait_for_text(2, 1, std::string("OPENING ") + listing_answer));
    session->settle(300ms);
    ASSERT_TRUE(session->running()) << "the program waits for HANG.TXT";
    ::kill(session->pid(), SIGTERM);
    const auto status = session->wait_exit(5s);
    ASSERT_TRUE(status) << "SIGTERM did not end the run";
    EXPECT_TRUE(status->exited && status->code == 0);
    EXPECT_TRUE(mode_handed_back(*session));
}

// A share whose very first call never answers (the statfs of the working
// directory, when the run first holds it): each stop request ends the run
// and hands the terminal back.
struct FirstCallStop {
    const char* what;
    std::function<void(PtySession&)> send;
};

void PrintTo(const FirstCallStop& stop, std::ostream* out) { *out << stop.what; }

class ShareWhoseFirstCallNeverAnswers : public ShareFaults,
                                        public ::testing::WithParamInterface<FirstCallStop> {};

TEST_P(ShareWhoseFirstCallNeverAnswers, IsLeftByAStopRequest) {
    if (!mounted_with_work({.hang_statfs = {"WORK"}})) return;
    write_listing({"FIRST.TXT"});
    auto session = interactive_run();
    ASSERT_TRUE(share().wait_for_report("hang-statfs WORK", 10s));
    session->settle(200ms);
    ASSERT_TRUE(session->running()) << "the program waits for its first call";
    GetParam().send(*session);
    const auto status = session->wait_exit(5s);
    ASSERT_TRUE(status) << "the stop request did not end the run";
    EXPECT_TRUE(status->exited && status->code == 0);
    EXPECT_TRUE(mode_handed_back(*session));
    EXPECT_TRUE(fs::is_empty(backing_work()));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, ShareWhoseFirstCallNeverAnswers,
    ::testing::Values(FirstCallStop{"CtrlBackslash", [](PtySession& s) { s.send("\x1c"); }},
                      FirstCallStop{"Sigterm", [](PtySession& s) { ::kill(s.pid(), SIGTERM); }},
                      FirstCallStop{"Sigint", [](PtySession& s) { ::kill(s.pid(), SIGINT); }}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ShareFaults, AnUnattendedRunWhoseFirstCallNeverAnswersEndsWithTheStatusOfAStop) {
    if (!mounted_with_work({.hang_statfs = {"WORK"}})) return;
    write_listing({"FIRST.TXT"});
    UnattendedProgram run(
        {.working_directory = work(), .listing = listing_answer, .environment = {no_leak_check}});
    ASSERT_TRUE(share().wait_for_report("hang-statfs WORK", 10s));
    ::kill(run.pid(), SIGTERM);
    const auto status = run.wait_exit(5s);
    ASSERT_TRUE(status) << "SIGTERM did not end the run";
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 3);
    EXPECT_EQ(rows_of(run.transcript()),
              (Rows{std::string(prompt_text) + listing_answer, std::string("OPENING ") + listing_answer}));
    EXPECT_TRUE(fs::is_empty(backing_work()));
}

// Probes made ahead take descriptors, and one that failed for want of a
// descriptor is never used: under a limit of descriptors, a pass over 300
// files that exist (a third in small letters) skips every one, on a local
// disk and on the share, with a handful of descriptors and with a limit just
// under what 64 probe threads on a share would take.
struct DescriptorLimit {
    bool on_share;
    rlim_t limit;
};

void PrintTo(const DescriptorLimit& c, std::ostream* out) {
    *out << (c.on_share ? "on the share, " : "on a local disk, ") << c.limit;
}

class RunUnderADescriptorLimit : public ShareFaults, public ::testing::WithParamInterface<DescriptorLimit> {};

TEST_P(RunUnderADescriptorLimit, SkipsEveryFileThatExists) {
    const DescriptorLimit& c = GetParam();
    if (c.on_share && !mounted_with_work({})) return;
    const fs::path files = c.on_share ? backing_work() : local_work();
    Rows entries;
    Rows expected = {std::string(prompt_text) + listing_answer, std::string("OPENING ") + listing_answer};
    for (int i = 0; i < 300; ++i) {
        const std::string name = numbered(i);
        entries.push_back(name);
        write_text(files / (i % 3 == 0 ? in_small_letters(name) : name), "there " + name);
        expected.push_back("Skipped  " + name);
    }
    expected.push_back(farewell);
    const std::set<std::string> before = names_in(files);
    if (c.on_share) {
        write_listing(entries);
    } else {
        write_local_listing(entries);
    }
    // A sanitized build's checks take descriptors of their own (a pipe, to
    // tell memory that can be read): it gets those two more.
    const rlim_t limit = c.limit + (sanitized ? 2 : 0);
    UnattendedProgram run({.working_directory = c.on_share ? work() : local_work(),
                           .listing = listing_answer,
                           .limits = {{RLIMIT_NOFILE, limit}}});
    const auto status = run.wait_exit(60s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0) << run.errors();
    EXPECT_EQ(rows_of(run.transcript()), expected);
    EXPECT_EQ(names_in(files), before);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, RunUnderADescriptorLimit,
    ::testing::Values(DescriptorLimit{false, 7}, DescriptorLimit{false, 8}, DescriptorLimit{false, 9},
                      DescriptorLimit{true, 7}, DescriptorLimit{true, 8}, DescriptorLimit{true, 9},
                      DescriptorLimit{true, 40}, DescriptorLimit{true, 55}, DescriptorLimit{true, 64}),
    [](const auto& info) {
        return std::string(info.param.on_share ? "Share" : "Local") + std::to_string(info.param.limit);
    });

// Threads that cannot be started or cannot get memory only mean fewer
// probes ahead, down to none: under a limit of processes or of address
// space, a pass that creates 300 placeholders on the share gives what it
// gives on a local disk, every placeholder made, and never an error.
struct ThreadLimit {
    const char* what;
    std::vector<std::pair<int, rlim_t>> limits;
    bool as_nobody;  // a limit of processes does not hold for root
};

void PrintTo(const ThreadLimit& c, std::ostream* out) { *out << c.what; }

class RunUnderAThreadLimit : public ShareFaults, public ::testing::WithParamInterface<ThreadLimit> {};

TEST_P(RunUnderAThreadLimit, OnTheShareGivesWhatItGivesOnALocalDisk) {
    const ThreadLimit& c = GetParam();
    const bool address_space = c.limits.front().first == RLIMIT_AS;
    // The sanitizers' shadow memory lives under no limit of address space,
    // and ThreadSanitizer's own thread cannot start under a limit of one process.
    if (address_space && (sanitized || thread_sanitized))
        GTEST_SKIP() << "the sanitizers reserve far more address space than the limit";
    if (thread_sanitized) GTEST_SKIP() << "ThreadSanitizer's own thread needs a second process";
    if (c.as_nobody && ::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    if (!mounted_with_work({.allow_other = c.as_nobody})) return;
    Rows entries;
    Rows expected = {std::string(prompt_text) + listing_answer, std::string("OPENING ") + listing_answer};
    std::set<std::string> made;
    for (int i = 0; i < 300; ++i) {
        entries.push_back(numbered(i));
        expected.push_back("Creating " + numbered(i));
        made.insert(numbered(i));
    }
    expected.push_back(farewell);
    write_listing(entries);
    const fs::path local = local_work();
    write_local_listing(entries);
    if (c.as_nobody) {
        open_to_nobody();
        open_local_to_nobody();
    }
    for (const fs::path& where : {local, work()}) {
        SCOPED_TRACE(where == local ? "on a local disk" : "on the share");
        UnattendedProgram run({.working_directory = where,
                               .listing = listing_answer,
                               .limits = c.limits,
                               .user = c.as_nobody ? std::optional<uid_t>(nobody) : std::nullopt,
                               .environment = {no_leak_check}});
        const auto status = run.wait_exit(60s);
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exited && status->code == 0) << run.errors();
        EXPECT_EQ(rows_of(run.transcript()), expected);
    }
    EXPECT_EQ(names_in(local), made);
    EXPECT_EQ(names_in(backing_work()), made);
}

constexpr rlim_t kilobytes = 1024;

INSTANTIATE_TEST_SUITE_P(
    Limits, RunUnderAThreadLimit,
    ::testing::Values(ThreadLimit{"OneProcess", {{RLIMIT_NPROC, 1}}, true},
                      ThreadLimit{"AddressSpace8000K", {{RLIMIT_AS, 8000 * kilobytes}}, false},
                      ThreadLimit{"AddressSpace12000K", {{RLIMIT_AS, 12000 * kilobytes}}, false},
                      ThreadLimit{"AddressSpace16000K", {{RLIMIT_AS, 16000 * kilobytes}}, false},
                      ThreadLimit{"AddressSpace20000K", {{RLIMIT_AS, 20000 * kilobytes}}, false}),
    [](const auto& info) { return std::string(info.param.what); });

// Where no thread of the DOS view could start (a limit of one process, for
// a user who is not root), the call that never answers is made on the run's
// own thread. A stop request interrupts it there, and that ends the run as
// a stop request does (status 3, no error report), neither answered as a
// failure of the call nor retried into the same wait. The probe of HANG.TXT
// (there, not empty) is held at its lookup or at the read of its first
// block, or the listing itself (on the share then) at its first read.
struct HungCall {
    const char* what;
    ShareOptions options;
    const char* report;
    bool listing_on_share;
};

void PrintTo(const HungCall& c, std::ostream* out) { *out << c.what; }

class HungCallOnTheRunsOwnThread : public ShareFaults, public ::testing::WithParamInterface<HungCall> {};

TEST_P(HungCallOnTheRunsOwnThread, IsGivenUpOnAStopRequest) {
    const HungCall& c = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    if (thread_sanitized) GTEST_SKIP() << "ThreadSanitizer's own thread needs a second process";
    if (!mounted_with_work(c.options)) return;
    write_text(backing_work() / "HANG.TXT", "held");
    write_listing({"HANG.TXT"});
    open_to_nobody();
    std::string answer = listing_answer;
    if (c.listing_on_share) {
        fs::rename(share().root() / "FAULTS.LST", share().backing() / "FAULTS.LST");
        answer = "..\\FAULTS.LST";
    }
    UnattendedProgram run({.working_directory = work(),
                           .listing = answer,
                           .limits = {{RLIMIT_NPROC, 1}},
                           .user = nobody,
                           .environment = {no_leak_check}});
    ASSERT_TRUE(share().wait_for_report(c.report, 10s)) << run.transcript();
    ::poll(nullptr, 0, 200);  // a while, to see that it waits
    ASSERT_TRUE(run.running()) << "the program waits for the call";
    ::kill(run.pid(), SIGTERM);
    const auto status = run.wait_exit(5s);
    ASSERT_TRUE(status) << "the stop request did not end the run";
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 3) << "the status of a stop";
    for (const std::string& row : rows_of(run.transcript())) {
        EXPECT_FALSE(row.starts_with("Error") || row.find("Critical Error") != std::string::npos) << row;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, HungCallOnTheRunsOwnThread,
    ::testing::Values(
        HungCall{"ALookup", {.hang = {"HANG.TXT"}, .allow_other = true}, "hang HANG.TXT", false},
        HungCall{
            "AFirstBlockRead", {.hang_read = {"HANG.TXT"}, .allow_other = true}, "hang-read HANG.TXT", false},
        HungCall{"AListingRead",
                 {.hang_read = {"FAULTS.LST"}, .allow_other = true},
                 "hang-read FAULTS.LST",
                 true}),
    [](const auto& info) { return std::string(info.param.what); });

// A file whose first block cannot be read (every read of it fails with EIO)
// is the probe's failure, not an existing file that reads as Skipped: the
// create handler's create then finds the name there, and the run ends with
// its error, the file left as it was and no later name made.
TEST_F(ShareFaults, AFileWhoseFirstBlockCannotBeReadEndsTheRunAtItsCreate) {
    if (!mounted_with_work({.eio_read = {"BAD.TXT"}})) return;
    write_text(backing_work() / "BAD.TXT", "unreadable");
    write_listing({"FIRST.TXT", "BAD.TXT", "LAST.TXT"});
    UnattendedProgram run({.working_directory = work(), .listing = listing_answer});
    const auto status = run.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 1) << "the status of a final error report";
    EXPECT_EQ(rows_of(run.transcript()),
              (Rows{std::string(prompt_text) + listing_answer, std::string("OPENING ") + listing_answer,
                    "Creating FIRST.TXT", "Creating", "Error 75  at pgm-ctr: 650"}));
    EXPECT_TRUE(share().wait_for_report("eio-read BAD.TXT", 1s));
    EXPECT_EQ(names_in(backing_work()), (std::set<std::string>{"BAD.TXT", "FIRST.TXT"}));
    EXPECT_EQ(fs::file_size(backing_work() / "BAD.TXT"), 10u) << "never emptied";
}

// A file system that makes regular files only by an open, and refuses the
// mknod of one with EPERM (as some do): every placeholder is made all the
// same, by the exclusive open.
TEST_F(ShareFaults, AShareThatRefusesTheMknodOfARegularFileGetsEveryPlaceholder) {
    if (!mounted_with_work({.eperm_mknod = true})) return;
    Rows entries;
    Rows expected = {std::string(prompt_text) + listing_answer, std::string("OPENING ") + listing_answer};
    std::set<std::string> files;
    for (int i = 0; i < 40; ++i) {
        const std::string name = numbered(i);
        entries.push_back(name);
        const bool present = i % 8 == 3;
        if (present) write_text(backing_work() / name, "there");
        expected.push_back((present ? "Skipped  " : "Creating ") + name);
        files.insert(name);
    }
    expected.push_back(farewell);
    write_listing(entries);
    UnattendedProgram run({.working_directory = work(), .listing = listing_answer});
    const auto status = run.wait_exit(60s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0) << run.errors();
    EXPECT_EQ(rows_of(run.transcript()), expected);
    EXPECT_EQ(names_in(backing_work()), files);
    for (const std::string& name : files) {
        if (fs::file_size(backing_work() / name) == 0) continue;
        EXPECT_EQ(name, numbered(std::stoi(name.substr(1, 4)))) << "an existing file stays";
    }
}

}  // namespace
}  // namespace nilfile::testing
