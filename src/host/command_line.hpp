#pragma once
// The Unix command line, read before the terminal is touched. The utility
// itself takes no arguments; the command line only answers --help and
// --version, and refuses anything else so that a mistyped call (a listing's
// name given as an argument, say) never starts a run by surprise.

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace nilfile::host {

enum class Request { run, help, version, bad_argument };

struct CommandLine {
    Request request = Request::run;
    std::string argument;  // the argument refused, for a bad_argument
};

// GNU style: options are taken in order and the first that decides wins;
// long options may be shortened while they stay unambiguous (--vers);
// "--" ends the options, and any operand is a bad argument, since the
// listing's name is asked for on the program's own screen.
CommandLine read_command_line(std::span<const std::string_view> arguments);

std::string usage_text();
std::string version_line();
// One line naming the argument and pointing to --help. Bytes that a terminal
// would act on are shown escaped, so the argument cannot send it a sequence.
std::string bad_argument_line(std::string_view argument);

// Exit statuses: a run and the answers to --help and --version end with 0,
// a bad argument with 2, an answer that could not be written (--help into a
// full disk) with 1, as the GNU tools do.
inline constexpr int exit_bad_argument = 2;
inline constexpr int exit_write_failure = 1;

// Writes the answer to a request other than a run and gives the exit status.
int answer_request(const CommandLine& command, std::FILE* out, std::FILE* err);

}  // namespace nilfile::host
