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

double median_kib(const std::vector<long>& values) {
    return median(std::vector<double>(values.begin(), values.end()));
}

std::string mib(double kib) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", kib / 1024);
    return text;
}

}  // namespace

Samples& SizeFigures::of(Pass pass, Program program) {
    return samples[static_cast<std::size_t>(pass)][static_cast<std::size_t>(program)];
}

const Samples& SizeFigures::of(Pass pass, Program program) const {
    return samples[static_cast<std::size_t>(pass)][static_cast<std::size_t>(program)];
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::vector<Row> rows_of(const SizeFigures& size) {
    std::vector<Row> rows;
    const auto entries = static_cast<double>(size.entries);
    for (Pass pass : all_passes) {
        const double nilfile_wall = median_of(size.of(pass, Program::nilfile).runs, wall_of);
        for (Program program : all_programs) {
            const Samples& s = size.of(pass, program);
            if (s.runs.empty()) continue;
            Row row;
            row.file_system = size.file_system;
            row.entries = size.entries;
            row.files = size.files;
            row.pass = pass;
            row.program = program;
            row.runs = s.runs.size();
            const std::vector<double> walls = values_of(s.runs, wall_of);
            row.wall_seconds = median(walls);
            row.wall_min_seconds = *std::min_element(walls.begin(), walls.end());
            row.wall_max_seconds = *std::max_element(walls.begin(), walls.end());
            row.per_entry_us = row.wall_seconds / entries * 1e6;
            row.nilfile_ratio = row.wall_seconds > 0 ? nilfile_wall / row.wall_seconds : 0;
            row.user_us_per_entry =
                median_of(s.runs, [](const PassRun& r) { return r.user_seconds; }) / entries * 1e6;
            row.system_us_per_entry =
                median_of(s.runs, [](const PassRun& r) { return r.system_seconds; }) / entries * 1e6;
            if (s.system_calls) row.calls_per_entry = static_cast<double>(*s.system_calls) / entries;
            row.terminal_bytes =
                median_of(s.runs, [](const PassRun& r) { return static_cast<double>(r.terminal_bytes); });
            row.peak_rss_kib =
                median_of(s.runs, [](const PassRun& r) { return static_cast<double>(r.peak_rss_kib); });
            rows.push_back(row);
        }
    }
    return rows;
}

std::vector<MemoryRow> memory_rows_of(const Results& results) {
    std::vector<MemoryRow> rows;
    // The largest listing on the local disk: every name in capitals, as NILFILE creates them.
    const SizeFigures* largest = nullptr;
    for (const SizeFigures& size : results.sizes)
        if (size.file_system.empty() && (largest == nullptr || size.entries > largest->entries))
            largest = &size;
    if (largest != nullptr) {
        for (Pass pass : all_passes) {
            const Samples& s = largest->of(pass, Program::nilfile);
            if (s.runs.empty()) continue;
            MemoryRow row;
            row.figure = "peak RSS of nilfile, " + std::string(name_of(pass)) + " pass, names in capitals";
            row.count = largest->entries;
            row.peak_rss_kib =
                median_of(s.runs, [](const PassRun& r) { return static_cast<double>(r.peak_rss_kib); });
            row.bytes_per_name = row.peak_rss_kib * 1024 / static_cast<double>(largest->entries);
            row.note = "whole process, per entry line";
            rows.push_back(row);
        }
    }
    if (results.index && results.index->names > 0) {
        const IndexFigures& index = *results.index;
        MemoryRow row;
        row.figure = "directory index per name, names in small letters";
        row.count = index.names;
        row.peak_rss_kib = median_kib(index.filled_rss_kib);
        const double empty = median_kib(index.empty_rss_kib);
        row.bytes_per_name = (row.peak_rss_kib - empty) * 1024 / static_cast<double>(index.names);
        row.note = "tiny listing: " + mib(row.peak_rss_kib) + " in the filled directory, " + mib(empty) +
                   " in an empty one";
        rows.push_back(row);
    }
    return rows;
}

}  // namespace nilfile::bench
