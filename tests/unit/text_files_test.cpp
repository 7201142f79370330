/*
 * Drives TextFiles against a fake host to pin down how text is split into lines, how files are
 * opened and closed, and which error number comes out of a failure. The fixture supplies the host
 * with its files and injected failures, the progress object that carries stop requests, and the
 * TextFiles object under test. A test first prepares the host, then opens a number, since reading
 * needs a number bound for input. The opening already reads the first block, so a failure meant
 * for a later read must be injected after it. The last argument of a call is the caller's
 * location, which comes back in the Failure.
 */
#include <gtest/gtest.h>

#include "support/files_fixture.hpp"

namespace nilfile::testing {
namespace {

struct Reading {
    std::vector<std::string> lines;
    bool ended_past_end = false;  // a further read_line raised 62
};

class ReadLine : public FilesTest {
protected:
    // Reads the file as the entry scan does: end_of_file before every read_line.
    Reading read_all(const std::string& bytes) {
        host.files["F"] = bytes;
        EXPECT_FALSE(open("I", 1, "F"));
        Reading reading;
        for (;;) {
            // The loop also ends on a failure, so the lines alone can't tell a clean end from a
            // broken read. The extra read_line after the loop settles it: only error 62 means the
            // data really ran out.
            const Result<bool> ended = files.end_of_file(1, 2);
            if (ended.failed() || ended.value()) break;
            const Result<std::string_view> line = files.read_line(1, 3);
            if (line.failed()) break;
            reading.lines.emplace_back(line.value());
        }
        reading.ended_past_end = number(files.read_line(1, 4)) == 62;
        return reading;
    }
};

TEST_F(ReadLine, LineEndsAndEndOfData) {
    const std::string long300(300, 'L');
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // A CR ends a line and the LFs right after it are dropped, so CR LF LF is one line end but CR
    // CR LF is two. An LF without a CR before it is data, and it also makes a CR right after it
    // data. Byte 1A ends the data wherever it stands. The literals are split after \x1a because
    // the letters A to F that follow would otherwise be read as more hex digits. The block cases
    // put the line end on the 128-byte edge: 126 + 2 fills one block exactly, while 127 + CR
    // leaves the LF to the next.
    const Case cases[] = {
        {"CR", "AB\rCD\r", {"AB", "CD"}},
        {"CR LF", "AB\r\nCD\r\n", {"AB", "CD"}},
        {"CR LF LF", "AB\r\n\nCD", {"AB", "CD"}},
        {"CR CR LF", "AB\r\r\nCD", {"AB", "", "CD"}},
        {"LF alone", "AB\nCD\nEF", {"AB\nCD\nEF"}},
        {"LF CR inside a line", "AB\n\rCD\rEF", {"AB\n\rCD", "EF"}},
        {"last line without line end", "AB\r\nCD", {"AB", "CD"}},
        {"end-of-data character first",
         "\x1a"
         "AB\r\n",
         {}},
        {"end-of-data character in the middle",
         "AB\r\nCD\x1a"
         "EF\r\nGH\r\n",
         {"AB", "CD"}},
        {"end-of-data character after a line end",
         "AB\r\n\x1a"
         "CD",
         {"AB"}},
        {"empty file", "", {}},
        {"only line ends", "\r\n\r\n", {"", ""}},
        {"exactly 128 bytes ending in CR LF", std::string(126, 'x') + "\r\n", {std::string(126, 'x')}},
        {"exactly 256 bytes ending in CR LF",
         std::string(100, 'a') + "\r\n" + std::string(152, 'b') + "\r\n",
         {std::string(100, 'a'), std::string(152, 'b')}},
        {"line end split across blocks", std::string(127, 'y') + "\r\nZ", {std::string(127, 'y'), "Z"}},
        {"255 characters", std::string(255, 'M') + "\r\nN", {std::string(255, 'M'), "N"}},
        {"300 characters: the rest is passed over", long300 + "\r\nN", {std::string(255, 'L'), "N"}},
        {"300 characters with LF CR in the cut part",
         std::string(260, 'P') + "\n\rQ\rR",
         {std::string(255, 'P'), "R"}},
        {"300 characters at the end of the file", long300, {std::string(255, 'L')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Number 1 is still bound from the case before, and opening a bound number fails with 55.
        files.close_all();
        const Reading reading = read_all(c.bytes);
        EXPECT_EQ(reading.lines, c.lines);
        EXPECT_TRUE(reading.ended_past_end);
    }
}

TEST_F(ReadLine, EndOfFileConsumesNothingAndIsTrueAtOnceForAnEmptyFile) {
    host.files["E"] = "";
    ASSERT_FALSE(open("I", 1, "E"));
    // Asked twice on purpose: looking ahead for the end must not swallow a byte, or the "X" read
    // below would be lost.
    EXPECT_TRUE(files.end_of_file(1, 1).value());
    EXPECT_TRUE(files.end_of_file(1, 1).value());
    host.files["G"] = "X\r\n";
    ASSERT_FALSE(open("I", 2, "G"));
    EXPECT_FALSE(files.end_of_file(2, 1).value());
    EXPECT_FALSE(files.end_of_file(2, 1).value());
    EXPECT_EQ(files.read_line(2, 1).value(), "X");
    // The LF of the line end must not count as remaining data, or a caller's loop would go on to
    // one more read_line and get error 62.
    EXPECT_TRUE(files.end_of_file(2, 1).value());
}

TEST_F(ReadLine, PastTheEndRaises62WithTheCallersLocation) {
    host.files["E"] = "";
    ASSERT_FALSE(open("I", 1, "E"));
    const Result<std::string_view> line = files.read_line(1, 203);
    ASSERT_TRUE(line.failed());
    EXPECT_EQ(line.failure(), (Failure{62, 203}));
    EXPECT_TRUE(files.bound(1)) << "a failed read leaves the file bound";
}

// One read_line causes both large reads: it returns 255 characters, but the rest of the 70000 must
// still be fetched and passed over to find the CR.
TEST_F(ReadLine, FirstBlockAloneThenManyBlocksAtOnceFromARegularFile) {
    host.files["B"] = std::string(70000, 'b') + "\r\n";
    ASSERT_FALSE(open("I", 1, "B"));
    EXPECT_EQ(host.read_sizes, (std::vector<std::size_t>{128})) << "the open reads one block";
    EXPECT_EQ(files.read_line(1, 343).value(), std::string(255, 'b'));
    const std::size_t many = block_size * TextFiles::read_ahead_blocks;
    EXPECT_EQ(host.read_sizes, (std::vector<std::size_t>{128, many, many}));
    EXPECT_GE(progress.blocks, 2) << "every read after the first is a chance for a frame";
}

TEST_F(ReadLine, AFailingBlockIsNeverDeliveredInPartAndFailsWhenTheReaderGetsThere) {
    // Four lines of 100 bytes. After the open's block, the next read delivers
    // the other 272 bytes together with a device error: its two whole blocks
    // (up to byte 383) count, the block the error cut into does not.
    std::string bytes;
    // 98 letters and CR LF make 100 bytes, so the lines start at bytes 0, 100, 200 and 300. The
    // third ends at byte 299, inside the good blocks; the fourth runs to byte 399 and crosses into
    // the block that starts at 384.
    for (char c : {'a', 'b', 'c', 'd'}) bytes += std::string(98, c) + "\r\n";
    host.files["F"] = bytes;
    ASSERT_FALSE(open("I", 1, "F"));
    // The first part of the injected outcome is the operating system's error, here none, and the
    // second lists device errors. The call thus looks successful by its result, and only the
    // device error gives the failure away.
    host.fail(FakeFileHost::Call::read, "F", {std::nullopt, {disk_error(11)}});
    for (char c : {'a', 'b', 'c'}) EXPECT_EQ(files.read_line(1, 343).value(), std::string(98, c));
    const Result<std::string_view> last = files.read_line(1, 343);
    ASSERT_TRUE(last.failed()) << "the last line reaches into the failing block";
    EXPECT_EQ(last.failure(), (Failure{72, 343}));
    EXPECT_EQ(files.device_errors().device_error_name(), "C:");
    EXPECT_EQ(files.device_errors().device_error_code(), 11);
}

// The open's read asks for one block and gets all 128 bytes, yet the error came with that very
// block. Nothing is left to deliver, so the open itself fails and must give back both number and
// handle.
TEST_F(ReadLine, ADeviceErrorWithAWholeFirstBlockFailsTheOpen) {
    host.files["F"] = std::string(128, 'x') + "\r\n";
    host.fail(FakeFileHost::Call::read, "F", {std::nullopt, {disk_error(11)}});
    EXPECT_EQ(open("I", 1, "F", 187), (Failure{72, 187})) << "the block the error came with is not delivered";
    EXPECT_FALSE(files.bound(1));
    EXPECT_EQ(host.open_handles(), 0u);
}

TEST_F(ReadLine, AReadFailureOnTheNextBlockIsRaisedAtTheReadersLocation) {
    // The 200 letters outrun the open's 128 bytes, so the first read_line has to fetch another
    // block and meets the failure. It carries location 343 of the reader, not that of the open.
    host.files["B"] = std::string(200, 'b') + "\r\n";
    ASSERT_FALSE(open("I", 1, "B"));
    host.fail(FakeFileHost::Call::read, "B", {dos::general_failure, {}});
    const Result<std::string_view> line = files.read_line(1, 343);
    ASSERT_TRUE(line.failed());
    EXPECT_EQ(line.failure(), (Failure{51, 343}));
}

TEST_F(ReadLine, NotOpenForReadingIs54) {
    EXPECT_EQ(number(files.read_line(1, 5)), 54);
    EXPECT_EQ(number(files.end_of_file(1, 5)), 54);
    // A number bound for output gives the same 54 as one not bound at all.
    ASSERT_FALSE(open("O", 2, "NEW"));
    EXPECT_EQ(number(files.read_line(2, 5)), 54);
    EXPECT_EQ(number(files.end_of_file(2, 5)), 54);
}

class WaitingRead : public FilesTest {
protected:
    // A FIFO or device: what arrives read by read.
    void stream(std::deque<std::optional<std::string>> steps) { host.streams["P"] = std::move(steps); }
};

TEST_F(WaitingRead, FillsEachBlockAsBytesArriveWaitingInBetween) {
    // An empty optional is a moment with nothing to read, which costs one wait. The open keeps
    // going until its block is filled or the data ends, so both waits fall inside it, and the "C"
    // and "D" that arrive apart join into one line.
    stream({std::string("AB\r\nC"), std::nullopt, std::nullopt, std::string("D\r\n"), std::string()});
    ASSERT_FALSE(open("I", 1, "P"));
    EXPECT_EQ(host.waits, 2) << "nothing there twice: two waits";
    EXPECT_GE(progress.waits, 1) << "the screen goes out before a read that may wait";
    for (std::size_t size : host.read_sizes) EXPECT_LE(size, 128u) << "one block at a time";
    EXPECT_EQ(files.read_line(1, 343).value(), "AB");
    EXPECT_EQ(files.read_line(1, 343).value(), "CD");
    EXPECT_TRUE(files.end_of_file(1, 327).value());
}

TEST_F(WaitingRead, AStopRequestEndsTheWait) {
    stream({std::string("AB\r\n"), std::nullopt, std::nullopt, std::nullopt, std::string("CD\r\n")});
    // The stop arrives during the first wait although two more empty steps follow. A count of 1
    // shows that the request is looked at after a wait, before another begins.
    host.on_wait = [&](FakeFileHost&) { progress.stop = true; };
    EXPECT_THROW(open("I", 1, "P"), FakeReadProgress::RunStopped);
    EXPECT_TRUE(progress.stopped);
    EXPECT_EQ(host.waits, 1) << "one stop request is enough";
}

TEST_F(WaitingRead, AFileWhoseFirstBlockWaitsWhenTheStopComesIsClosedAtTheEnd) {
    stream({std::string("AB"), std::nullopt, std::nullopt});
    host.on_wait = [&](FakeFileHost&) { progress.stop = true; };
    // The stop leaves open as an exception, so the caller gets no result to clean up by. close_all
    // must therefore also release a file whose opening never finished.
    EXPECT_THROW(static_cast<void>(open("I", 1, "P")), FakeReadProgress::RunStopped);
    files.close_all();  // what the end of the run does
    EXPECT_EQ(host.open_handles(), 0u);
}

TEST_F(WaitingRead, AStopRequestIsActedOnBetweenTwoBlocksOfAListing) {
    // There is no CR in the first 128 bytes, so read_line needs the second block and passes the
    // point where a stop is noticed, though a regular file never makes it wait.
    host.files["L"] = std::string(128, 'x') + std::string(128, 'y');
    ASSERT_FALSE(open("I", 1, "L"));
    progress.stop = true;
    EXPECT_THROW(static_cast<void>(files.read_line(1, 343)), FakeReadProgress::RunStopped);
}

class OpenFile : public FilesTest {};

TEST_F(OpenFile, ChecksInOrderAndNumberStaysUnbound) {
    host.files["X"] = "data";
    ASSERT_FALSE(open("I", 1, "X"));
    struct Case {
        const char* mode;
        std::int16_t number;
        const char* name;
        ErrorNumber error;
    };
    // The cases break several rules at once so that the error shows which check comes first.
    // Number 1 is already bound: an empty mode with an empty name gives 54, a good mode with the
    // empty name 64, and only a good name gets as far as 55. The host is asked last, which gives
    // 53.
    const Case cases[] = {
        {"", 1, "", 54},                             // mode before name and number
        {"Q", 1, "", 54},        {"I", 1, "", 64},   // name before number
        {"O", 1, "", 64},        {"I", 1, "X", 55},  // number already bound
        {"I", 2, "MISSING", 53},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(open(c.mode, c.number, c.name, 187), (Failure{c.error, 187}))
            << "[" << c.mode << "] " << c.number << " [" << c.name << "]";
        EXPECT_FALSE(files.bound(2));
    }
    // The one handle is that of X, opened before the cases.
    EXPECT_EQ(host.open_handles(), 1u);
}

TEST_F(OpenFile, ModeLetters) {
    host.files["X"] = "old";
    EXPECT_FALSE(open("i", 1, "X")) << "letter case does not matter";
    EXPECT_FALSE(open("Input", 2, "X")) << "only the first character counts";
    files.close_all();
    // " I" is refused because the first character decides and a leading blank is not skipped.
    for (const char* mode : {"A", "B", "R", "r", "Z", " I"}) {
        EXPECT_EQ(number(open(mode, 3, "X")), 54) << mode;
        EXPECT_FALSE(files.bound(3));
    }
    EXPECT_FALSE(open("o", 4, "NEW"));
    EXPECT_FALSE(files.close_file(4, 1));
    EXPECT_EQ(host.files["NEW"], "");
    EXPECT_EQ(host.files["X"], "old");
}

TEST_F(OpenFile, NameHandedToTheHost) {
    // Only a to z are raised, blanks stay even at the end, a NUL cuts the name, and 255 characters
    // are the most that pass. The fourth case loses 45 of its 300.
    const std::pair<std::string, std::string> cases[] = {
        {"letters .txt", "LETTERS .TXT"},
        {"notes   .   ", "NOTES   .   "},
        {"c:\\bbs\\files.lst", "C:\\BBS\\FILES.LST"},
        {std::string(300, 'a'), std::string(255, 'A')},
        {std::string("ab\0cd", 5), "AB"},
        {"\xe9t\xe9", "\xe9T\xe9"},  // only a to z change
    };
    for (const auto& [given, handed] : cases) {
        const std::string& name = given;  // a lambda below takes it
        host.opened_names.clear();
        // Most of these names don't exist on the host, so the result doesn't matter: the name is
        // recorded even when the open fails.
        static_cast<void>(open("I", 1, name));
        files.close_all();
        ASSERT_EQ(host.opened_names.size(), 1u);
        EXPECT_EQ(host.opened_names[0], handed);
    }
}

TEST_F(OpenFile, NoHostFileStaysOpenAfterAFailedOpen) {
    host.files["R"] = "abc";
    host.fail(FakeFileHost::Call::read, "R", {std::nullopt, {disk_error(11)}});
    EXPECT_EQ(open("I", 1, "R", 187), (Failure{72, 187}));
    EXPECT_FALSE(files.bound(1));
    EXPECT_EQ(host.open_handles(), 0u);
    // A device error during an open the operating system reports as successful.
    host.files["S"] = "abc";
    host.fail(FakeFileHost::Call::open, "S", {std::nullopt, {disk_error(2)}});
    EXPECT_EQ(number(open("I", 1, "S", 187)), 71);
    EXPECT_EQ(host.open_handles(), 0u);
    // The device error's code picks the number: 0 gives 70 here and 2 gave 71 above, while 11 gave
    // 72.
    host.fail(FakeFileHost::Call::create, "T", {std::nullopt, {disk_error(0)}});
    EXPECT_EQ(open("O", 1, "T", 650), (Failure{70, 650}));
    EXPECT_EQ(host.open_handles(), 0u);
}

TEST_F(OpenFile, OperatingSystemRefusalsAreTranslated) {
    host.fail(FakeFileHost::Call::open, "P", {dos::path_not_found, {}});
    EXPECT_EQ(number(open("I", 1, "P")), 76);
    host.fail(FakeFileHost::Call::create, "Q", {dos::too_many_open_files, {}});
    EXPECT_EQ(number(open("O", 1, "Q")), 67);
    host.directories.insert("DIR");
    EXPECT_EQ(number(open("I", 1, "DIR")), 75);
    // On its own file_not_found would give 53. With a device error beside it, the device error
    // wins.
    host.fail(FakeFileHost::Call::open, "D", {dos::file_not_found, {disk_error(2)}});
    EXPECT_EQ(number(open("I", 1, "D")), 71) << "the device error decides";
}

// Opening for output creates the file and closing adds nothing to it, not even an end-of-data
// character.
TEST_F(OpenFile, OutputWritesNothing) {
    ASSERT_FALSE(open("O", 2, "NEW.TXT"));
    EXPECT_FALSE(files.close_file(2, 1));
    ASSERT_TRUE(host.files.count("NEW.TXT"));
    EXPECT_EQ(host.files["NEW.TXT"], "");
}

class CloseFile : public FilesTest {};

TEST_F(CloseFile, UnboundNumberIsNoErrorAndFailureRemovesTheRecordFirst) {
    EXPECT_FALSE(files.close_file(2, 615));
    EXPECT_FALSE(files.close_file(2, 615));
    host.files["C"] = "x";
    ASSERT_FALSE(open("I", 1, "C"));
    // The number is released although the close fails. If it stayed bound, a second close would
    // meet the host again and the number could not be reused.
    host.fail(FakeFileHost::Call::close, "C", {std::nullopt, {disk_error(10)}});
    EXPECT_EQ(files.close_file(1, 749), (Failure{72, 749}));
    EXPECT_FALSE(files.bound(1));
    EXPECT_FALSE(files.close_file(1, 749)) << "nothing left to close";
}

TEST_F(CloseFile, CloseAllIgnoresFailuresAndClosesTheRest) {
    host.files["A"] = "a";
    host.files["B"] = "b";
    ASSERT_FALSE(open("I", 1, "A"));
    ASSERT_FALSE(open("I", 2, "B"));
    // The failure hits the file opened first, so the check on number 2 shows that close_all
    // carries on past it. It reports no failure, and even the handle whose close failed no longer
    // counts as open.
    host.fail(FakeFileHost::Call::close, "A", {dos::general_failure, {}});
    files.close_all();
    EXPECT_FALSE(files.bound(1));
    EXPECT_FALSE(files.bound(2));
    EXPECT_EQ(host.open_handles(), 0u);
}

}  // namespace
}  // namespace nilfile::testing
