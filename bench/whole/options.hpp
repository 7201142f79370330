#pragma once
// The benchmark's command line.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "passes.hpp"

namespace nilfile::bench {

struct Options {
    std::vector<std::size_t> sizes = {10'000, 100'000, 1'000'000};  // entry lines per listing
    std::vector<std::size_t> share_sizes = {10'000};                // the same on the share (none: no share)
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
    "usage: nilfile_whole_run [--sizes N...] [--share-sizes N...] [--share-delay-ms N] [--no-share]\n"
    "                         [--runs N] [--quick] [--csv FILE] [--results FILE]\n"
    "                         [--index-names N] [--no-count] [--scratch DIR]\n"
    "                         [--nilfile PATH] [--floor PATH] [--peer PATH] [--python PATH] [--strace PATH]\n"
    "                         [--share-fs PATH]\n"
    "  --sizes N...     entry lines per listing (default 10000 100000 1000000; also 1000,10000)\n"
    "  --share-sizes N...  entry lines per listing on the share, a FUSE mount of its own (default 10000)\n"
    "  --share-delay-ms N  the share's round trip, added to each lookup, open, create and directory read\n"
    "                   (default 1)\n"
    "  --no-share       no share case\n"
    "  --runs N         measured runs per size, program and pass; the median is shown (default 3)\n"
    "  --quick          --sizes 1000 --share-sizes 200 --runs 1: only that every run does its job, for CI\n"
    "  --csv FILE       the table's rows as CSV\n"
    "  --results FILE   the tables in Markdown with the machine, the date and the commit\n"
    "  --index-names N  small-letter names for the directory index figure (default 100000, 0: none)\n"
    "  --no-count       no counting runs under strace (no system calls per entry)\n"
    "  --scratch DIR    where the case directories are made (default $TMPDIR or /tmp)\n"
    "  --called-as NAME the command's name in the results file (bench/whole_run gives its own)\n"
    "  --share-fs PATH  the share's server (default: the one built, nilfile_share_fs)\n";

// Parses the command line over the defaults; throws std::invalid_argument with what is wrong.
Options parse_options(int argc, const char* const* argv, Options defaults);

}  // namespace nilfile::bench
