// The command line of the real program: --help and --version answered on
// standard output, usage errors refused on standard error (an unattended
// run's among them), and in every case the terminal untouched and no run
// started.

#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/pty_harness.hpp"
#include "host/command_line.hpp"

namespace nilfile::testing {
namespace {

namespace fs = std::filesystem;

struct CommandCase {
    const char* what;
    std::vector<std::string> arguments;
    bool to_pipes;  // standard output and error are pipes, else both the terminal
    int status;
    std::string out;       // read from the pipe
    std::string err;       // read from the pipe
    std::string terminal;  // all that reached the terminal
};

CommandCase into_pipes(const char* what, std::vector<std::string> arguments, int status, std::string out,
                       std::string err) {
    return {what, std::move(arguments), true, status, std::move(out), std::move(err), ""};
}

// Written with plain line ends; the terminal's output processing adds the carriage returns.
CommandCase on_the_terminal(const char* what, std::vector<std::string> arguments, int status,
                            std::string_view text) {
    std::string shown;
    for (const char c : text) {
        if (c == '\n') shown += '\r';
        shown += c;
    }
    return {what, std::move(arguments), false, status, "", "", shown};
}

const std::string refusal = "nilfile: unrecognized argument 'files.lst'; try 'nilfile --help'\n";

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.what; }

class CommandLineOfTheProgram : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLineOfTheProgram, AnswersWithoutARun) {
    const CommandCase& c = GetParam();
    TempDir dir;
    // A listing in the working directory that a run would act on.
    dir.write_file("files.lst", "..  <DIR>\r\nMADE.TXT\r\n");
    PtySession session({.working_directory = dir.path(),
                        .stdout_to_pipe = c.to_pipes,
                        .stderr_to_pipe = c.to_pipes,
                        .arguments = c.arguments});
    const auto status = session.wait_exit();
    ASSERT_TRUE(status && status->exited);
    EXPECT_EQ(status->code, c.status);
    if (c.to_pipes) {
        EXPECT_EQ(session.captured_stdout(), c.out);
        EXPECT_EQ(session.captured_stderr(), c.err);
    }
    EXPECT_EQ(session.output(), c.terminal) << "no escape sequence, no raw mode, no screen";
    EXPECT_FALSE(fs::exists(dir.path() / "MADE.TXT")) << "no run started";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineOfTheProgram,
    ::testing::Values(
        into_pipes("help into a pipe", {"--help"}, 0, host::usage_text(), ""),
        on_the_terminal("help on the terminal", {"--help"}, 0, host::usage_text()),
        into_pipes("version into a pipe", {"--version"}, 0, "nilfile " NILFILE_PROJECT_VERSION "\n", ""),
        on_the_terminal("version on the terminal", {"--version"}, 0, "nilfile " NILFILE_PROJECT_VERSION "\n"),
        into_pipes("listing name into a pipe", {"files.lst"}, 2, "", refusal),
        on_the_terminal("listing name on the terminal", {"files.lst"}, 2, refusal),
        into_pipes("short option", {"-h"}, 2, "",
                   "nilfile: unrecognized argument '-h'; try 'nilfile --help'\n"),
        on_the_terminal("control bytes shown escaped", {"\x1b]0;owned\x07"}, 2,
                        "nilfile: unrecognized argument '\\x1b]0;owned\\x07'; try 'nilfile --help'\n"),
        // An unattended run refused before it starts.
        into_pipes("help after a listing", {"-l", "files.lst", "--help"}, 0, host::usage_text(), ""),
        into_pipes("listing without its name", {"--listing"}, 2, "",
                   "nilfile: option '--listing' requires a listing name; try 'nilfile --help'\n"),
        into_pipes("an operand after the listing", {"-l", "files.lst", "files.lst"}, 2, "", refusal),
        into_pipes("two listings", {"-l", "files.lst", "-l", "files.lst"}, 2, "",
                   "nilfile: only one --listing per run; try 'nilfile --help'\n"),
        into_pipes("a listing name too long for the prompt", {"--listing", std::string(256, 'F')}, 2, "",
                   "nilfile: the listing name is longer than 255 characters; try 'nilfile --help'\n"),
        on_the_terminal("a listing name with a control sequence", {"-l", "\x1b[2Jfiles.lst"}, 2,
                        "nilfile: the listing name '\\x1b[2Jfiles.lst' holds a control character; "
                        "try 'nilfile --help'\n")));

TEST(CommandLineOfTheProgram, EndOfOptionsAloneIsAnOrdinaryRun) {
    TempDir dir;
    PtySession session({.working_directory = dir.path(), .arguments = {"--"}});
    EXPECT_TRUE(session.wait_for_text(12, 10, "COMPLIMENTS OF THE LANTERNS BBS"));
    session.type(" ");
    EXPECT_TRUE(session.wait_for_text(1, 1, "ENTER (DRV:\\PATH\\NAME OF DIR FILE): ?"));
    session.type("\x1c");  // Ctrl-\ stops the run
    const auto status = session.wait_exit();
    ASSERT_TRUE(status && status->exited);
    EXPECT_EQ(status->code, 0);
}

}  // namespace
}  // namespace nilfile::testing
