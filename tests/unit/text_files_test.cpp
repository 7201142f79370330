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
        files.open_file("I", 1, "F", 128, 1);
        Reading reading;
        while (!files.end_of_file(1, 2)) reading.lines.push_back(files.read_line(1, 3));
        reading.ended_past_end = failure_of([&] { files.read_line(1, 4); }) == 62;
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
    const Case cases[] = {
        {"CR", "AB\rCD\r", {"AB", "CD"}},
        {"CR LF", "AB\r\nCD\r\n", {"AB", "CD"}},
        {"CR LF LF", "AB\r\n\nCD", {"AB", "CD"}},
        {"CR CR LF", "AB\r\r\nCD", {"AB", "", "CD"}},
        {"LF alone", "AB\nCD\nEF", {"AB\nCD\nEF"}},
        {"LF CR inside a line", "AB\n\rCD\rEF", {"AB\n\rCD", "EF"}},
        {"last line without line end", "AB\r\nCD", {"AB", "CD"}},
        {"end-of-data character first", "\x1a" "AB\r\n", {}},
        {"end-of-data character in the middle", "AB\r\nCD\x1a" "EF\r\nGH\r\n", {"AB", "CD"}},
        {"end-of-data character after a line end", "AB\r\n\x1a" "CD", {"AB"}},
        {"empty file", "", {}},
        {"only line ends", "\r\n\r\n", {"", ""}},
        {"exactly 128 bytes ending in CR LF", std::string(126, 'x') + "\r\n", {std::string(126, 'x')}},
        {"exactly 256 bytes ending in CR LF", std::string(100, 'a') + "\r\n" + std::string(152, 'b') + "\r\n",
         {std::string(100, 'a'), std::string(152, 'b')}},
        {"line end split across blocks", std::string(127, 'y') + "\r\nZ", {std::string(127, 'y'), "Z"}},
        {"255 characters", std::string(255, 'M') + "\r\nN", {std::string(255, 'M'), "N"}},
        {"300 characters: the rest is passed over", long300 + "\r\nN", {std::string(255, 'L'), "N"}},
        {"300 characters with LF CR in the cut part", std::string(260, 'P') + "\n\rQ\rR", {std::string(255, 'P'), "R"}},
        {"300 characters at the end of the file", long300, {std::string(255, 'L')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        files.close_all();
        const Reading reading = read_all(c.bytes);
        EXPECT_EQ(reading.lines, c.lines);
        EXPECT_TRUE(reading.ended_past_end);
    }
}

TEST_F(ReadLine, EndOfFileConsumesNothingAndIsTrueAtOnceForAnEmptyFile) {
    host.files["E"] = "";
    files.open_file("I", 1, "E", 128, 1);
    EXPECT_TRUE(files.end_of_file(1, 1));
    EXPECT_TRUE(files.end_of_file(1, 1));
    host.files["G"] = "X\r\n";
    files.open_file("I", 2, "G", 128, 1);
    EXPECT_FALSE(files.end_of_file(2, 1));
    EXPECT_FALSE(files.end_of_file(2, 1));
    EXPECT_EQ(files.read_line(2, 1), "X");
    EXPECT_TRUE(files.end_of_file(2, 1));
}

TEST_F(ReadLine, PastTheEndRaises62WithTheCallersLocation) {
    host.files["E"] = "";
    files.open_file("I", 1, "E", 128, 1);
    EXPECT_EQ(failure_of([&] { files.read_line(1, 203); }), 62);
    EXPECT_EQ(trap.error_location(), 203);
    EXPECT_TRUE(files.bound(1)) << "a failed read leaves the file bound";
}

TEST_F(ReadLine, ReadsInBlocksOf128) {
    // A read failure on the second block shows that the first was 128 bytes.
    host.files["B"] = std::string(200, 'b') + "\r\n";
    files.open_file("I", 1, "B", 128, 1);
    host.fail(FakeFileHost::Call::read, "B", {dos::general_failure, {}});
    EXPECT_EQ(failure_of([&] { files.read_line(1, 343); }), 51);
    EXPECT_EQ(trap.error_location(), 343);
}

TEST_F(ReadLine, NotOpenForReadingIs54) {
    EXPECT_EQ(failure_of([&] { files.read_line(1, 5); }), 54);
    EXPECT_EQ(failure_of([&] { files.end_of_file(1, 5); }), 54);
    files.open_file("O", 2, "NEW", 128, 1);
    EXPECT_EQ(failure_of([&] { files.read_line(2, 5); }), 54);
    EXPECT_EQ(failure_of([&] { files.end_of_file(2, 5); }), 54);
}

class OpenFile : public FilesTest {};

TEST_F(OpenFile, ChecksInOrderAndNumberStaysUnbound) {
    host.files["X"] = "data";
    files.open_file("I", 1, "X", 128, 1);
    struct Case {
        const char* mode;
        std::int16_t number;
        const char* name;
        ErrorNumber error;
    };
    const Case cases[] = {
        {"", 1, "", 54},      // mode before name and number
        {"Q", 1, "", 54},
        {"I", 1, "", 64},     // name before number
        {"O", 1, "", 64},
        {"I", 1, "X", 55},    // number already bound
        {"I", 2, "MISSING", 53},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure_of([&] { files.open_file(c.mode, c.number, c.name, 128, 187); }), c.error)
            << "[" << c.mode << "] " << c.number << " [" << c.name << "]";
        EXPECT_EQ(trap.error_location(), 187);
        EXPECT_FALSE(files.bound(2));
    }
    EXPECT_EQ(host.open_handles(), 1u);
}

TEST_F(OpenFile, ModeLetters) {
    host.files["X"] = "old";
    files.open_file("i", 1, "X", 128, 1);  // letter case does not matter
    files.open_file("Input", 2, "X", 128, 1);  // only the first character counts
    files.close_all();
    for (const char* mode : {"A", "B", "R", "r"}) {
        files.open_file(mode, 3, "X", 128, 1);
        files.close_file(3, 1);
    }
    EXPECT_EQ(host.files["X"], "old");
    files.open_file("o", 4, "X", 128, 1);
    files.close_file(4, 1);
    EXPECT_EQ(host.files["X"], "") << "output empties an existing file";
    EXPECT_EQ(failure_of([&] { files.open_file("Z", 5, "X", 128, 1); }), 54);
}

TEST_F(OpenFile, NameHandedToTheHost) {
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
        failure_of([&] { files.open_file("I", 1, name, 128, 1); });
        ASSERT_EQ(host.opened_names.size(), 1u);
        EXPECT_EQ(host.opened_names[0], handed);
    }
}

TEST_F(OpenFile, NoHostFileStaysOpenAfterAFailedOpen) {
    host.files["R"] = "abc";
    host.fail(FakeFileHost::Call::read, "R", {std::nullopt, {disk_error(11)}});
    EXPECT_EQ(failure_of([&] { files.open_file("I", 1, "R", 128, 187); }), 72);
    EXPECT_FALSE(files.bound(1));
    EXPECT_EQ(host.open_handles(), 0u);
    // A device error during an open the operating system reports as successful.
    host.files["S"] = "abc";
    host.fail(FakeFileHost::Call::open, "S", {std::nullopt, {disk_error(2)}});
    EXPECT_EQ(failure_of([&] { files.open_file("I", 1, "S", 128, 187); }), 71);
    EXPECT_EQ(host.open_handles(), 0u);
    host.fail(FakeFileHost::Call::create, "T", {std::nullopt, {disk_error(0)}});
    EXPECT_EQ(failure_of([&] { files.open_file("O", 1, "T", 128, 650); }), 70);
    EXPECT_EQ(host.open_handles(), 0u);
}

TEST_F(OpenFile, OperatingSystemRefusalsAreTranslated) {
    host.fail(FakeFileHost::Call::open, "P", {dos::path_not_found, {}});
    EXPECT_EQ(failure_of([&] { files.open_file("I", 1, "P", 128, 1); }), 76);
    host.fail(FakeFileHost::Call::create, "Q", {dos::too_many_open_files, {}});
    EXPECT_EQ(failure_of([&] { files.open_file("O", 1, "Q", 128, 1); }), 67);
    host.directories.insert("DIR");
    EXPECT_EQ(failure_of([&] { files.open_file("I", 1, "DIR", 128, 1); }), 75);
    host.fail(FakeFileHost::Call::open, "D", {dos::file_not_found, {disk_error(2)}});
    EXPECT_EQ(failure_of([&] { files.open_file("I", 1, "D", 128, 1); }), 71) << "the device error decides";
}

TEST_F(OpenFile, OutputWritesNothing) {
    files.open_file("O", 2, "NEW.TXT", 128, 1);
    files.close_file(2, 1);
    ASSERT_TRUE(host.files.count("NEW.TXT"));
    EXPECT_EQ(host.files["NEW.TXT"], "");
}

class CloseFile : public FilesTest {};

TEST_F(CloseFile, UnboundNumberIsNoErrorAndFailureRemovesTheRecordFirst) {
    files.close_file(2, 615);
    files.close_file(2, 615);
    host.files["C"] = "x";
    files.open_file("I", 1, "C", 128, 1);
    host.fail(FakeFileHost::Call::close, "C", {std::nullopt, {disk_error(10)}});
    EXPECT_EQ(failure_of([&] { files.close_file(1, 749); }), 72);
    EXPECT_EQ(trap.error_location(), 749);
    EXPECT_FALSE(files.bound(1));
    files.close_file(1, 749);  // nothing left to close
}

TEST_F(CloseFile, CloseAllIgnoresFailuresAndClosesTheRest) {
    host.files["A"] = "a";
    host.files["B"] = "b";
    files.open_file("I", 1, "A", 128, 1);
    files.open_file("I", 2, "B", 128, 1);
    host.fail(FakeFileHost::Call::close, "A", {dos::general_failure, {}});
    files.close_all();
    EXPECT_FALSE(files.bound(1));
    EXPECT_FALSE(files.bound(2));
    EXPECT_EQ(host.open_handles(), 0u);
}

}  // namespace
}  // namespace nilfile::testing
