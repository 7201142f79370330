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

#include "machine_facts.hpp"
#include "measure.hpp"
#include "report.hpp"
#include "scratch.hpp"
#include "share_fs/share_mount.hpp"

namespace {

namespace fs = std::filesystem;
using namespace nilfile::bench;

// The first of the candidates that can be run.
fs::path first_runnable(std::initializer_list<const char*> candidates) {
    for (const char* c : candidates)
        if (::access(c, X_OK) == 0) return c;
    return *candidates.begin();
}

Options built_in_defaults() {
    Options options;
    options.tools.nilfile = NILFILE_BINARY;
    options.tools.floor = NILFILE_FLOOR_BINARY;
    options.tools.peer = NILFILE_PEER_SCRIPT;
    options.tools.python = first_runnable({"/usr/bin/python3", "/usr/local/bin/python3"});
    options.tools.strace = first_runnable({"/usr/bin/strace", "/usr/local/bin/strace"});
    options.tools.launcher = NILFILE_LAUNCHER_BINARY;
    options.tools.share_fs = NILFILE_SHARE_FS_BINARY;
    options.source_dir = NILFILE_SOURCE_DIR;
    if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && *tmpdir != '\0')
        options.scratch_parent = tmpdir;
    return options;
}

void require(const fs::path& path, int mode, const char* what) {
    if (::access(path.c_str(), mode) != 0)
        throw std::runtime_error(std::string(what) + " not found: " + path.string());
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// How the share's tables are titled.
std::string share_name(const Options& options) {
    return "the share (FUSE, " + std::to_string(options.share_delay_ms) + " ms a round trip)";
}

// The share case: NILFILE and the floor (the peer's Python costs as many
// round trips as the floor, and would add half again to the case's time) on
// a FUSE mount of the share server over a directory of the scratch disk,
// which stands for a network share. Without FUSE it is a failed check.
void measure_share(const Bench& bench, Results& results) {
    const Options& options = bench.options;
    if (options.share_sizes.empty()) return;
    const nilfile::testing::ShareMount share({.delay_ms = options.share_delay_ms}, bench.scratch,
                                             options.tools.share_fs);
    if (!share.mounted()) {
        const std::string why = share.unavailable().empty() ? share.failure() : share.unavailable();
        bench.checks.record("the share", "no share: " + why + " (--no-share measures without it)");
        return;
    }
    const Place place{share_name(options),
                      share.backing(),
                      share.mount_point(),
                      {Program::nilfile, Program::floor},
                      std::chrono::milliseconds(options.share_delay_ms)};
    for (std::size_t entries : options.share_sizes)
        results.sizes.push_back(measure_size(bench, place, entries));
}

std::string results_document(const Options& options, const fs::path& scratch, const std::string& tables,
                             double seconds) {
    char took[32];
    std::snprintf(took, sizeof took, "%.0f", seconds);
    return "# Whole-run benchmark: results\n\n"
           "Written by `" +
           options.command_line +
           "`; `bench/README.md` says what is measured and how.\n"
           "Run it again to replace this file.\n\n"
           "## Machine\n\n" +
           machine_facts(scratch, options.source_dir) +
           "\n## Figures\n\n"
           "Wall time: nilfile from the Enter that answers its prompt to its end, in a pseudo-terminal of "
           "80x25\n"
           "drained into a terminal emulator; floor, its own loop of bare system calls over precomputed "
           "names;\n"
           "peer, the Python script from its start to its end. Create pass: every file missing; skip pass: "
           "the\n"
           "same listing again, every file there. CPU times and peak RSS are wait4's; system calls come from "
           "a\n"
           "separate counting run under `strace -c -f`.\n\n" +
           (options.share_sizes.empty()
                ? std::string()
                : "On " + share_name(options) +
                      ": the case directories are on a FUSE mount of\n"
                      "`tests/share_fs/` over a directory of the same disk, the kernel's caches of names and "
                      "attributes off,\n" +
                      std::to_string(options.share_delay_ms) +
                      " ms added to each lookup, open, create, mknod, opendir and readdir; nilfile and the "
                      "floor only.\n\n") +
           tables + "The whole benchmark took " + took + " s.\n";
}

int run(int argc, char** argv) {
    const Options options = parse_options(argc, argv, built_in_defaults());
    require(options.tools.nilfile, X_OK, "the program");
    require(options.tools.floor, X_OK, "the floor");
    require(options.tools.launcher, X_OK, "the launcher");
    require(options.tools.python, X_OK, "python3");
    require(options.tools.peer, R_OK, "the peer script");
    if (options.count_calls) require(options.tools.strace, X_OK, "strace (or give --no-count)");

    const auto started = std::chrono::steady_clock::now();
    Launcher launcher(options.tools.launcher);
    const ScratchRoot scratch(options.scratch_parent);
    Checks checks;
    const Bench bench{options, launcher, scratch.path(), checks};
    Results results;
    const Place local = local_disk(bench);
    for (std::size_t entries : options.sizes) results.sizes.push_back(measure_size(bench, local, entries));
    measure_share(bench, results);
    if (options.index_names > 0) results.index = measure_index(bench);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const std::string tables = markdown_tables(results);
    std::cout << "\n" << tables;
    if (!options.csv.empty()) write_text(options.csv, csv_rows(results));
    if (!options.results.empty())
        write_text(options.results, results_document(options, scratch.path(), tables, seconds));
    std::cout << checks.summary() << "\n";
    return checks.failed() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::cerr << "nilfile_whole_run: " << e.what() << "\n" << usage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "nilfile_whole_run: " << e.what() << "\n";
        return 2;
    }
}
