/*
 * Turns the raw runs of each size into the figures a report shows. Runs are held per pass and
 * program; each combination that has runs becomes one row of medians, set against the floor's and
 * the peer's median wall time for the same size and pass. The memory rows draw on the same medians
 * for the largest local listing, and on a separate pair of measurements for the directory index. A
 * figure that could not be measured stays an empty optional instead of becoming zero.
 */
#include "figures.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace nilfile::bench {
namespace {

std::vector<double> values_of(const std::vector<PassRun>& runs,
                              const std::function<double(const PassRun&)>& figure) {
    std::vector<double> values;
    values.reserve(runs.size());
    for (const PassRun& r : runs) values.push_back(figure(r));
    return values;
}

double median_of(const std::vector<PassRun>& runs, const std::function<double(const PassRun&)>& figure) {
    return median(values_of(runs, figure));
}

double wall_of(const PassRun& run) { return run.wall_seconds; }
double rss_of(const PassRun& run) { return static_cast<double>(run.peak_rss_kib); }

double median_kib(const std::vector<long>& values) {
    return median(std::vector<double>(values.begin(), values.end()));
}

std::string mib(double kib) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", kib / 1024);
    return text;
}

// Empty when the other program has no figure or a time of zero, so no row carries a division by
// zero. A wall time of 2 s against 4 s gives 0.5.
std::optional<double> ratio(double wall, const std::optional<double>& other) {
    if (!other || *other <= 0) return std::nullopt;
    return wall / *other;
}

// Needs at least one run for this pass and program, because the minimum and maximum are read
// straight through their iterators; rows_of() skips the combinations without runs.
Row row_of(const SizeFigures& size, Pass pass, Program program) {
    const Samples& s = size.of(pass, program);
    const auto entries = static_cast<double>(size.entries);
    Row row;
    row.kind = size.kind;
    row.place = size.place;
    row.entries = size.entries;
    row.files = size.files;
    row.pass = pass;
    row.program = program;
    row.runs = s.runs.size();
    const std::vector<double> walls = values_of(s.runs, wall_of);
    row.wall_seconds = median(walls);
    row.wall_min_seconds = *std::min_element(walls.begin(), walls.end());
    row.wall_max_seconds = *std::max_element(walls.begin(), walls.end());
    // Half a second over 100,000 entries is 5 microseconds each.
    row.per_entry_us = row.wall_seconds / entries * 1e6;
    row.floor_ratio = ratio(row.wall_seconds, median_wall(size, pass, Program::floor));
    row.peer_ratio = ratio(row.wall_seconds, median_wall(size, pass, Program::peer));
    row.user_us_per_entry =
        median_of(s.runs, [](const PassRun& r) { return r.user_seconds; }) / entries * 1e6;
    row.system_us_per_entry =
        median_of(s.runs, [](const PassRun& r) { return r.system_seconds; }) / entries * 1e6;
    // The count belongs to one separate run, so there is no median to take; without that run the
    // column stays empty.
    if (s.system_calls) row.calls_per_entry = static_cast<double>(*s.system_calls) / entries;
    row.terminal_bytes =
        median_of(s.runs, [](const PassRun& r) { return static_cast<double>(r.terminal_bytes); });
    row.peak_rss_kib = median_of(s.runs, rss_of);
    return row;
}

MemoryRow whole_run_memory(const SizeFigures& size, Pass pass, Program program, double rss_kib) {
    MemoryRow row;
    row.figure = "peak RSS of " + std::string(name_of(program)) + ", " + std::string(name_of(pass)) +
                 " pass, names in capitals";
    row.count = size.entries;
    row.peak_rss_kib = rss_kib;
    // The whole process is spread over the entries, its fixed cost included, so small listings
    // look dearer: 10,240 KiB over 100,000 entries is about 105 bytes each.
    row.bytes_per_name = rss_kib * 1024 / static_cast<double>(size.entries);
    row.note = "whole process, per entry line";
    return row;
}

}  // namespace

std::string_view key_of(CaseKind kind) {
    switch (kind) {
        case CaseKind::local: return "local";
        case CaseKind::tmpfs: return "tmpfs";
        case CaseKind::two_cores: return "two-cores";
        case CaseKind::share: return "share";
        case CaseKind::sshfs: return "sshfs";
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets a
    // compiler warn when a new kind lacks its word.
    return "?";
}

// The enumerators' values are the array indexes, so they have to count up from zero and stay below
// the sizes of all_passes and all_programs.
Samples& SizeFigures::of(Pass pass, Program program) {
    return samples[static_cast<std::size_t>(pass)][static_cast<std::size_t>(program)];
}

const Samples& SizeFigures::of(Pass pass, Program program) const {
    return samples[static_cast<std::size_t>(pass)][static_cast<std::size_t>(program)];
}

// Takes its own copy because it sorts. No values give 0, so callers that must tell "not run" from
// zero check for runs first.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // An even count averages the middle pair: 1, 2, 3 and 10 give 2.5, so one slow run barely
    // moves the figure.
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::optional<double> median_wall(const SizeFigures& size, Pass pass, Program program) {
    const Samples& s = size.of(pass, program);
    if (s.runs.empty()) return std::nullopt;
    return median_of(s.runs, wall_of);
}

std::optional<double> median_rss_kib(const SizeFigures& size, Pass pass, Program program) {
    const Samples& s = size.of(pass, program);
    if (s.runs.empty()) return std::nullopt;
    return median_of(s.runs, rss_of);
}

std::vector<Row> rows_of(const SizeFigures& size) {
    std::vector<Row> rows;
    for (Pass pass : all_passes)
        for (Program program : all_programs)
            if (!size.of(pass, program).runs.empty()) rows.push_back(row_of(size, pass, program));
    return rows;
}

// The pointer leads into results.sizes and holds only while that vector is left alone. Of equal
// sizes the first one wins.
const SizeFigures* largest_local(const Results& results) {
    const SizeFigures* largest = nullptr;
    for (const SizeFigures& size : results.sizes)
        if (size.kind == CaseKind::local && (largest == nullptr || size.entries > largest->entries))
            largest = &size;
    return largest;
}

std::vector<MemoryRow> memory_rows_of(const Results& results) {
    std::vector<MemoryRow> rows;
    // The largest listing on the local disk: every name in capitals, as NILFILE creates them.
    if (const SizeFigures* largest = largest_local(results)) {
        for (Program program : {Program::nilfile, Program::before})
            for (Pass pass : all_passes)
                if (const auto rss = median_rss_kib(*largest, pass, program))
                    rows.push_back(whole_run_memory(*largest, pass, program, *rss));
    }
    // An index measured over no names is left out, as its cost per name would divide by zero.
    if (results.index && results.index->names > 0) {
        const IndexFigures& index = *results.index;
        MemoryRow row;
        row.figure = "directory index per name, names in small letters";
        row.count = index.names;
        row.peak_rss_kib = median_kib(index.filled_rss_kib);
        const double empty = median_kib(index.empty_rss_kib);
        // Subtracting the run in the empty directory removes what the process costs anyway. With
        // 5,120 KiB filled, 4,096 KiB empty and 10,000 names, the remaining 1,024 KiB come to
        // about 105 bytes a name.
        row.bytes_per_name = (row.peak_rss_kib - empty) * 1024 / static_cast<double>(index.names);
        row.note = "tiny listing: " + mib(row.peak_rss_kib) + " in the filled directory, " + mib(empty) +
                   " in an empty one";
        rows.push_back(row);
    }
    return rows;
}

}  // namespace nilfile::bench
