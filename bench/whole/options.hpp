#pragma once
// The benchmark's command line.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "passes.hpp"

namespace nilfile::bench {

// Each case's sizes, in entry lines per listing; none: the case is left out.
struct Options {
    std::vector<std::size_t> sizes = {10'000, 100'000, 1'000'000};  // the local disk, every processor
    std::vector<std::size_t> tmpfs_sizes = {100'000};               // a tmpfs of the benchmark's own
    std::vector<std::size_t> two_core_sizes = {100'000};            // the local disk, two processors
    std::vector<std::size_t> share_sizes = {2'000, 20'000};         // the FUSE share that caches nothing
    std::vector<std::size_t> sshfs_sizes = {2'000, 10'000};         // sshfs over loopback
    int share_delay_ms = 1;             // the share's round trip, added to each lookup, open, create, readdir
    int runs = 3;                       // measured runs per size, program and pass
    std::size_t index_names = 100'000;  // small-letter names for the directory index figure (0: none)
    bool count_calls = true;            // the counting runs under strace
    std::filesystem::path csv;          // the rows as CSV, when set
    std::filesystem::path results;      // the report with the machine's facts, when set
    std::filesystem::path scratch_parent;  // where the case directories go (the temporary directory)
    std::filesystem::path source_dir;      // the checkout measured, for the commit
    Tools tools;
    std::string command_line;  // as the results file shows it: no --scratch, no --called-as
};

inline constexpr const char* usage =
    "usage: nilfile_whole_run [--sizes N...] [--tmpfs-sizes N...] [--two-core-sizes N...]\n"
    "                         [--share-sizes N...] [--sshfs-sizes N...] [--no-local] [--no-tmpfs]\n"
    "                         [--no-two-core] [--no-share] [--no-sshfs] [--share-delay-ms N]\n"
    "                         [--before PATH] [--runs N] [--quick] [--csv FILE] [--results FILE]\n"
    "                         [--index-names N] [--no-count] [--scratch DIR] [--called-as NAME]\n"
    "                         [--nilfile PATH] [--floor PATH] [--peer PATH] [--python PATH]\n"
    "                         [--strace PATH] [--share-fs PATH] [--sshd PATH] [--sshfs PATH]\n"
    "  --sizes N...         entry lines per listing on the local disk (default 10000 100000 1000000;\n"
    "                       also 1000,10000)\n"
    "  --tmpfs-sizes N...   the same on a tmpfs of the benchmark's own, as root (default 100000)\n"
    "  --two-core-sizes N...  the same on the local disk, everything pinned to two processors\n"
    "                       (default 100000)\n"
    "  --share-sizes N...   the same on the FUSE share that caches nothing (default 2000 20000)\n"
    "  --sshfs-sizes N...   the same on sshfs over loopback, as root (default 2000 10000)\n"
    "  --no-local, --no-tmpfs, --no-two-core, --no-share, --no-sshfs   leave that case out\n"
    "  --share-delay-ms N   the share's round trip, added to each lookup, open, create and directory\n"
    "                       read (default 1)\n"
    "  --before PATH        an older build of the program, measured beside it in every case\n"
    "                       (bench/build_before COMMIT makes one)\n"
    "  --runs N             measured runs per size, program and pass; the median is shown (default 3)\n"
    "  --quick              the smallest sizes of every case, one run: only that every run does its\n"
    "                       job, for CI\n"
    "  --csv FILE           the tables' rows as CSV\n"
    "  --results FILE       the tables in Markdown with the machine, the date, the commit and the goals\n"
    "  --index-names N      small-letter names for the directory index figure (default 100000, 0: none)\n"
    "  --no-count           no counting runs under strace (no system calls per entry)\n"
    "  --scratch DIR        where the case directories are made (default $TMPDIR or /tmp)\n"
    "  --called-as NAME     the command's name in the results file (bench/whole_run gives its own)\n"
    "  --share-fs PATH      the share's server (default: the one built, nilfile_share_fs)\n";

// Parses the command line over the defaults; throws std::invalid_argument with what is wrong.
Options parse_options(int argc, const char* const* argv, Options defaults);

}  // namespace nilfile::bench
