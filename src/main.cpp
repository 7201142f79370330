// NILFILE: makes sure that every file named in a directory listing exists in
// the current directory, creating an empty placeholder for each missing one.

#include <unistd.h>

#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

#include "app/run.hpp"
#include "app/texts.hpp"
#include "host/command_line.hpp"
#include "host/dos_fs/dos_file_system.hpp"
#include "host/system/unix_system_host.hpp"
#include "host/terminal/terminal_host.hpp"

int main(int argc, char* argv[]) {
    // The command line is answered before the terminal is touched: --help,
    // --version and a refusal leave it exactly as they found it.
    std::span<char*> words(argv, static_cast<std::size_t>(argc));
    if (!words.empty()) words = words.subspan(1);  // the program's own name
    const std::vector<std::string_view> arguments(words.begin(), words.end());
    const nilfile::host::CommandLine command = nilfile::host::read_command_line(arguments);
    if (command.request != nilfile::host::Request::run)
        return nilfile::host::answer_request(command, stdout, stderr);

    try {
        auto terminal = nilfile::host::TerminalHost::open(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
        if (!terminal) return 0;  // the refusal has been written to standard error
        nilfile::host::UnixSystemHost system;
        nilfile::host::DosFileSystem files;
        const nilfile::RunHosts hosts{*terminal, *terminal, files};
        nilfile::run_program(hosts, system, terminal->width());
        return 0;
    } catch (const std::bad_alloc&) {
        // Too little memory to set up the terminal or the file view: the
        // terminal is as it was (or has been handed back), and the refusal
        // goes to its top left as the run's own would.
        constexpr std::string_view home = "\x1b[1;1H";
        for (const std::string_view piece : {home, nilfile::text::too_big}) {
            [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, piece.data(), piece.size());
        }
        return 0;
    }
}
