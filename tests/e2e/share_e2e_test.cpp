// Whole runs with the working directory on a network share (the FUSE server
// of tests/share_fs/, which stands for one): what another host makes there
// while the run goes on is found, a file call that spins or never answers
// neither hides what has been printed nor outlives a stop request, and a
// directory that cannot be read on the share ends the run with its own error.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/pty_harness.hpp"
#include "e2e/share_test.hpp"
#include "e2e/terminal_screens.hpp"
#include "support/sample_listings.hpp"

namespace nilfile::testing {
namespace {

namespace fs = std::filesystem;

// One entry line in the fixed columns: name field, blank, extension field.
std::string entry_line(std::string name, std::string_view extension) {
    name.resize(8, ' ');
    return name + " " + std::string(extension) + "\r\n";
}

const std::string summary_line = "        2 file(s)     20480 bytes free\r\n";

// A listing fed through a FIFO, so that the test decides when the program
// reads each part. Its first 128-byte block, the first read, ends one entry
// into the next: the program creates FIRST.TXT (its index of the directory
// is then built, as a create needs it) and waits in the middle of the line of
// LATER.TXT, while the test makes LATER.TXT, as another host would.
class FedListing {
public:
    explicit FedListing(const fs::path& path) {
        // Read and write, so that the open never waits and the FIFO has a writer until close().
        if (::mkfifo(path.c_str(), 0600) != 0 ||
            (fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) < 0)
            throw std::runtime_error("cannot make the FIFO " + path.string());
    }
    ~FedListing() { close(); }
    FedListing(const FedListing&) = delete;
    FedListing& operator=(const FedListing&) = delete;

    // Everything up to the first bytes of LATER.TXT's line.
    void feed_first_block() { feed(first_block_); }
    // The rest of that line and the summary, then the end of the listing.
    void feed_the_rest() {
        feed(later_.substr(cut));
        feed(summary_line);
        close();
    }

private:
    static constexpr std::size_t block = 128;
    static constexpr std::size_t cut = 5;  // bytes of LATER.TXT's line in the first block

    void feed(std::string_view bytes) {
        if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            ADD_FAILURE() << "the FIFO did not take the listing";
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    static std::string first_block(const std::string& later) {
        const std::string dots = "..\r\n";
        const std::string first = entry_line("FIRST", "TXT");
        std::string header = " Directory of  C:\\SHARE";
        header.resize(block - 2 - dots.size() - first.size() - cut, ' ');
        return header + "\r\n" + dots + first + later.substr(0, cut);
    }

    int fd_ = -1;
    const std::string later_ = entry_line("LATER", "TXT");
    const std::string first_block_ = first_block(later_);
};

class ShareRun : public ShareTest {
protected:
    // The program in the share's mount point, the prompt answered with a
    // listing beside the mount point (`..\NAME`, on the local disk).
    // With a call that never answers, a sanitized build's leak check at the
    // end would wait to stop every thread, and the one in that call cannot be
    // stopped (the program itself never waits for it): the check is left out.
    std::unique_ptr<PtySession> run_listing(std::string_view name, bool a_call_never_answers = false) {
        SessionOptions options{.working_directory = share().mount_point()};
        if (a_call_never_answers) options.environment.emplace_back("ASAN_OPTIONS=detect_leaks=0");
        auto session = std::make_unique<PtySession>(options);
        EXPECT_TRUE(session->wait_for_text(1, 1, "ENTER (DRV:"));
        session->type("..\\" + std::string(name) + "\r");
        return session;
    }
    std::string prompt_row(std::string_view name) {
        return std::string(prompt_text) + "..\\" + std::string(name);
    }
    std::string opening_row(std::string_view name) { return "OPENING ..\\" + std::string(name); }
};

TEST_F(ShareRun, CreatesWhatIsMissingAndSkipsItOnTheSecondRun) {
    if (!mounted()) return;
    write_text(share().root() / "FILES.LST", sub_directory_listing);
    fs::create_directory(share().backing() / "PHOTOS");
    for (const char* verb : {"Creating ", "Skipped  "}) {
        SCOPED_TRACE(verb);
        auto session = run_listing("FILES.LST");
        const auto status = session->wait_exit();
        ASSERT_TRUE(status && status->exited);
        EXPECT_EQ(status->code, 0);
        EXPECT_EQ(window(session->screen()),
                  (std::vector<std::string>{prompt_row("FILES.LST"), opening_row("FILES.LST"),
                                            std::string(verb) + "LETTERS .TXT",
                                            std::string(verb) + "NOTES   .", std::string(farewell_text)}));
        EXPECT_EQ(names_in(share().backing()), (std::set<std::string>{"LETTERS.TXT", "NOTES", "PHOTOS"}));
        EXPECT_EQ(fs::file_size(share().backing() / "LETTERS.TXT"), 0u);
    }
}

// What the DOS view does on a share.
class ShareDosView : public ShareRun {
protected:
    // The index the run built does not answer for what another host has made
    // since: the name is found (Skipped, the screen showing it as the listing
    // has it), and no second file is made beside it.
    void another_host_makes_it_meanwhile(const char* name, std::chrono::milliseconds wait) {
        FedListing listing(share().root() / "LATER.LST");
        listing.feed_first_block();
        auto session = run_listing("LATER.LST");
        ASSERT_TRUE(session->wait_for_text(3, 1, "Creating FIRST   .TXT"));
        write_text(share().backing() / name, "from another host");
        session->settle(wait);
        listing.feed_the_rest();
        const auto status = session->wait_exit();
        ASSERT_TRUE(status && status->exited);
        EXPECT_EQ(status->code, 0);
        EXPECT_EQ(window(session->screen()),
                  (std::vector<std::string>{prompt_row("LATER.LST"), opening_row("LATER.LST"),
                                            "Creating FIRST   .TXT", "Skipped  LATER   .TXT",
                                            std::string(farewell_text)}));
        EXPECT_EQ(names_in(share().backing()), (std::set<std::string>{"FIRST.TXT", name}));
    }
};

TEST_F(ShareDosView, AFileAnotherHostMadeAfterTheIndexIsSkipped) {
    if (!mounted()) return;
    another_host_makes_it_meanwhile("LATER.TXT", std::chrono::milliseconds(0));
}

// A variant made in small letters may take up to 2 s to be seen on a share
// (its directory's time stamp tells), so the test gives it 2.5 s.
TEST_F(ShareDosView, AVariantAnotherHostMadeInSmallLettersIsSkippedAndNoSecondFileIsMade) {
    if (!mounted()) return;
    another_host_makes_it_meanwhile("later.txt", std::chrono::milliseconds(2500));
}

// A stop request ends the run within a second, the terminal handed back and
// the cursor at the start of `row`: the call was given up before its entry's
// line began.
void one_stop_request_ends_it(PtySession& session, const std::function<void(PtySession&)>& stop, int row) {
    stop(session);
    const auto status = session.wait_exit(std::chrono::seconds(5));
    ASSERT_TRUE(status) << "the stop request did not end the run";
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    const Snapshot screen = session.screen();
    EXPECT_TRUE(cursor_at(screen, row, 1)) << screen.dump();
    EXPECT_TRUE(screen.row_blank(row)) << screen.dump();
    EXPECT_TRUE(mode_handed_back(session));
}

struct StopRequest {
    const char* what;
    std::function<void(PtySession&)> send;
};

const StopRequest stop_requests[] = {
    {"SIGTERM", [](PtySession& s) { ::kill(s.pid(), SIGTERM); }},
    {"Ctrl-\\ typed", [](PtySession& s) { s.send("\x1c"); }},
};

// A file call that answers EINTR for ever: the retry looks at the stop request.
TEST_F(ShareDosView, AStopRequestEndsACallThatSpins) {
    for (const StopRequest& stop : stop_requests) {
        SCOPED_TRACE(stop.what);
        if (!mounted({.eintr = {"SPIN.TXT"}})) return;
        write_text(share().root() / "SPIN.LST", "..\r\n" + entry_line("SPIN", "TXT") + summary_line);
        auto session = run_listing("SPIN.LST");
        ASSERT_TRUE(share().wait_for_report("eintr SPIN.TXT", std::chrono::seconds(10)));
        session->settle(std::chrono::milliseconds(200));
        ASSERT_TRUE(session->running()) << "the program is still trying";
        one_stop_request_ends_it(*session, stop.send, 3);
        EXPECT_FALSE(fs::exists(share().backing() / "SPIN.TXT"));
        unmount();
    }
}

// A file call that never answers: the run waits, what it has printed
// reaches the terminal while it does, and a stop request still ends the run.
// The lookup of a name that never answers holds its directory in the kernel,
// so when it is made ahead of its turn, the creates of earlier names wait for
// it too: how many lines come before the wait depends on when the probe of
// the name was made, but whatever is shown is what has been done.
TEST_F(ShareDosView, WhatWasPrintedShowsWhileACallNeverAnswersAndAStopEndsIt) {
    if (!mounted({.hang = {"HANG.TXT"}})) return;

    std::string listing = "..\r\n";
    for (int i = 1; i <= 17; ++i) listing += entry_line("FILE" + std::to_string(i), "TXT");
    listing += entry_line("HANG", "TXT") + entry_line("AFTER", "TXT") + summary_line;
    write_text(share().root() / "HANG.LST", listing);
    auto session = run_listing("HANG.LST", true);
    ASSERT_TRUE(share().wait_for_report("hang HANG.TXT", std::chrono::seconds(10)));
    // Waiting: the screen no longer changes.
    std::vector<std::string> shown = window(session->screen());
    for (int still = 0; still < 5;) {
        session->settle(std::chrono::milliseconds(100));
        const std::vector<std::string> now = window(session->screen());
        still = now == shown ? still + 1 : 0;
        shown = now;
    }
    ASSERT_TRUE(session->running()) << "the program still waits for HANG.TXT";
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[1], opening_row("HANG.LST"));
    // Every placeholder made has its line on the terminal, and only those:
    // nothing printed stays unshown while the call waits.
    std::set<std::string> on_screen;
    for (std::size_t row = 2; row < shown.size(); ++row) {
        if (shown[row] == "Creating") continue;  // the line of an entry begun
        ASSERT_TRUE(shown[row].starts_with("Creating FILE")) << shown[row];
        std::string name = shown[row].substr(9);
        name.erase(name.find(' '), name.find('.') - name.find(' '));
        on_screen.insert(name);
    }
    EXPECT_EQ(names_in(share().backing()), on_screen);
    one_stop_request_ends_it(*session, stop_requests[0].send, static_cast<int>(shown.size()) + 1);
    for (const std::string& name : names_in(share().backing())) EXPECT_TRUE(name.starts_with("FILE")) << name;
}

// A directory read that fails on the share is a read fault (a device error,
// error 72), not a sign that the name is missing: the create is refused with
// it, and nothing is made.
TEST_F(ShareDosView, ADirectoryThatCannotBeReadEndsTheRunWithItsReadFault) {
    if (!mounted({.eio_readdir = true})) return;
    write_text(share().root() / "EIO.LST", "..\r\n" + entry_line("MISSING", "TXT") + summary_line);
    auto session = run_listing("EIO.LST");
    const auto status = session->wait_exit();
    ASSERT_TRUE(status && status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(window(session->screen()),
              (std::vector<std::string>{prompt_row("EIO.LST"), opening_row("EIO.LST"), "Creating",
                                        "Error 72  at pgm-ctr: 650"}));
    EXPECT_TRUE(fs::is_empty(share().backing()));
}

}  // namespace
}  // namespace nilfile::testing
