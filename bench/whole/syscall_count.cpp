/*
 * Splits the table into words line by line and takes the calls figure from the first line ending
 * in "total"; the file version reads the whole output and hands it on.
 */
#include "syscall_count.hpp"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nilfile::bench {

std::optional<std::uint64_t> total_system_calls(std::string_view strace_table) {
    // "100.00    0.123456           1    123456      1234 total": % time,
    // seconds, usecs/call, calls, errors (blank when there were none), name.
    std::istringstream lines{std::string(strace_table)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string w; words >> w;) fields.push_back(w);
        // With errors blank the row has five words, not six, but calls stays at index 3 because
        // the gap comes after it.
        if (fields.size() < 5 || fields.back() != "total") continue;
        try {
            return std::stoull(fields[3]);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> system_calls_counted(const std::filesystem::path& strace_output) {
    std::ifstream in(strace_output);
    std::ostringstream text;
    text << in.rdbuf();
    return total_system_calls(text.str());
}

}  // namespace nilfile::bench
