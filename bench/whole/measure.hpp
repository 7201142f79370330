#pragma once
// The benchmark's schedule: for each size, runs of NILFILE, the floor and the
// peer taken in turn (so that a change in the machine's state touches all
// three alike; an older build of NILFILE joins them when given), each in a
// fresh case directory with its create pass and then its skip pass; then the
// counting runs under strace, all at once. The same in every case the
// benchmark has (cases.hpp). After the sizes, the directory index's memory
// figure.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "checks.hpp"
#include "figures.hpp"
#include "launcher.hpp"
#include "options.hpp"

namespace nilfile::bench {

// What every measurement works with.
struct Bench {
    const Options& options;
    Launcher& launcher;
    std::filesystem::path scratch;
    Checks& checks;
    std::size_t processors = 1;  // that the benchmark and its programs may run on
};

// The file system a size is measured on: where its case directories are
// made and checked, where the programs work in them, and which programs run.
struct Place {
    CaseKind kind = CaseKind::local;
    std::string title;              // as the tables name it: the file system and the processors
    std::filesystem::path disk;     // where the benchmark makes, fills and checks the directories
    std::filesystem::path seen_at;  // the same directories as the programs see them
    std::vector<Program> programs;
    std::chrono::microseconds round_trip{0};
};

// NILFILE (and its older build, when given), the floor, and the peer when asked for.
std::vector<Program> programs_of(const Options& options, bool with_peer);

SizeFigures measure_size(const Bench& bench, const Place& place, std::size_t entries);
IndexFigures measure_index(const Bench& bench);

}  // namespace nilfile::bench
