#pragma once
// The number of system calls `strace -c` counted, read from the table it writes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace nilfile::bench {

// The calls column of the "total" row.
std::optional<std::uint64_t> total_system_calls(std::string_view strace_table);
std::optional<std::uint64_t> system_calls_counted(const std::filesystem::path& strace_output);

}  // namespace nilfile::bench
