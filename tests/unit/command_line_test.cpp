// The command line: which request a list of arguments makes, the texts that
// answer it, and what lands on standard output and error with which status.

#include "host/command_line.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace nilfile::host {
namespace {

struct ReadCase {
    const char* what;
    std::vector<std::string_view> arguments;
    Request request;
    std::string refused;  // the argument named, for a bad argument
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.what; }

class ReadingTheCommandLine : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadingTheCommandLine, GivesTheRequest) {
    const ReadCase& c = GetParam();
    const CommandLine command = read_command_line(c.arguments);
    EXPECT_EQ(command.request, c.request);
    EXPECT_EQ(command.argument, c.refused);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadingTheCommandLine,
    ::testing::Values(
        ReadCase{"no argument runs", {}, Request::run, ""},
        ReadCase{"end of options alone runs", {"--"}, Request::run, ""},
        ReadCase{"help", {"--help"}, Request::help, ""},
        ReadCase{"version", {"--version"}, Request::version, ""},
        ReadCase{"help shortened", {"--h"}, Request::help, ""},
        ReadCase{"version shortened", {"--vers"}, Request::version, ""},
        ReadCase{"the first option decides", {"--version", "--help"}, Request::version, ""},
        ReadCase{"an answer before a stray argument", {"--help", "files.lst"}, Request::help, ""},
        ReadCase{"an argument before an option", {"files.lst", "--help"}, Request::bad_argument, "files.lst"},
        ReadCase{"a listing's name", {"files.lst"}, Request::bad_argument, "files.lst"},
        ReadCase{"a DOS path", {"C:\\BBS\\FILES.LST"}, Request::bad_argument, "C:\\BBS\\FILES.LST"},
        ReadCase{"short help is no option here", {"-h"}, Request::bad_argument, "-h"},
        ReadCase{"a lone dash", {"-"}, Request::bad_argument, "-"},
        ReadCase{"an empty argument", {""}, Request::bad_argument, ""},
        ReadCase{"help takes no value", {"--help=yes"}, Request::bad_argument, "--help=yes"},
        ReadCase{"longer than the option", {"--helpme"}, Request::bad_argument, "--helpme"},
        ReadCase{"options are case-sensitive", {"--HELP"}, Request::bad_argument, "--HELP"},
        ReadCase{"three dashes", {"---help"}, Request::bad_argument, "---help"},
        ReadCase{"an option after the end of options", {"--", "--help"}, Request::bad_argument, "--help"},
        ReadCase{"an operand after end of options", {"--", "files.lst"}, Request::bad_argument, "files.lst"},
        ReadCase{"a second end of options is an operand", {"--", "--"}, Request::bad_argument, "--"}));

// What the refusal shows of the argument: a terminal must not be able to act
// on any of it, while names in any script stay readable.
struct ShownCase {
    const char* what;
    std::string argument;
    std::string shown;
};

void PrintTo(const ShownCase& c, std::ostream* out) { *out << c.what; }

class BadArgumentLine : public ::testing::TestWithParam<ShownCase> {};

TEST_P(BadArgumentLine, NamesTheArgumentSafely) {
    const ShownCase& c = GetParam();
    EXPECT_EQ(bad_argument_line(c.argument),
              "nilfile: unrecognized argument '" + c.shown + "'; try 'nilfile --help'");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadArgumentLine,
    ::testing::Values(ShownCase{"plain", "files.lst", "files.lst"},
                      ShownCase{"backslashes and blanks", "C:\\MY FILES\\A.LST", "C:\\MY FILES\\A.LST"},
                      ShownCase{"escape sequence", "\x1b[2J", "\\x1b[2J"},
                      ShownCase{"line feed and tab", "a\nb\tc", "a\\x0ab\\x09c"},
                      ShownCase{"delete", "\x7f", "\\x7f"},
                      ShownCase{"two-byte letter", "caf\xc3\xa9", "caf\xc3\xa9"},
                      ShownCase{"three-byte sign", "\xe2\x82\xac", "\xe2\x82\xac"},
                      ShownCase{"four-byte symbol", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
                      ShownCase{"no-break space", "\xc2\xa0", "\xc2\xa0"},
                      ShownCase{"C1 control in UTF-8", "\xc2\x9bJ", "\\xc2\\x9bJ"},
                      ShownCase{"C1 control as a bare byte", "\x9bJ", "\\x9bJ"},
                      ShownCase{"sequence cut short", "\xc3", "\\xc3"},
                      ShownCase{"lead byte before ASCII", "\xe2Z", "\\xe2Z"},
                      ShownCase{"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
                      ShownCase{"overlong three-byte", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
                      ShownCase{"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
                      ShownCase{"beyond the last code point", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
                      ShownCase{"Latin-1 byte", "caf\xe9", "caf\\xe9"}));

// Runs answer_request with standard output and error in temporary files.
struct Answer {
    int status = -1;
    std::string out;
    std::string err;
};

std::string contents(std::FILE* file) {
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
}

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

Answer answer(const CommandLine& command, std::FILE* out = nullptr) {
    const File out_file(std::tmpfile(), &std::fclose);
    const File err_file(std::tmpfile(), &std::fclose);
    Answer result;
    result.status = answer_request(command, out != nullptr ? out : out_file.get(), err_file.get());
    result.out = contents(out_file.get());
    result.err = contents(err_file.get());
    return result;
}

TEST(AnswerRequest, HelpGoesToStandardOutput) {
    const Answer a = answer({Request::help, {}});
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.out, usage_text());
    EXPECT_EQ(a.err, "");
}

TEST(AnswerRequest, VersionIsOneLineWithTheProjectsVersion) {
    const Answer a = answer({Request::version, {}});
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.out, "nilfile " NILFILE_PROJECT_VERSION "\n");
    EXPECT_EQ(a.err, "");
}

TEST(AnswerRequest, BadArgumentIsOneLineOnStandardErrorWithStatusTwo) {
    const Answer a = answer({Request::bad_argument, "files.lst"});
    EXPECT_EQ(a.status, 2);
    EXPECT_EQ(a.out, "");
    EXPECT_EQ(a.err, "nilfile: unrecognized argument 'files.lst'; try 'nilfile --help'\n");
}

TEST(AnswerRequest, AnAnswerThatCannotBeWrittenFailsWithStatusOne) {
    const File full(std::fopen("/dev/full", "w"), &std::fclose);
    if (!full) GTEST_SKIP() << "no /dev/full here";
    for (const Request request : {Request::help, Request::version}) {
        const Answer a = answer({request, {}}, full.get());
        EXPECT_EQ(a.status, 1);
        EXPECT_EQ(a.err, "nilfile: write error: No space left on device\n");
    }
}

// The usage text is read on a terminal of 80 columns and must tell the keys,
// the exit status and where the manual is.
TEST(UsageText, FitsEightyColumnsAndNamesWhatAnOperatorNeeds) {
    const std::string text = usage_text();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
    for (const char* needed :
         {"Usage: nilfile", "--help", "--version", "ENTER (DRV:\\PATH\\NAME OF DIR FILE): ?", "Backspace",
          "Left", "Esc", "Enter", "Ctrl-\\", "Ctrl-Z", "credit screen", "Exit status", "2 for a bad argument",
          "man nilfile"})
        EXPECT_NE(text.find(needed), std::string::npos) << needed;
}

}  // namespace
}  // namespace nilfile::host
