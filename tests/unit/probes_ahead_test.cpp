// Whole runs on a real directory, with the probes of later entries made
// ahead of their turns by the DOS view's threads, and without them: the
// orders that matter come out the same either way. Each probe ahead is used
// only as the probe at its turn would have answered.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/run.hpp"
#include "dos_fs_temp_dir.hpp"
#include "host/dos_fs/dos_file_system.hpp"
#include "support/fake_hosts.hpp"

namespace nilfile::testing {
namespace {

using host::DosFileSystem;
using host::DosFsOptions;
using host::testing_support::opened_meanwhile;

// At their turns on this thread; ahead on a local disk; ahead on a share,
// where every call that may wait is made on the call thread.
enum class Probes { at_their_turns, ahead, ahead_on_a_share };

class ProbesAhead : public ::testing::TestWithParam<Probes> {
protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

    // A sub-directory listing with these entry lines, then the summary line.
    void listing(const std::vector<std::string>& entries) {
        std::string text = " Directory of  C:\\FILES\r\n\r\n..           <DIR>\r\n";
        for (const std::string& line : entries) text += line + "\r\n";
        text += "        3 file(s)\r\n";
        dir.write("listing.lst", text);
    }
    DosFileSystem& files() {
        if (!fs) {
            DosFsOptions options;
            // Threads asked for, whatever the machine: on one processor the
            // DOS view would start none of its own accord.
            options.threads = GetParam() == Probes::at_their_turns ? 0u : one_thread ? 1u : 3u;
            options.treat_as_remote = GetParam() == Probes::ahead_on_a_share;
            options.probe_ahead_in_every_pass = true;
            fs = std::make_unique<DosFileSystem>(dir.path(), options);
        }
        return *fs;
    }
    // Runs to the end; the rows of the window from the opening line on.
    std::vector<std::string> run() {
        for (char c : "x" + dir.at("listing.lst") + "\r") keyboard.queue.push_back(key(c));
        nilfile::Run whole(RunHosts{keyboard, display, files()}, 80);
        whole.execute();
        if (GetParam() != Probes::at_their_turns) {
            EXPECT_GT(fs->probe_threads(), 0u) << "no threads to probe ahead";
        }
        EXPECT_EQ(fs->calls_may_wait(), GetParam() == Probes::ahead_on_a_share)
            << "the calls on the working directory are made on the call thread on a share alone";
        std::vector<std::string> rows;
        for (int r = 3; r <= 24; ++r) {
            std::string text = whole.screen().row_text(r);
            text.erase(text.find_last_not_of(' ') + 1);
            rows.push_back(text);
        }
        while (!rows.empty() && rows.back().empty()) rows.pop_back();
        return rows;
    }
    std::vector<std::string> placeholders() const {
        std::vector<std::string> names = dir.entries();
        std::erase(names, "listing.lst");
        return names;
    }

    bool one_thread = false;  // probes ahead strictly in order
    host::testing_support::TempDir dir;
    FakeKeyboard keyboard;
    FakeDisplay display;
    std::unique_ptr<DosFileSystem> fs;
};

const std::string farewell = "                  HOPE YOU ENJOYED USING NILFILE !";

TEST_P(ProbesAhead, ANameListedTwiceInTwoLetterCasesIsMadeOnce) {
    // All are probed ahead before the first is made: the later answers that
    // found them missing are not used once the run has made the name.
    listing({"READ.ME", "read.me   note", "NEW      TXT", "new      txt", "NEW.TXT", "OTHER"});
    EXPECT_EQ(run(), (std::vector<std::string>{"Creating READ.ME", "Skipped  read.me",
                                               "Creating NEW     .TXT", "Skipped  new     .txt",
                                               "Skipped  NEW.TXT", "Creating OTHER.", farewell}));
    EXPECT_EQ(placeholders(), (std::vector<std::string>{"NEW.TXT", "OTHER", "READ.ME"}));
}

TEST_P(ProbesAhead, ACreateThatFailsLeavesEveryLaterNameUnmade) {
    dir.make_dir("C.D");  // a directory under the third name: its create is refused
    listing({"A.B", "B.C", "C.D", "D.E", "E.F", "F.G"});
    EXPECT_EQ(run(), (std::vector<std::string>{"Creating A.B", "Creating B.C", "Creating",
                                               "Error 75  at pgm-ctr: 650"}));
    EXPECT_EQ(placeholders(), (std::vector<std::string>{"A.B", "B.C", "C.D"}));
}

TEST_P(ProbesAhead, AStopRequestWhileProbesRunAheadEndsTheRunAtOnce) {
    std::vector<std::string> names(200);
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = "N" + std::to_string(i) + ".TXT";
    listing(names);
    display.on_progress = [&](const Screen& screen) {
        if (screen.row_text(6).starts_with("Creating N3.TXT")) keyboard.stop = true;
    };
    const std::vector<std::string> rows = run();
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[3], "Creating N3.TXT");
    EXPECT_LE(rows.size(), 5u) << "the run went on after the stop request";
    // At most the placeholder of the entry whose line had begun is made beyond those shown.
    EXPECT_GE(placeholders().size(), 4u);
    EXPECT_LE(placeholders().size(), 5u);
}

TEST_P(ProbesAhead, AFifoAndADeviceUnderEntryNamesAreSkippedAndNeverOpened) {
    dir.make_fifo("PIPE");
    const bool own_device = ::mknod(dir.at("DEVICE").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    if (!own_device) dir.make_link("/dev/null", "DEVICE");
    listing({"A.TXT", "PIPE", "DEVICE", "B.TXT"});
    std::vector<std::string> rows;
    EXPECT_FALSE(opened_meanwhile(dir.at("PIPE"), [&] { rows = run(); }));
    EXPECT_EQ(rows, (std::vector<std::string>{"Creating A.TXT", "Skipped  PIPE.", "Skipped  DEVICE.",
                                              "Creating B.TXT", farewell}));
}

TEST_P(ProbesAhead, ANameAnotherProgramMakesMeanwhileIsFoundAndNeverReplaced) {
    // Made, and another removed, once the run is under way (and its probes
    // ahead made): the one made is never emptied or doubled; the one removed
    // may or may not be seen gone, as if the change came a moment later.
    dir.write("GONE.TXT", "");
    listing({"FIRST.TXT", "SECOND.TXT", "LATER.TXT", "later.txt", "GONE.TXT", "LAST.TXT"});
    display.on_progress = [&](const Screen& screen) {
        if (!screen.row_text(3).starts_with("Creating FIRST.TXT") || dir.exists("LATER.TXT")) return;
        dir.write("LATER.TXT", "theirs");
        ::unlink(dir.at("GONE.TXT").c_str());
    };
    const std::vector<std::string> rows = run();
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[2], "Skipped  LATER.TXT");
    EXPECT_EQ(rows[3], "Skipped  later.txt");
    EXPECT_TRUE(rows[4] == "Skipped  GONE.TXT" || rows[4] == "Creating GONE.TXT") << rows[4];
    EXPECT_EQ(dir.read("LATER.TXT"), "theirs");
    EXPECT_EQ(rows[5], "Creating LAST.TXT");
}

TEST_P(ProbesAhead, AnAnswerMadeAheadThatFoundTheNameMissingIsAskedAgainAtItsTurn) {
    // The directory holds the name in small letters all along; the probe
    // ahead finds the exact name missing, and then another program makes it.
    // At the turn the exact name is there: it is found, and the entry is
    // skipped, its file left as it is (not "Creating" and error 75 for a
    // name that exists).
    one_thread = true;
    dir.write("nnnnabc.txt", "variant");
    dir.write("LAST.TXT", "last");
    listing({"FIRST.TXT", "NNNNABC.TXT", "LAST.TXT"});
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(::inotify_add_watch(watch, dir.at("LAST.TXT").c_str(), IN_CLOSE_NOWRITE), 0);
    display.on_progress = [&](const Screen& screen) {
        if (!screen.row_text(3).starts_with("Creating FIRST.TXT") || dir.exists("NNNNABC.TXT")) return;
        // One thread probes in order: once LAST.TXT is probed, so is NNNNABC.TXT.
        if (GetParam() != Probes::at_their_turns) {
            pollfd probed{watch, POLLIN, 0};
            EXPECT_EQ(::poll(&probed, 1, 10000), 1) << "the names were not probed ahead";
        }
        dir.write("NNNNABC.TXT", "theirs");
    };
    const std::vector<std::string> rows = run();
    ::close(watch);
    EXPECT_EQ(rows, (std::vector<std::string>{"Creating FIRST.TXT", "Skipped  NNNNABC.TXT",
                                              "Skipped  LAST.TXT", farewell}));
    EXPECT_EQ(dir.read("NNNNABC.TXT"), "theirs");
    EXPECT_EQ(dir.read("nnnnabc.txt"), "variant");
}

INSTANTIATE_TEST_SUITE_P(Paths, ProbesAhead,
                         ::testing::Values(Probes::at_their_turns, Probes::ahead, Probes::ahead_on_a_share),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Probes::at_their_turns: return "AtTheirTurns";
                                 case Probes::ahead: return "Ahead";
                                 case Probes::ahead_on_a_share: return "AheadOnAShare";
                             }
                             return "";
                         });

}  // namespace
}  // namespace nilfile::testing
