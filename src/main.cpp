// NILFILE: makes sure that every file named in a directory listing exists in
// the current directory, creating an empty placeholder for each missing one.

#include <unistd.h>

#include "app/run.hpp"
#include "host/dos_fs/dos_file_system.hpp"
#include "host/system/unix_system_host.hpp"
#include "host/terminal/terminal_host.hpp"

int main() {
    auto terminal = nilfile::host::TerminalHost::open(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
    if (!terminal) return 0;  // the refusal has been written to standard error
    nilfile::host::UnixSystemHost system;
    nilfile::host::DosFileSystem files;
    const nilfile::RunHosts hosts{*terminal, *terminal, files};
    return nilfile::run_program(hosts, system, terminal->width());
}
