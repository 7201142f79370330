// NILFILE: makes sure that every file named in a directory listing exists in
// the current directory, creating an empty placeholder for each missing one.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.hpp"
#include "app/texts.hpp"
#include "errors/error_numbers.hpp"
#include "host/command_line.hpp"
#include "host/dos_fs/dos_file_system.hpp"
#include "host/system/unix_system_host.hpp"
#include "host/terminal/fd_io.hpp"
#include "host/terminal/signals.hpp"
#include "host/terminal/terminal_host.hpp"
#include "host/unattended/signal_keyboard.hpp"
#include "host/unattended/transcript.hpp"
#include "host/unattended/typed_ahead.hpp"

namespace {

using nilfile::RunEnding;
using nilfile::RunOutcome;
namespace host = nilfile::host;

// With no terminal to decide it, the width the utility's screens are laid out for.
constexpr int transcript_width = 80;

RunOutcome run_on(nilfile::KeyboardHost& keyboard, nilfile::DisplayHost& display, int width) {
    host::UnixSystemHost system;
    host::DosFileSystem files;
    return nilfile::run_program(nilfile::RunHosts{keyboard, display, files}, system, width);
}

// A run started with --listing: a script learns of a stop (status 3) whatever signal made it.
constexpr host::RunSignals unattended_signals{host::exit_stopped, true};

int unattended_status(RunEnding ending) {
    switch (ending) {
        case RunEnding::last_step: return host::exit_finished;
        case RunEnding::final_error_report:
        case RunEnding::refused: return host::exit_failed;
        case RunEnding::stop_request: return host::exit_stopped;
    }
    return host::exit_failed;
}

// The exit status of the run on the terminal, the prompt answered with `answer`
// when there is one; 1 for a terminal that cannot show the screen.
int terminal_run(const std::optional<std::string>& answer, const host::TerminalEnvironment& environment) {
    auto terminal =
        host::TerminalHost::open(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO,
                                 answer ? unattended_signals : host::interactive_signals, environment);
    if (!terminal) return host::exit_failed;
    if (!answer) {
        run_on(*terminal, *terminal, terminal->width());
        return 0;
    }
    host::TypedAhead keys(*answer, *terminal);
    return unattended_status(run_on(keys, *terminal, terminal->width()).ending);
}

// The one line for the log on standard error that a run without a screen
// writes when it ends with its final error report or a refusal.
void tell_standard_error(const RunOutcome& outcome) {
    if (outcome.ending == RunEnding::final_error_report) {
        const std::string_view meaning = nilfile::error_meaning(outcome.report.number);
        std::fprintf(stderr, "nilfile: Error %d at pgm-ctr: %u (%.*s)\n", int{outcome.report.number},
                     unsigned{outcome.report.location}, static_cast<int>(meaning.size()), meaning.data());
    } else if (outcome.ending == RunEnding::refused) {
        std::fprintf(stderr, "nilfile: %.*s\n", static_cast<int>(outcome.refusal.size()),
                     outcome.refusal.data());
    }
}

// The exit status of the unattended run that writes its transcript to standard
// output; a terminal's mode is left alone, so its line discipline ends the lines.
int transcript_run(const std::string& answer) {
    host::SignalKeyboard signals(unattended_signals.forced_end_status);
    host::Transcript transcript(STDOUT_FILENO);
    host::TypedAhead keys(answer, signals);
    const RunOutcome outcome = run_on(keys, transcript, transcript_width);
    const RunEnding ending = outcome.ending;
    tell_standard_error(outcome);
    // A reader gone, or a stop that found it not reading: the run stopped before its output was done.
    if (transcript.cut_off_by_stop()) return host::exit_stopped;
    if (transcript.write_error() == 0) return unattended_status(ending);
    // The run went on making its placeholders; the log of it has a hole.
    std::fprintf(stderr, "nilfile: the transcript could not be written: %s\n",
                 std::strerror(transcript.write_error()));
    return ending == RunEnding::stop_request ? host::exit_stopped : host::exit_failed;
}

// Too little memory for the hosts: the refusal goes where the run's would, needing no memory.
void refuse_without_memory(bool transcript) {
    constexpr std::string_view home = "\x1b[1;1H";
    constexpr std::string_view line_end = "\n";
    const std::string_view first = transcript ? std::string_view() : home;
    const std::string_view last = transcript ? line_end : std::string_view();
    for (const std::string_view piece : {first, nilfile::text::too_big, last}) {
        [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, piece.data(), piece.size());
    }
    if (transcript) tell_standard_error(RunOutcome{RunEnding::refused, {}, nilfile::text::too_big});
}

}  // namespace

int main(int argc, char* argv[]) {
    // Answered before the terminal is touched: --help, --version and a refusal leave it as it was.
    std::span<char*> words(argv, static_cast<std::size_t>(argc));
    if (!words.empty()) words = words.subspan(1);  // the program's own name
    const std::vector<std::string_view> arguments(words.begin(), words.end());
    const host::CommandLine command = host::read_command_line(arguments);
    if (command.request != host::Request::run) return host::answer_request(command, stdout, stderr);

    // Without --listing the run is the PC's, on the terminal; with it, standard output may be anything.
    const host::TerminalEnvironment environment = host::terminal_environment();
    const bool unattended = command.listing.has_value();
    const bool transcript =
        unattended && (!host::is_terminal(STDOUT_FILENO) || !host::places_cursor(environment.term));
    try {
        if (transcript) return transcript_run(*command.listing);
        return terminal_run(command.listing, environment);
    } catch (const std::bad_alloc&) {
        // Too little memory for the terminal or the file view: the terminal is as it was, or handed back.
        refuse_without_memory(transcript);
        return unattended ? host::exit_failed : 0;
    }
}
