#pragma once
// The Unix command line, read before the terminal is touched. With no
// argument the run is the PC's, which asks for the listing's name on its
// screen; --listing NAME answers that prompt, for a run that needs no one at
// the keyboard (scripts, cron); --help and --version are answered; anything
// else is refused, so that a mistyped call (a listing's name given as an
// operand, say) never starts a run by surprise.

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nilfile::host {

enum class Request { run, help, version, usage_error };

struct CommandLine {
    Request request = Request::run;
    // For a run: the answer to the listing prompt, when --listing gave one
    // (an unattended run); none for the interactive run.
    std::optional<std::string> listing;
    // For a usage error: the one line that says what is wrong and points to
    // --help, without its line end. Bytes of an argument that a terminal
    // would act on are shown escaped, so the argument cannot send it a sequence.
    std::string refusal;
};

// The request the arguments make, read by getopt_long: options are taken in
// order and the first that decides wins, so --help and --version are
// answered whatever follows them and a usage error is refused where it
// stands. Long options may be shortened (--vers, --list); --listing takes
// its name after "=" or as the next argument, -l attached (-lNAME) or as the
// next argument, even one that begins with a dash. "--" ends the options,
// and any operand is refused. A listing name the line editor would not take
// whole (a control character, a character beyond printable ASCII, more than
// its 255 characters) is refused too: typed at the prompt it would silently
// become another name. Uses the C library's scanner, whose state is global:
// one thread at a time.
CommandLine read_command_line(std::span<const std::string_view> arguments);

std::string usage_text();
std::string version_line();

// Exit statuses, as the GNU tools have them: the answers to --help and
// --version end with 0, a usage error with 2, an answer that could not be
// written (--help into a full disk) with 1. A run without --listing ends
// with 0 whatever happened, as on the PC, unless the terminal cannot show
// the screen (then 1, with --listing too). A run with --listing tells a
// script how it went: 0 after its last step, 1 after a final error report, a
// refusal to start or a transcript that could not be written, 3 after a stop
// request or a stop signal that ended it at once.
inline constexpr int exit_bad_argument = 2;
inline constexpr int exit_write_failure = 1;
inline constexpr int exit_finished = 0;
inline constexpr int exit_failed = 1;
inline constexpr int exit_stopped = 3;

// Writes the answer to a request other than a run and gives the exit status.
int answer_request(const CommandLine& command, std::FILE* out, std::FILE* err);

}  // namespace nilfile::host
