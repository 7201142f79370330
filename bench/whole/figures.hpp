#pragma once
// Everything one benchmark run measured, and the rows the report shows of it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "passes.hpp"

namespace nilfile::bench {

// Where a size was measured: the kinds of case the benchmark has.
enum class CaseKind { local, tmpfs, two_cores, share, sshfs };
// One word, for the CSV: "local", "tmpfs", "two-cores", "share", "sshfs".
std::string_view key_of(CaseKind kind);

// The runs of one program's pass at one size.
struct Samples {
    std::vector<PassRun> runs;                  // the measured runs
    std::optional<std::uint64_t> system_calls;  // from the counting run
};

struct SizeFigures {
    std::size_t entries = 0;  // entry lines in the listing
    std::size_t files = 0;    // of which files (the rest are directories)
    CaseKind kind = CaseKind::local;
    std::string place;  // as the tables' titles name it: file system and processors
    std::array<std::array<Samples, all_programs.size()>, all_passes.size()> samples;

    Samples& of(Pass pass, Program program);
    const Samples& of(Pass pass, Program program) const;
};

// The directory index's cost: NILFILE's peak RSS on a tiny listing in an empty
// directory and in one of `names` small-letter files.
struct IndexFigures {
    std::size_t names = 0;
    std::vector<long> empty_rss_kib;
    std::vector<long> filled_rss_kib;
};

struct Results {
    std::vector<SizeFigures> sizes;
    std::optional<IndexFigures> index;
    std::vector<std::string> left_out;  // a line for each case that could not run here, saying why
};

// One row of the table: medians over the measured runs.
struct Row {
    CaseKind kind = CaseKind::local;
    std::string place;
    std::size_t entries = 0;
    std::size_t files = 0;
    Pass pass = Pass::create;
    Program program = Program::nilfile;
    std::size_t runs = 0;
    double wall_seconds = 0;  // median
    double wall_min_seconds = 0;
    double wall_max_seconds = 0;
    double per_entry_us = 0;
    std::optional<double> floor_ratio;  // this program's median wall time over the floor's
    std::optional<double> peer_ratio;   // and over the peer's
    double user_us_per_entry = 0;
    double system_us_per_entry = 0;
    std::optional<double> calls_per_entry;
    double terminal_bytes = 0;
    double peak_rss_kib = 0;
};

std::vector<Row> rows_of(const SizeFigures& size);

// The median wall time of a program's pass, when it ran.
std::optional<double> median_wall(const SizeFigures& size, Pass pass, Program program);
// The median peak RSS of a program's pass, when it ran.
std::optional<double> median_rss_kib(const SizeFigures& size, Pass pass, Program program);

// The memory figures, as rows of their own.
struct MemoryRow {
    std::string figure;
    std::size_t count = 0;  // entries or names
    double peak_rss_kib = 0;
    double bytes_per_name = 0;  // per entry for a whole run, per indexed name for the index
    std::string note;
};

// The largest size measured on the local disk with every processor, if any.
const SizeFigures* largest_local(const Results& results);

std::vector<MemoryRow> memory_rows_of(const Results& results);

double median(std::vector<double> values);

}  // namespace nilfile::bench
