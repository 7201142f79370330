#pragma once
// The Unix command line, read before the terminal is touched. Anything but
// --listing, --help and --version is refused, so a mistyped call (a listing's
// name given as an operand, say) never starts a run by surprise.

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nilfile::host {

enum class Request { run, help, version, usage_error };

struct CommandLine {
    Request request = Request::run;
    // The answer to the listing prompt that --listing gave; none: interactive.
    std::optional<std::string> listing;
    // A usage error's line, without its line end; an argument's bytes that a
    // terminal would act on are escaped, so it cannot send the terminal a sequence.
    std::string refusal;
};

// The request the arguments make, the first option that decides winning. A
// name the line editor would not take whole is refused: typed at the prompt
// it would silently become another name. getopt_long's state is global: one
// thread at a time.
CommandLine read_command_line(std::span<const std::string_view> arguments);

// The answer to --help.
std::string usage_text();
// The answer to --version, without its line end.
std::string version_line();

// Exit statuses, as the GNU tools have them; a run without --listing ends
// with 0 whatever happened, as on the PC, unless the terminal cannot show it.
inline constexpr int exit_bad_argument = 2;   // a usage error
inline constexpr int exit_write_failure = 1;  // an answer that could not be written
// A run with --listing: after its last step; after a final error report, a
// refusal or a transcript not written; after a stop request or stop signal.
inline constexpr int exit_finished = 0;
inline constexpr int exit_failed = 1;
inline constexpr int exit_stopped = 3;

// The exit status after writing the answer to a request other than a run.
int answer_request(const CommandLine& command, std::FILE* out, std::FILE* err);

}  // namespace nilfile::host
