#include "report.hpp"

#include <cstdio>
#include <sstream>

namespace nilfile::bench {
namespace {

std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string optional_figure(const std::optional<double>& value, const char* format) {
    return value ? formatted(format, *value) : std::string();
}

void table_of(std::ostringstream& out, const std::vector<Row>& rows, Pass pass) {
    bool header = false;
    for (const Row& r : rows) {
        if (r.pass != pass) continue;
        if (!header) {
            out << "### " << grouped(r.entries) << " entry lines"
                << (r.file_system.empty() ? "" : " on " + r.file_system) << ", " << name_of(pass)
                << " pass\n\n"
                << grouped(r.files) << " files and " << grouped(r.entries - r.files)
                << " directory lines; medians of " << r.runs << (r.runs == 1 ? " run" : " runs")
                << "; per entry means per entry line.\n\n"
                << "| program | wall | min – max | per entry | nilfile ÷ this | user CPU / entry "
                   "| system CPU / entry | system calls / entry | terminal bytes | peak RSS |\n"
                << "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n";
            header = true;
        }
        out << "| " << name_of(r.program) << " | " << formatted("%.3f s", r.wall_seconds) << " | "
            << formatted("%.3f", r.wall_min_seconds) << " – " << formatted("%.3f", r.wall_max_seconds)
            << " | " << formatted("%.2f µs", r.per_entry_us) << " | " << formatted("%.2f", r.nilfile_ratio)
            << " | " << formatted("%.2f µs", r.user_us_per_entry) << " | "
            << formatted("%.2f µs", r.system_us_per_entry) << " | "
            << optional_figure(r.calls_per_entry, "%.2f") << " | "
            << (r.program == Program::nilfile ? grouped(static_cast<std::size_t>(r.terminal_bytes)) : "–")
            << " | " << formatted("%.1f MiB", r.peak_rss_kib / 1024) << " |\n";
    }
    if (header) out << "\n";
}

}  // namespace

std::string grouped(std::size_t count) {
    const std::string digits = std::to_string(count);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ' ';
        text += digits[i];
    }
    return text;
}

std::string markdown_tables(const Results& results) {
    std::ostringstream out;
    for (const SizeFigures& size : results.sizes) {
        const std::vector<Row> rows = rows_of(size);
        for (Pass pass : all_passes) table_of(out, rows, pass);
    }
    const std::vector<MemoryRow> memory = memory_rows_of(results);
    if (!memory.empty()) {
        out << "### Memory\n\n| figure | entries or names | peak RSS | bytes per name | how "
               "|\n|---|--:|--:|--:|---|\n";
        for (const MemoryRow& m : memory)
            out << "| " << m.figure << " | " << grouped(m.count) << " | "
                << formatted("%.1f MiB", m.peak_rss_kib / 1024) << " | "
                << formatted("%.1f", m.bytes_per_name) << " | " << m.note << " |\n";
        out << "\n";
    }
    return out.str();
}

std::string csv_rows(const Results& results) {
    std::ostringstream out;
    out << "kind,entries,files,pass,program,runs,wall_s,wall_min_s,wall_max_s,per_entry_us,nilfile_ratio,"
           "user_us_per_entry,system_us_per_entry,calls_per_entry,terminal_bytes,peak_rss_kib,bytes_per_"
           "name,file_system\n";
    for (const SizeFigures& size : results.sizes) {
        for (const Row& r : rows_of(size)) {
            out << "time," << r.entries << ',' << r.files << ',' << name_of(r.pass) << ','
                << name_of(r.program) << ',' << r.runs << ',' << formatted("%.6f", r.wall_seconds) << ','
                << formatted("%.6f", r.wall_min_seconds) << ',' << formatted("%.6f", r.wall_max_seconds)
                << ',' << formatted("%.4f", r.per_entry_us) << ',' << formatted("%.4f", r.nilfile_ratio)
                << ',' << formatted("%.4f", r.user_us_per_entry) << ','
                << formatted("%.4f", r.system_us_per_entry) << ','
                << optional_figure(r.calls_per_entry, "%.4f") << ',' << formatted("%.0f", r.terminal_bytes)
                << ',' << formatted("%.0f", r.peak_rss_kib) << ",,"
                << (r.file_system.empty() ? "local" : "share") << '\n';
        }
    }
    for (const MemoryRow& m : memory_rows_of(results)) {
        // The figure's words, without commas, stand in the pass column.
        std::string figure = m.figure;
        for (char& c : figure)
            if (c == ',') c = ';';
        out << "memory," << m.count << ",," << figure << ",nilfile,,,,,,,,,,,"
            << formatted("%.0f", m.peak_rss_kib) << ',' << formatted("%.2f", m.bytes_per_name) << ",local\n";
    }
    return out.str();
}

}  // namespace nilfile::bench
