// Memory that runs out after the start: every operation that needs memory
// reports error 14 at its own location, the file host's lack of it is the
// operating system's "insufficient memory" (error 7), and the run ends with
// its final error report, nothing damaged, the terminal handed back.

#include <gtest/gtest.h>

#include <optional>

#include "app/string_ops.hpp"
#include "host/dos_fs/dos_file_system.hpp"
#include "memory/no_memory.hpp"
#include "support/files_fixture.hpp"
#include "support/run_harness.hpp"
#include "unit/dos_fs_temp_dir.hpp"

namespace nilfile::testing {
namespace {

TEST(NoMemory, TheAnswerToThePromptIsError14AtThePromptsLocation) {
    FakeKeyboard keyboard;
    FakeDisplay display;
    Console console(80, keyboard, display);
    keyboard.type("NAME\r");
    Status failure;
    {
        NoMemory none;
        failure = console.ask_line("P: ", 118).status();
    }
    EXPECT_EQ(failure, (Failure{14, 118}));
}

TEST(NoMemory, AFileRecordIsError14AndTheNumberStaysUnbound) {
    FakeFileHost host;
    host.files["LONG NAME OF A LISTING.LST"] = "x\r\n";
    FakeReadProgress progress;
    TextFiles files(host, progress);
    Status failure;
    {
        NoMemory none;
        failure = files.open_file("I", 1, "long name of a listing.lst", 128, 187);
    }
    EXPECT_EQ(failure, (Failure{14, 187}));
    EXPECT_FALSE(files.bound(1));
    EXPECT_EQ(host.open_handles(), 0u);
}

TEST(NoMemory, AConcatenationIsError14AtTheStringOperation) {
    const std::string first(100, 'a');
    StringOps ops(290);
    {
        NoMemory none;
        EXPECT_TRUE(ops.concat(first, first).empty());
    }
    EXPECT_EQ(ops.failure(), (Failure{14, 290}));
}

TEST(NoMemory, ReadingALineNeedsNoMemory) {
    FakeFileHost host;
    host.files["L"] = std::string(200, 'x') + "\r\n" + std::string(300, 'y') + "\r\n";
    FakeReadProgress progress;
    TextFiles files(host, progress);
    ASSERT_FALSE(files.open_file("I", 1, "L", 128, 187));
    // The next blocks are read into the record's buffer, which grows once:
    // take it first, then read with no memory left.
    ASSERT_EQ(files.read_line(1, 203).value().size(), 200u);
    const std::string expected(255, 'y');
    NoMemory none;
    const Result<std::string_view> line = files.read_line(1, 343);
    ASSERT_FALSE(line.failed());
    EXPECT_TRUE(line.value() == expected);
}

TEST(NoMemory, TheFileHostsLackOfMemoryIsError7AndTheRunEndsWithItsReport) {
    RunHarness h;
    h.files.files["L"] = "..  <DIR>\r\nA.TXT\r\n  end\r\n";
    h.files.fail(FakeFileHost::Call::open, "A.TXT", {dos::insufficient_memory, {}});
    h.files.fail(FakeFileHost::Call::create, "A.TXT", {dos::insufficient_memory, {}});
    h.run_with_answer("L");
    EXPECT_EQ(h.trimmed(3), "Creating");
    EXPECT_EQ(h.trimmed(4), "Error 7  at pgm-ctr: 650");
    EXPECT_FALSE(h.files.files.count("A.TXT"));
    EXPECT_TRUE(h.display.restored);
}

TEST(NoMemory, MemoryThatRunsOutAfterTheStartEndsTheRunWithTheFinalErrorReport) {
    RunHarness h;
    // The fakes are given all the memory they will use beforehand.
    h.display.presented.reserve(100);
    h.keyboard.idle.reserve(100);
    h.keyboard.type("xL\r");  // x ends the credit pause at once
    h.keyboard.on_look = [](FakeKeyboard& kb) {
        if (kb.polls == 1) fail_allocations(true);
    };
    h.run = std::make_unique<nilfile::Run>(RunHosts{h.keyboard, h.display, h.files}, 80);
    h.run->execute();
    fail_allocations(false);
    // The prompt's answer needs a buffer: error 14 at the prompt's location,
    // reported on the row after the prompt, before anything was typed.
    EXPECT_EQ(h.trimmed(1), "ENTER (DRV:\\PATH\\NAME OF DIR FILE): ?");
    EXPECT_EQ(h.row(2).substr(0, 27), "Error 14  at pgm-ctr: 118  ");
    EXPECT_TRUE(h.display.restored);
    EXPECT_EQ(h.display.restored_cursor, (CursorState{2, 27, true}));
}

TEST(NoMemory, TheDosViewsIndexThatCannotBeBuiltIsInsufficientMemoryWithNothingMade) {
    host::testing_support::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    for (int i = 0; i < 100; ++i) dir.write("entry" + std::to_string(i) + ".dat", "");
    dir.write("EXACT.TXT", "exact");
    host::DosFsOptions sequential;
    sequential.threads = 0u;
    host::DosFileSystem fs(dir.path(), sequential);
    // A name found by its exact spelling needs no index: the directory is
    // held and the first records made while there is memory.
    const ProbeResult exact = fs.probe_placeholder("EXACT.TXT");
    ASSERT_FALSE(exact.status.failed);
    EXPECT_FALSE(exact.closed.failed);
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        ProbeResult probed, variant;
        OpenResult created;
        {
            NoMemory none;
            probed = fs.probe_placeholder("MISSING.TXT");
            created = fs.create_placeholder("MISSING.TXT");
            variant = fs.probe_placeholder("ENTRY7.DAT");
        }
        EXPECT_EQ(probed.status.code, dos::insufficient_memory);
        EXPECT_FALSE(probed.status.device_error);
        EXPECT_EQ(created.status.code, dos::insufficient_memory);
        EXPECT_EQ(created.handle, no_handle);
        EXPECT_EQ(variant.status.code, dos::insufficient_memory);
    }
    EXPECT_FALSE(dir.exists("MISSING.TXT"));
    EXPECT_EQ(dir.entries().size(), 101u);
    EXPECT_EQ(dir.read("EXACT.TXT"), "exact");
    // With memory back, the index is built and the variant found.
    const ProbeResult found = fs.probe_placeholder("ENTRY7.DAT");
    EXPECT_FALSE(found.status.failed);
}

// Keeps a refusal in storage of its own: it comes when memory has run out.
class RefusalDisplay final : public DisplayHost {
public:
    std::array<char, 64> refusal{};
    std::size_t length = 0;
    void present(const Screen&, CursorState) override {}
    void progress(const Screen&, CursorState) override {}
    void tone() override {}
    void restore(const Screen&, CursorState) override {}
    void refuse(std::string_view message) override {
        length = std::min(message.size(), refusal.size());
        std::copy_n(message.data(), length, refusal.data());
    }
};

TEST(NoMemory, NoRoomForTheRunsScreenAndBuffersIsTheStartUpRefusal) {
    FakeKeyboard keyboard;
    RefusalDisplay display;
    FakeFileHost files;
    FakeSystem system;
    std::optional<RunEnding> ending;
    {
        NoMemory none;
        ending = run_program(RunHosts{keyboard, display, files}, system, 80).ending;
    }
    EXPECT_EQ(ending, RunEnding::refused);
    EXPECT_EQ(std::string(display.refusal.data(), display.length), "Program too big to fit in memory");
    EXPECT_EQ(keyboard.polls, 0) << "no step of the run";
}

}  // namespace
}  // namespace nilfile::testing
