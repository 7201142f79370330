// The command line: which request a list of arguments makes, the texts that
// answer it, and what lands on standard output and error with which status.

#include "host/command_line.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace nilfile::host {
namespace {

// The one test compares all three expected fields, so a row also states what must stay unset. The
// arguments are views and own no text: they may point only at literals or at strings that live as
// long as the cases.
struct ReadCase {
    const char* what;
    std::vector<std::string_view> arguments;
    Request request;
    std::optional<std::string> listing;  // the answer to the prompt, for a run
    std::string refusal;                 // the line, for a usage error
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadCase. Without it a failure would print the bytes of the struct instead of the row's
// description.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.what; }

// A listing left out is not the same as an empty one: {"-l", "files.lst"} expects "files.lst",
// "--listing=" expects an empty string that is present, and no option at all expects nullopt.
ReadCase runs(const char* what, std::vector<std::string_view> arguments,
              std::optional<std::string> listing = std::nullopt) {
    return {what, std::move(arguments), Request::run, std::move(listing), ""};
}

// Expects no listing even where the arguments gave one: {"--listing", "files.lst", "--help"} must
// come back as help alone, with the name dropped.
ReadCase answers(const char* what, std::vector<std::string_view> arguments, Request request) {
    return {what, std::move(arguments), request, std::nullopt, ""};
}

// Takes only the middle of the line and adds the fixed start and end, so "only one --listing per
// run" becomes "nilfile: only one --listing per run; try 'nilfile --help'". There is no line feed
// here, as it is added when the refusal is written.
ReadCase refuses(const char* what, std::vector<std::string_view> arguments, std::string_view why) {
    return {what, std::move(arguments), Request::usage_error, std::nullopt,
            "nilfile: " + std::string(why) + "; try 'nilfile --help'"};
}

// The culprit is handed in separately because it need not be the first argument: {"-l", "a.lst",
// "b.lst"} must name "b.lst", and {"--", "--"} the second pair of dashes.
ReadCase unrecognized(const char* what, std::vector<std::string_view> arguments, std::string_view argument) {
    return refuses(what, std::move(arguments), "unrecognized argument '" + std::string(argument) + "'");
}

class ReadingTheCommandLine : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadingTheCommandLine, GivesTheRequest) {
    const ReadCase& c = GetParam();
    const CommandLine command = read_command_line(c.arguments);
    // These are EXPECT and not ASSERT, so a wrong request still shows the listing and the refusal
    // that came with it.
    EXPECT_EQ(command.request, c.request);
    EXPECT_EQ(command.listing, c.listing);
    EXPECT_EQ(command.refusal, c.refusal);
}

// The two sides of the length limit: 255 characters are taken whole, 256 are refused. Both strings
// stand at namespace scope because the cases keep views of them, which would dangle if the strings
// were temporaries.
const std::string longest_name(255, 'N');
const std::string too_long_name(256, 'N');

// The rows pin down a reading from left to right. In {"--version", "-l", "a\tb"} the version is
// settled before the tab is looked at, while in {"files.lst", "--help"} the stray name is refused
// before help is seen. A long option may be shortened ("--l", "--vers"), but refusals name it in
// full. The argument after a listing option is its name whatever it looks like, so {"-l", "--"}
// runs with the listing "--".
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadingTheCommandLine,
    ::testing::Values(
        runs("no argument runs", {}), runs("end of options alone runs", {"--"}),
        answers("help", {"--help"}, Request::help), answers("version", {"--version"}, Request::version),
        answers("help shortened", {"--h"}, Request::help),
        answers("version shortened", {"--vers"}, Request::version),
        answers("the first option decides", {"--version", "--help"}, Request::version),
        answers("an answer before a stray argument", {"--help", "files.lst"}, Request::help),
        answers("help after a listing", {"--listing", "files.lst", "--help"}, Request::help),
        answers("version before a bad listing name", {"--version", "-l", "a\tb"}, Request::version),
        unrecognized("an argument before an option", {"files.lst", "--help"}, "files.lst"),
        unrecognized("a listing's name", {"files.lst"}, "files.lst"),
        unrecognized("a DOS path", {"C:\\BBS\\FILES.LST"}, "C:\\BBS\\FILES.LST"),
        unrecognized("short help is no option here", {"-h"}, "-h"), unrecognized("a lone dash", {"-"}, "-"),
        unrecognized("an empty argument", {""}, ""),
        refuses("help takes no value", {"--help=yes"}, "option '--help' takes no argument"),
        refuses("version takes no value", {"--version=3"}, "option '--version' takes no argument"),
        refuses("nor when shortened", {"--vers="}, "option '--version' takes no argument"),
        unrecognized("an unknown short option beside -l", {"-xl", "a.lst"}, "-xl"),
        unrecognized("longer than the option", {"--helpme"}, "--helpme"),
        unrecognized("options are case-sensitive", {"--HELP"}, "--HELP"),
        unrecognized("three dashes", {"---help"}, "---help"),
        unrecognized("too short to name an option", {"--=files.lst"}, "--=files.lst"),
        unrecognized("an option after the end of options", {"--", "--help"}, "--help"),
        unrecognized("an operand after end of options", {"--", "files.lst"}, "files.lst"),
        unrecognized("a second end of options is an operand", {"--", "--"}, "--"),
        // The unattended run.
        runs("listing and its name", {"--listing", "FILES.LST"}, "FILES.LST"),
        runs("listing with its name attached", {"--listing=C:\\BBS\\FILES.LST"}, "C:\\BBS\\FILES.LST"),
        runs("listing shortened", {"--l", "files.lst"}, "files.lst"),
        runs("listing shortened, name attached", {"--list=files.lst"}, "files.lst"),
        runs("short listing", {"-l", "files.lst"}, "files.lst"),
        runs("short listing, name attached", {"-lfiles.lst"}, "files.lst"),
        runs("the name may look like an option", {"--listing", "--help"}, "--help"),
        runs("or like the end of options", {"-l", "--"}, "--"),
        runs("an empty name is the empty answer", {"--listing="}, ""),
        runs("blanks, commas and quotes are left to the answer's rules", {"-l", "  \"A,B\", C"},
             "  \"A,B\", C"),
        runs("the end of options before the listing", {"--listing", "x", "--"}, "x"),
        runs("a name of 255 characters", {"-l", longest_name}, longest_name),
        refuses("listing without its name", {"--listing"}, "option '--listing' requires a listing name"),
        refuses("shortened listing without its name", {"--lis"},
                "option '--listing' requires a listing name"),
        refuses("short listing without its name", {"-l"}, "option '-l' requires a listing name"),
        refuses("two listings", {"-l", "a.lst", "--listing=b.lst"}, "only one --listing per run"),
        unrecognized("an operand after the listing", {"-l", "a.lst", "b.lst"}, "b.lst"),
        unrecognized("the short listing after the end of options", {"--", "-l", "a.lst"}, "-l"),
        refuses("a name of 256 characters", {"-l", too_long_name},
                "the listing name is longer than 255 characters"),
        refuses("a control character", {"--listing=A\x1b[2J.LST"},
                "the listing name 'A\\x1b[2J.LST' holds a control character"),
        refuses("a carriage return would end the answer early", {"-l", "A.LST\rB"},
                "the listing name 'A.LST\\x0dB' holds a control character"),
        refuses("delete would erase", {"-l", "AB\x7f"},
                "the listing name 'AB\\x7f' holds a control character"),
        refuses("a letter beyond ASCII", {"-l", "caf\xc3\xa9.lst"},
                "the listing name 'caf\xc3\xa9.lst' holds a character beyond printable ASCII, "
                "which the prompt does not take"),
        refuses("a byte that is no UTF-8", {"-l", "caf\xe9"},
                "the listing name 'caf\\xe9' holds a character beyond printable ASCII, "
                "which the prompt does not take")));

// What the refusal shows of the argument: a terminal must not be able to act
// on any of it, while names in any script stay readable.
struct ShownCase {
    const char* what;
    // The raw bytes, not necessarily valid UTF-8. The test hands on a view of this string, which
    // stays alive in the parameter while the command line is read.
    std::string argument;
    // Only what stands between the quotes of the refusal; the test adds the rest of the line.
    std::string shown;
};

void PrintTo(const ShownCase& c, std::ostream* out) { *out << c.what; }

class BadArgumentLine : public ::testing::TestWithParam<ShownCase> {};

// Each case is a single argument that is no option, so it ends in the same refusal and only the
// quoted part differs.
TEST_P(BadArgumentLine, NamesTheArgumentSafely) {
    const ShownCase& c = GetParam();
    const std::vector<std::string_view> arguments = {c.argument};
    const CommandLine command = read_command_line(arguments);
    EXPECT_EQ(command.request, Request::usage_error);
    EXPECT_EQ(command.refusal, "nilfile: unrecognized argument '" + c.shown + "'; try 'nilfile --help'");
}

// Escaping goes byte by byte, with two lower-case hex digits each: the well-formed but unprintable
// C2 9B becomes \xc2\x9b. C2 A0 is the first code point after the C1 controls and stays as it is.
// Overlong forms, surrogates and values beyond U+10FFFF count as malformed, so their bytes are
// escaped too. Backslashes are left alone, which keeps DOS paths readable.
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
    // Starts at a status that no test expects, so a result that was never filled in cannot pass
    // for success.
    int status = -1;
    std::string out;
    std::string err;
};

// The rewind is needed twice over: the position is at the end after writing, and C requires a
// flush or a repositioning between writing to a stream and reading from it. The character is held
// in an int so that a byte FF is not taken for EOF.
std::string contents(std::FILE* file) {
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
}

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// With an output stream handed in, the temporary one is never written and the result's out is
// empty; status and err are still filled. The temporary files vanish when their File closes them,
// on return.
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
    const Answer a = answer({Request::help, {}, {}});
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.out, usage_text());
    EXPECT_EQ(a.err, "");
}

TEST(AnswerRequest, VersionIsOneLineWithTheProjectsVersion) {
    const Answer a = answer({Request::version, {}, {}});
    EXPECT_EQ(a.status, 0);
    // The macro must be a string literal, since it is joined to its neighbours at compile time.
    EXPECT_EQ(a.out, "nilfile " NILFILE_PROJECT_VERSION "\n");
    EXPECT_EQ(a.err, "");
}

TEST(AnswerRequest, UsageErrorIsOneLineOnStandardErrorWithStatusTwo) {
    const std::vector<std::string_view> arguments{"files.lst"};
    // Goes through the real reader instead of a hand-made CommandLine, so the refusal's text and
    // the line feed added on writing are checked together.
    const Answer a = answer(read_command_line(arguments));
    EXPECT_EQ(a.status, 2);
    EXPECT_EQ(a.out, "");
    EXPECT_EQ(a.err, "nilfile: unrecognized argument 'files.lst'; try 'nilfile --help'\n");
}

TEST(AnswerRequest, AnAnswerThatCannotBeWrittenFailsWithStatusOne) {
    // This Linux device opens normally and fails each write with ENOSPC. As stdio buffers, the
    // failure may show only at a flush, so answer_request has to find it before it returns for the
    // status to be 1.
    const File full(std::fopen("/dev/full", "w"), &std::fclose);
    // A null File is harmless here, because unique_ptr does not call its deleter on a null
    // pointer.
    if (!full) GTEST_SKIP() << "no /dev/full here";
    for (const Request request : {Request::help, Request::version}) {
        const Answer a = answer({request, {}, {}}, full.get());
        EXPECT_EQ(a.status, 1);
        EXPECT_EQ(a.err, "nilfile: write error: No space left on device\n");
    }
}

// The usage text is read on a terminal of 80 columns and must tell the keys,
// the exit status and where the manual is.
TEST(UsageText, FitsEightyColumnsAndNamesWhatAnOperatorNeeds) {
    const std::string text = usage_text();
    // An ASSERT, because back() on an empty string is undefined.
    ASSERT_FALSE(text.empty());
    // Checked by itself, since getline reads a last line the same way with or without its line
    // feed.
    EXPECT_EQ(text.back(), '\n');
    std::istringstream lines(text);
    // One column is left free at the right edge. The size counts bytes, which equal columns only
    // while the text is ASCII.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
    for (const char* needed :
         {"Usage: nilfile", "--help", "--version", "-l, --listing=NAME",
          "ENTER (DRV:\\PATH\\NAME OF DIR FILE): ?", "Backspace", "Left", "Esc", "Enter", "Ctrl-\\", "Ctrl-Z",
          "credit screen", "Exit status", "2 for a bad argument", "3 after a stop", "man nilfile"})
        EXPECT_NE(text.find(needed), std::string::npos) << needed;
}

}  // namespace
}  // namespace nilfile::host
