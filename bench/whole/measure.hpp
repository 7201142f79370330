#pragma once
// The benchmark's schedule: for each size, runs of NILFILE, the floor and the
// peer taken in turn (so that a change in the machine's state touches all
// three alike), each in a fresh case directory with its create pass and then
// its skip pass; then the counting runs under strace, all at once. After the
// sizes, the directory index's memory figure.

#include <cstddef>
#include <filesystem>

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
};

SizeFigures measure_size(const Bench& bench, std::size_t entries);
IndexFigures measure_index(const Bench& bench);

}  // namespace nilfile::bench
