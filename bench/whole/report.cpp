/*
 * Turns the results into text for two readers: Markdown tables for people and CSV for programs.
 * Both take the same rows from rows_of and memory_rows_of, so they differ only in layout and
 * rounding. A figure that was not measured is left empty or shown as a dash, never as zero. The
 * helpers append to a stream owned by markdown_tables or csv_rows, which fix the order of the
 * sections.
 */
#include "report.hpp"

#include <cstdio>
#include <sstream>

namespace nilfile::bench {
namespace {

// `format` must hold exactly one conversion for a double. Text beyond 63 bytes would be cut, which
// is ample for the figures here.
std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// An empty cell lets a CSV reader tell "not measured" from 0.
std::string optional_figure(const std::optional<double>& value, const char* format) {
    return value ? formatted(format, *value) : std::string();
}

std::string ratio_figure(const std::optional<double>& value) {
    return value ? formatted("%.2f", *value) : std::string("–");
}

// Takes the counts, the place and the number of runs from a single row, so the rows of one table
// must agree in them. Directory lines are what is left of the entries: 1 000 entries with 900
// files give 100.
void table_head(std::ostringstream& out, const Row& r) {
    out << "### " << grouped(r.entries) << " entry lines, " << name_of(r.pass) << " pass: " << r.place
        << "\n\n"
        << grouped(r.files) << " files and " << grouped(r.entries - r.files)
        << " directory lines; medians of " << r.runs << (r.runs == 1 ? " run" : " runs")
        << "; per entry means per entry line.\n\n"
        << "| program | wall | min – max | per entry | ÷ floor | ÷ peer | user CPU / entry "
           "| system CPU / entry | system calls / entry | terminal bytes | peak RSS |\n"
        << "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n";
}

// `rows` holds both passes of one size, and this picks out one of them. The head is written at the
// first matching row, so a pass without rows leaves no empty table behind.
void table_of(std::ostringstream& out, const std::vector<Row>& rows, Pass pass) {
    bool header = false;
    for (const Row& r : rows) {
        if (r.pass != pass) continue;
        if (!header) table_head(out, r);
        header = true;
        out << "| " << name_of(r.program) << " | " << formatted("%.3f s", r.wall_seconds) << " | "
            << formatted("%.3f", r.wall_min_seconds) << " – " << formatted("%.3f", r.wall_max_seconds)
            << " | " << formatted("%.2f µs", r.per_entry_us) << " | " << ratio_figure(r.floor_ratio) << " | "
            << ratio_figure(r.peer_ratio) << " | " << formatted("%.2f µs", r.user_us_per_entry) << " | "
            << formatted("%.2f µs", r.system_us_per_entry) << " | "
            << optional_figure(r.calls_per_entry, "%.2f") << " | "
            << (is_nilfile(r.program) ? grouped(static_cast<std::size_t>(r.terminal_bytes)) : "–") << " | "
            << formatted("%.1f MiB", r.peak_rss_kib / 1024) << " |\n";
    }
    if (header) out << "\n";
}

void memory_table(std::ostringstream& out, const std::vector<MemoryRow>& memory) {
    if (memory.empty()) return;
    out << "### Memory\n\n| figure | entries or names | peak RSS | bytes per name | how "
           "|\n|---|--:|--:|--:|---|\n";
    for (const MemoryRow& m : memory)
        out << "| " << m.figure << " | " << grouped(m.count) << " | "
            << formatted("%.1f MiB", m.peak_rss_kib / 1024) << " | " << formatted("%.1f", m.bytes_per_name)
            << " | " << m.note << " |\n";
    out << "\n";
}

// The fields must stay in the order of the heading line in csv_rows. The two commas before the
// case leave bytes_per_name empty, as only memory rows have that figure.
void csv_row(std::ostringstream& out, const Row& r) {
    out << "time," << r.entries << ',' << r.files << ',' << name_of(r.pass) << ',' << name_of(r.program)
        << ',' << r.runs << ',' << formatted("%.6f", r.wall_seconds) << ','
        << formatted("%.6f", r.wall_min_seconds) << ',' << formatted("%.6f", r.wall_max_seconds) << ','
        << formatted("%.4f", r.per_entry_us) << ',' << optional_figure(r.floor_ratio, "%.4f") << ','
        << optional_figure(r.peer_ratio, "%.4f") << ',' << formatted("%.4f", r.user_us_per_entry) << ','
        << formatted("%.4f", r.system_us_per_entry) << ',' << optional_figure(r.calls_per_entry, "%.4f")
        << ',' << formatted("%.0f", r.terminal_bytes) << ',' << formatted("%.0f", r.peak_rss_kib) << ",,"
        << key_of(r.kind) << '\n';
}

}  // namespace

std::string grouped(std::size_t count) {
    const std::string digits = std::to_string(count);
    std::string text;
    // A space goes before a digit when the digits still to come, itself included, are a multiple
    // of three. For 12345 that is at index 2, with three left: "12 345". In 123456 six are left at
    // index 0, and the i > 0 test keeps a space from leading.
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ' ';
        text += digits[i];
    }
    return text;
}

std::string markdown_tables(const Results& results) {
    std::ostringstream out;
    for (const std::string& line : results.left_out) out << "Not measured: " << line << "\n\n";
    for (const SizeFigures& size : results.sizes) {
        // Worked out once per size and gone through for each pass, create before skip, following
        // all_passes.
        const std::vector<Row> rows = rows_of(size);
        for (Pass pass : all_passes) table_of(out, rows, pass);
    }
    memory_table(out, memory_rows_of(results));
    return out.str();
}

std::string csv_rows(const Results& results) {
    std::ostringstream out;
    // One heading serves both kinds of row; the first column, "time" or "memory", tells them
    // apart.
    out << "kind,entries,files,pass,program,runs,wall_s,wall_min_s,wall_max_s,per_entry_us,floor_ratio,"
           "peer_ratio,user_us_per_entry,system_us_per_entry,calls_per_entry,terminal_bytes,peak_rss_kib,"
           "bytes_per_name,case\n";
    for (const SizeFigures& size : results.sizes)
        for (const Row& r : rows_of(size)) csv_row(out, r);
    for (const MemoryRow& m : memory_rows_of(results)) {
        // The figure's words, without commas, stand in the pass column.
        std::string figure = m.figure;
        // Fields are written without quotes, so a comma inside the figure's words would shift all
        // the columns after it.
        for (char& c : figure)
            if (c == ',') c = ';';
        out << "memory," << m.count << ",," << figure << ",,,,,,,,,,,,," << formatted("%.0f", m.peak_rss_kib)
            << ',' << formatted("%.2f", m.bytes_per_name) << ",local\n";
    }
    return out.str();
}

}  // namespace nilfile::bench
