#pragma once
// One pass of one measured program over a case directory: the command that
// runs it, its figures, and the check that it did the job (the final screen
// for NILFILE, the counts the floor and the peer report, and for all three
// the files on disk).

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "launcher.hpp"
#include "listing.hpp"

namespace nilfile::bench {

// `before` is an older build of NILFILE, run beside the current one when given.
enum class Program { nilfile, before, floor, peer };
enum class Pass { create, skip };
inline constexpr std::array<Program, 4> all_programs = {Program::nilfile, Program::before, Program::floor,
                                                        Program::peer};
inline constexpr std::array<Pass, 2> all_passes = {Pass::create, Pass::skip};

std::string_view name_of(Program program);  // as the tables show it: "nilfile before"
std::string_view key_of(Program program);   // one word, for file names and CSV: "before"
std::string_view name_of(Pass pass);
// NILFILE itself, now or before: run in the terminal.
bool is_nilfile(Program program);

struct Tools {
    std::filesystem::path nilfile;
    std::filesystem::path before;  // an older build of NILFILE; empty: none
    std::filesystem::path floor;
    std::filesystem::path python;
    std::filesystem::path peer;
    std::filesystem::path strace;
    std::filesystem::path launcher;
    std::filesystem::path share_fs;  // the share's server
    std::filesystem::path sshd;      // for sshfs over loopback
    std::filesystem::path sshfs;
    std::filesystem::path ssh_keygen;
    std::filesystem::path fusermount;
};

// What one size's passes share.
struct SizeCase {
    const Listing& listing;
    const std::unordered_set<std::string>& file_names;  // disk names of the file entries
    std::filesystem::path names_file;                   // the same, one a line, for the floor
    std::chrono::microseconds round_trip{0};            // what each file call may wait, on a share
};

// A case directory as the measured program works in it, and as the benchmark
// checks it afterwards: the same path on a local disk; on the share, the
// mount point's view and the backing directory's.
struct CaseAt {
    std::filesystem::path run;
    std::filesystem::path check;
};

struct PassRun {
    double wall_seconds = 0;
    double user_seconds = 0;
    double system_seconds = 0;
    long peak_rss_kib = 0;
    std::size_t terminal_bytes = 0;
    std::optional<std::uint64_t> system_calls;  // on a counting run
    std::string failure;                        // empty when the pass did its job
};

// A counting run goes under `strace -c -f`: its times are not the program's
// own, only the number of system calls is kept.
PassRun run_pass(Launcher& launcher, Program program, Pass pass, const SizeCase& size,
                 const CaseAt& directory, const Tools& tools, bool counting);

// What NILFILE on the final screen must show after a pass: the last rows are
// the last entry line and the farewell line, and the title is on the bottom row.
std::string check_final_screen(const std::vector<std::string>& rows, const Listing& listing, Pass pass);

}  // namespace nilfile::bench
