/*
 * Runs one measured pass and decides whether it did its job. run_pass builds the command line,
 * puts strace in front of it for a counting run, and sends it down one of two paths: the NILFILE
 * builds through a terminal, the floor and the peer through a pipe. Both paths fill a PassRun and
 * hand back the Ended record, from which run_pass takes CPU time and peak memory. The first check
 * that fails gives the reason in `failure` and the later checks are skipped; the files on disk are
 * compared after the program's own output.
 */
#include "passes.hpp"

#include <chrono>
#include <cstdio>
#include <vector>

#include "process_run.hpp"
#include "scratch.hpp"
#include "syscall_count.hpp"
#include "terminal_run.hpp"

namespace nilfile::bench {
namespace {

using namespace std::chrono_literals;

// Compared with its leading blanks, so the farewell must also stand in the right column; only
// trailing blanks are stripped from the screen's row.
constexpr std::string_view farewell = "                  HOPE YOU ENJOYED USING NILFILE !";
constexpr std::string_view title = "NILFILE ( A SYSOPS Utility )";
// Counted from 1, as a terminal counts columns: check_final_screen takes 1 off for the string
// index.
constexpr std::size_t title_column = 30;

// Generous: a stuck run is ended, a slow one is not. Under strace every call
// is a round trip; on a share every call may wait for one of its own.
std::chrono::seconds timeout_for(const SizeCase& size, bool counting) {
    // The allowance is for each entry line, on top of a fixed 60 s. 100 000 lines on a local disk
    // get 200 us each, so 20 s more and 80 s in all; under strace 1000 us each, so 160 s. With a
    // round trip of 1 ms, 2 000 lines get 20.2 ms each: 40.4 s, cut to 40 whole seconds, so 100 s.
    const auto per_entry = (counting ? 1000us : 200us) + 20 * size.round_trip;
    return 60s + std::chrono::duration_cast<std::chrono::seconds>(per_entry * size.listing.entries.size());
}

// NILFILE gets no argument, because terminal_pass hands the listing's name to run_in_terminal
// instead. The floor reads the prepared names file by its path; the peer is a Python script given
// the bare listing name, which is found only from inside the case directory.
std::vector<std::string> command_of(Program program, const SizeCase& size, const Tools& tools) {
    switch (program) {
        case Program::nilfile: return {tools.nilfile.string()};
        case Program::before: return {tools.before.string()};
        case Program::floor: return {tools.floor.string(), size.names_file.string()};
        case Program::peer: return {tools.python.string(), tools.peer.string(), listing_name};
    }
    // Reached only by a value outside the enum.
    return {};
}

// The floor and the peer end with "created N skipped N" (the floor adds its own time).
std::string check_counts(const std::string& output, Pass pass, std::size_t files, double* seconds) {
    // `files` counts file entries, not entry lines. With 900 of them a create pass must report
    // created 900 skipped 0, and a skip pass created 0 skipped 900, so a skip pass succeeds only
    // over a directory that is already filled.
    std::size_t created = 0;
    std::size_t skipped = 0;
    double took = 0;
    const int fields =
        std::sscanf(output.c_str(), "created %zu skipped %zu seconds %lf", &created, &skipped, &took);
    // sscanf returns how many figures it read. Two are enough for the peer, which is called with a
    // null `seconds`; the floor must give the third as well.
    if (fields < 2 || (seconds != nullptr && fields < 3)) return "unexpected output: " + output;
    if (seconds != nullptr) *seconds = took;
    const std::size_t want_created = pass == Pass::create ? files : 0;
    if (created != want_created || skipped != files - want_created)
        return "created " + std::to_string(created) + " and skipped " + std::to_string(skipped) + " of " +
               std::to_string(files);
    return {};
}

// The screen, for a failure's message.
std::string numbered(const std::vector<std::string>& rows) {
    std::string text;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Pads 1 to 9 to the width of two-digit numbers. The bars on both sides make trailing
        // blanks in a row visible.
        if (i < 9) text += ' ';
        text.append(std::to_string(i + 1)).append("|").append(rows[i]).append("|\n");
    }
    return text;
}

// NILFILE in the terminal: timed from Enter, checked by its final screen.
PassRun terminal_pass(Launcher& launcher, const Command& command, const SizeCase& size, Pass pass,
                      std::chrono::seconds timeout, Ended& ended) {
    const TerminalRun run = run_in_terminal(launcher, command, listing_name, timeout);
    // Handed out before any check, so that run_pass has the usage figures even for a failed pass.
    ended = run.ended;
    PassRun result;
    result.wall_seconds = run.wall_seconds;
    result.terminal_bytes = run.terminal_bytes;
    result.failure = run.failure;
    // An earlier reason is kept: a run the terminal already reports as failed is not judged again
    // by its exit status or its screen.
    if (result.failure.empty() && !ended.exited_zero()) result.failure = "ended with " + ended.describe();
    if (result.failure.empty()) result.failure = check_final_screen(run.rows, size.listing, pass);
    if (!result.failure.empty()) result.failure += "; the screen:\n" + numbered(run.rows);
    return result;
}

// The floor or the peer: checked by the counts they report. The floor's time is its own loop's.
PassRun plain_pass(Launcher& launcher, const Command& command, const SizeCase& size, Pass pass,
                   std::chrono::seconds timeout, Ended& ended, bool own_time) {
    const ProcessRun run = run_process(launcher, command, timeout);
    ended = run.ended;
    PassRun result;
    // Start to end as seen from outside. For the floor, check_counts overwrites it with the
    // seconds the program printed, which leaves its start-up out.
    result.wall_seconds = run.wall_seconds;
    if (run.timed_out) {
        result.failure = "did not end in time";
    } else if (!ended.exited_zero()) {
        // Only the first 2000 bytes, so that a program that floods its output does not flood the
        // message.
        result.failure = "ended with " + ended.describe() + ", saying:\n" + run.output.substr(0, 2000);
    } else {
        result.failure =
            check_counts(run.output, pass, size.listing.files, own_time ? &result.wall_seconds : nullptr);
    }
    return result;
}

}  // namespace

std::string_view name_of(Program program) {
    switch (program) {
        case Program::nilfile: return "nilfile";
        case Program::before: return "nilfile before";
        case Program::floor: return "floor";
        case Program::peer: return "peer";
    }
    return "?";
}

// Only `before` needs a key of its own, since its table name has a space in it.
std::string_view key_of(Program program) { return program == Program::before ? "before" : name_of(program); }

bool is_nilfile(Program program) { return program == Program::nilfile || program == Program::before; }

std::string_view name_of(Pass pass) { return pass == Pass::create ? "create" : "skip"; }

std::string check_final_screen(const std::vector<std::string>& rows, const Listing& listing, Pass pass) {
    if (rows.size() != static_cast<std::size_t>(terminal_rows)) return "no screen";
    // The row must reach at least column 29: substr throws when it starts beyond the end of the
    // string.
    if (rows[terminal_rows - 1].substr(title_column - 1, title.size()) != title)
        return "no title on the bottom row";
    // The loop leaves `last` one past the lowest row with text above the title. With the farewell
    // in rows[5] it ends at 6, so the farewell is rows[last - 1] and the entry line rows[last -
    // 2]; below 2 there is no room for both.
    std::size_t last = terminal_rows - 1;  // rows above the title, counted from 0
    while (last > 0 && without_trailing_blanks(rows[last - 1]).empty()) --last;
    if (last < 2 || without_trailing_blanks(rows[last - 1]) != farewell)
        return "the last row is not the farewell line";
    // Both verbs are padded to nine characters, so the name starts in the same column in either
    // pass.
    const std::string verb = pass == Pass::create ? "Creating " : "Skipped  ";
    const std::string entry_line = without_trailing_blanks(verb + screen_name(listing.last_file()));
    if (without_trailing_blanks(rows[last - 2]) != entry_line)
        return "the row above the farewell is not \"" + entry_line + "\"";
    return {};
}

PassRun run_pass(Launcher& launcher, Program program, Pass pass, const SizeCase& size,
                 const CaseAt& directory, const Tools& tools, bool counting) {
    std::vector<std::string> arguments = command_of(program, size, tools);
    // Beside the directory, so that counting runs can go on at once.
    const std::filesystem::path count_file = directory.check.string() + "-system-calls.txt";
    if (counting) {
        // -f follows child processes, -c gives totals instead of a trace, and -o keeps the table
        // out of the output that is checked. The "--" ends strace's own options, so the measured
        // command's arguments are not taken for them.
        const std::vector<std::string> strace = {tools.strace.string(), "-f", "-c", "-o",
                                                 count_file.string(),   "--"};
        arguments.insert(arguments.begin(), strace.begin(), strace.end());
    }
    const Command command{std::move(arguments), directory.run};
    const auto timeout = timeout_for(size, counting);
    Ended ended;
    PassRun result = is_nilfile(program) ? terminal_pass(launcher, command, size, pass, timeout, ended)
                                         : plain_pass(launcher, command, size, pass, timeout, ended,
                                                      program == Program::floor);
    // Looks at the `check` side, which on a share is the backing directory: the files must really
    // have arrived there, not just show through the mount.
    if (result.failure.empty()) result.failure = check_directory(directory.check, size.file_names);
    result.user_seconds = seconds_of(ended.usage.ru_utime);
    result.system_seconds = seconds_of(ended.usage.ru_stime);
    result.peak_rss_kib = ended.usage.ru_maxrss;
    if (counting && result.failure.empty()) {
        result.system_calls = system_calls_counted(count_file);
        if (!result.system_calls) result.failure = "no total in strace's count";
    }
    return result;
}

}  // namespace nilfile::bench
