// The whole-run benchmark: the real program in a pseudo-terminal on listings
// of many entries, against the bare system calls its job needs (the floor)
// and a user's own short script doing the same job (the peer). See
// bench/README.md.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "cases.hpp"
#include "cpu_pinning.hpp"
#include "goals.hpp"
#include "machine_facts.hpp"
#include "measure.hpp"
#include "report.hpp"
#include "scratch.hpp"

namespace {

namespace fs = std::filesystem;
using namespace nilfile::bench;

// The first of the candidates that can be run.
fs::path first_runnable(std::initializer_list<const char*> candidates) {
    // When none can be run the first candidate is still returned, so that a later "not found"
    // message has a path to name. The list must not be empty.
    for (const char* c : candidates)
        if (::access(c, X_OK) == 0) return c;
    return *candidates.begin();
}

// The benchmark's own programs come from paths fixed at build time, the system's tools from their
// usual places. These are only starting values: parse_options gets them and overwrites what the
// command line names.
Options built_in_defaults() {
    Options options;
    options.tools.nilfile = NILFILE_BINARY;
    options.tools.floor = NILFILE_FLOOR_BINARY;
    options.tools.peer = NILFILE_PEER_SCRIPT;
    options.tools.python = first_runnable({"/usr/bin/python3", "/usr/local/bin/python3"});
    options.tools.strace = first_runnable({"/usr/bin/strace", "/usr/local/bin/strace"});
    options.tools.launcher = NILFILE_LAUNCHER_BINARY;
    options.tools.share_fs = NILFILE_SHARE_FS_BINARY;
    options.tools.sshd = first_runnable({"/usr/sbin/sshd", "/usr/local/sbin/sshd"});
    options.tools.sshfs = first_runnable({"/usr/bin/sshfs", "/usr/local/bin/sshfs"});
    options.tools.ssh_keygen = first_runnable({"/usr/bin/ssh-keygen", "/usr/local/bin/ssh-keygen"});
    options.tools.fusermount = first_runnable({"/usr/bin/fusermount3", "/bin/fusermount3"});
    options.source_dir = NILFILE_SOURCE_DIR;
    // An empty TMPDIR counts as unset and leaves the default parent directory in place.
    if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && *tmpdir != '\0')
        options.scratch_parent = tmpdir;
    return options;
}

// The programs run in their case directories: a path given relative to here is made whole.
void make_absolute(Tools& tools) {
    // The list holds pointers so that the loop changes the fields themselves. An empty path stays
    // empty, because an empty `before` is how the other code knows that no older build was given.
    for (fs::path* path :
         {&tools.nilfile, &tools.before, &tools.floor, &tools.python, &tools.peer, &tools.strace,
          &tools.launcher, &tools.share_fs, &tools.sshd, &tools.sshfs, &tools.ssh_keygen, &tools.fusermount})
        if (!path->empty()) *path = fs::absolute(*path);
}

// `mode` is access's own: X_OK for what is to be run, R_OK for what need only be read.
void require(const fs::path& path, int mode, const char* what) {
    if (::access(path.c_str(), mode) != 0)
        throw std::runtime_error(std::string(what) + " not found: " + path.string());
}

// The flush comes before the test because buffered text may meet a full disk only when it is
// written out. Left to the destructor, that error would go unnoticed.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// What the tables' figures are, above them in the results file.
constexpr const char* figures_intro =
    R"(Wall time: nilfile (and nilfile before, the older build) from the Enter that answers its prompt
to its end, in a pseudo-terminal of 80x25 drained into a terminal emulator; floor, its own loop of
bare system calls over precomputed names; peer, the Python script from its start to its end.
Create pass: every file missing; skip pass: the same listing again, every file there. "÷ floor"
and "÷ peer": the row's median wall time over the floor's and the peer's in the same table. CPU
times and peak RSS are wait4's; system calls come from a separate counting run under
`strace -c -f`. Each table's title names the case: its file system and the processors the
benchmark and its programs ran on.

)";

// The scratch directory must still exist when this is called, since machine_facts runs findmnt and
// stat on it.
std::string results_document(const Options& options, const fs::path& scratch, const Results& results,
                             const std::string& tables, double seconds) {
    char took[32];
    std::snprintf(took, sizeof took, "%.0f", seconds);
    return "# Whole-run benchmark: results\n\n"
           "Written by `" +
           options.command_line +
           "`; `bench/README.md` says what is measured and how.\n"
           "Run it again to replace this file.\n\n"
           "## Machine\n\n" +
           machine_facts(scratch, options.source_dir, options.tools.before) + "\n" + goals_section(results) +
           "## Figures\n\n" + figures_intro + tables + "The whole benchmark took " + took + " s.\n";
}

int run(int argc, char** argv) {
    Options options = parse_options(argc, argv, built_in_defaults());
    // Done after parsing, so that paths from the command line are made whole as well as the
    // defaults.
    make_absolute(options.tools);
    // What every run needs is checked before anything is measured, so a missing program ends the
    // run at once and not after minutes of work. strace and the older build are asked for only
    // when they will be used.
    require(options.tools.nilfile, X_OK, "the program");
    require(options.tools.floor, X_OK, "the floor");
    require(options.tools.launcher, X_OK, "the launcher");
    require(options.tools.python, X_OK, "python3");
    require(options.tools.peer, R_OK, "the peer script");
    if (options.count_calls) require(options.tools.strace, X_OK, "strace (or give --no-count)");
    if (!options.tools.before.empty()) require(options.tools.before, X_OK, "the older build (--before)");

    const auto started = std::chrono::steady_clock::now();
    Launcher launcher(options.tools.launcher);
    // Declared after the launcher and so destroyed before it. It has to live until the results
    // file is written, which describes the directory.
    const ScratchRoot scratch(options.scratch_parent);
    Checks checks;
    // Bench keeps references to the options, the launcher and the checks, so those three must
    // outlive it. Every measurement records into the same `checks`.
    const Bench bench{options, launcher, scratch.path(), checks, usable_processors()};
    Results results;
    measure_local(bench, results);
    measure_tmpfs(bench, results);
    measure_two_cores(bench, results);
    measure_share(bench, results);
    measure_sshfs(bench, results);
    // With `index_names` at 0 the index is not measured and `results.index` keeps its initial
    // state.
    if (options.index_names > 0) results.index = measure_index(bench);
    // Read before the tables are made, so the time in the results file covers the measuring and
    // not the reporting.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // Made once and used twice, so the terminal and the results file show the same tables.
    const std::string tables = markdown_tables(results);
    std::cout << "\n" << tables << goals_section(results);
    if (!options.csv.empty()) write_text(options.csv, csv_rows(results));
    if (!options.results.empty())
        write_text(options.results, results_document(options, scratch.path(), results, tables, seconds));
    std::cout << checks.summary() << "\n";
    // A failed check does not hold back the figures: they are printed and written first, and only
    // the exit status tells, with 1. Status 2 is kept for a run that ended in an exception.
    return checks.failed() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // The order of the handlers matters: invalid_argument is itself a std::exception, so it
        // must be caught first. It is what the option parser throws, and only then does the usage
        // text help.
        return run(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::cerr << "nilfile_whole_run: " << e.what() << "\n" << usage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "nilfile_whole_run: " << e.what() << "\n";
        return 2;
    }
}
