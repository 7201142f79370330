#pragma once
// What a results file says about where and what was measured: cores, CPU,
// memory, kernel, the file system of the case directories, the date, the
// commit and the compiler.

#include <filesystem>
#include <string>

namespace nilfile::bench {

// Markdown lines, one fact a line.
std::string machine_facts(const std::filesystem::path& scratch, const std::filesystem::path& source_dir,
                          const std::filesystem::path& before);

// The type of the file system that holds `path`, as findmnt names it ("ext4").
std::string file_system_type(const std::filesystem::path& path);

}  // namespace nilfile::bench
