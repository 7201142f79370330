/*
 * Builds the Markdown list of facts that heads a results file. The facts come from system calls,
 * from /proc/cpuinfo and from the text that git, findmnt and stat print when run through a shell.
 * Paths are quoted before they join a command line. A command that gives no output does not stop
 * the run: its fact becomes "unknown" or is left out. The file system's type is asked for in the
 * same way.
 */
#include "machine_facts.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

namespace nilfile::bench {
namespace {

// Inside single quotes the shell leaves all but the quote itself alone, so each quote closes the
// string, adds an escaped one and opens it again: a'b becomes 'a'\''b'.
std::string quoted(const std::filesystem::path& path) {
    std::string text = "'";
    for (char c : path.string()) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// A command's standard output, without its last newline; empty when it cannot run.
std::string output_of(const std::string& command) {
    // The exit status is dropped with the pipe, so callers can tell a failed command only by its
    // empty output.
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>/dev/null").c_str(), "r"),
                                                     &::pclose);
    if (!pipe) return {};
    std::string text;
    std::array<char, 4096> buffer{};
    // fread gives 0 at the end of the output or on an error, and either ends the loop.
    while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe.get()))
        text.append(buffer.data(), got);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string cpu_model() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        // The first such line is enough, though the file may repeat it for each processor.
        if (line.starts_with("model name")) {
            const auto colon = line.find(':');
            if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
        }
    }
    return "unknown";
}

// Four blanks before each line make the block a Markdown code block: "a\nb" becomes "    a\n
// b".
std::string indented(const std::string& block) {
    std::string text = "    ";
    for (char c : block) text += c == '\n' ? std::string("\n    ") : std::string(1, c);
    return text;
}

// The older build's line: its path and, when bench/build_before made it, the commit it was built from.
std::string before_line(const std::filesystem::path& before) {
    // With no older build the whole line vanishes, its newline included, so the list has no gap.
    if (before.empty()) return {};
    std::ifstream commit_file(before.string() + ".commit");
    std::string commit;
    // When the file is missing the read fails and leaves `commit` empty, which drops the "built
    // from" part.
    std::getline(commit_file, commit);
    return "- Before: `" + before.string() + "`" + (commit.empty() ? "" : ", built from commit " + commit) +
           "\n";
}

}  // namespace

std::string file_system_type(const std::filesystem::path& path) {
    const std::string type = output_of("findmnt -n -o FSTYPE -T " + quoted(path));
    return type.empty() ? "unknown file system" : type;
}

std::string machine_facts(const std::filesystem::path& scratch, const std::filesystem::path& source_dir,
                          const std::filesystem::path& before) {
    std::ostringstream out;
    utsname system{};
    ::uname(&system);
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
#ifdef __clang__
    const std::string compiler = std::string("clang++ ") + __clang_version__;
#else
    const std::string compiler = std::string("g++ ") + __VERSION__;
#endif
    // Counted in KiB first, then brought down to whole GiB: 4194304 pages of 4096 bytes are
    // 16777216 KiB, so 16 GiB. The divisions round down.
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGE_SIZE);

    const std::string git = "git -C " + quoted(source_dir);
    std::string commit = output_of(git + " rev-parse HEAD");
    if (commit.empty()) commit = "unknown";
    const std::string subject = output_of(git + " log -1 --format=%s");
    // The porcelain status prints nothing when no tracked file has changed, so output of any kind
    // means changes. Untracked files do not count.
    const bool changed = !output_of(git + " status --porcelain --untracked-files=no").empty();

    out << "- Date: " << date << "\n"
        << "- Commit: `" << commit << "`" << (subject.empty() ? "" : " (" + subject + ")")
        << (changed ? ", with uncommitted changes" : "") << "\n"
        << before_line(before) << "- Cores: " << ::sysconf(_SC_NPROCESSORS_ONLN) << " online (" << cpu_model()
        << ")\n"
        << "- Memory: " << (pages * (page_size / 1024) / 1024 / 1024) << " GiB\n"
        << "- Kernel: " << system.sysname << " " << system.release << " " << system.version << " "
        << system.machine << "\n"
        << "- Compiler: " << compiler << ", Release build\n"
        << "- Case directories: in `" << scratch.string() << "`, removed after the run:\n\n"
        << indented("$ findmnt -T " + scratch.string() + "\n" + output_of("findmnt -T " + quoted(scratch)))
        << "\n"
        << indented("$ stat -f " + scratch.string() + "\n" + output_of("stat -f " + quoted(scratch))) << "\n";
    return out.str();
}

}  // namespace nilfile::bench
