#pragma once
// The file host on Unix: the host file system seen as drive C: of a DOS
// machine. The root of C: is the host's root and its current directory is the
// process's working directory; names match directory entries without regard
// to case, the blank rule of FAT names applies to every component, and host
// failures come back as DOS error codes or as device errors. Memory that runs
// out during a call is the operating system's "insufficient memory" for that
// call, with nothing created.
//
// Per placeholder the work is the kernel's: an existing file costs its open,
// the read of its first block and the close; a missing one a look at the
// change notification queue, the exclusive create and the close. See
// working_directory.hpp for how.
//
// A placeholder's probe learns what it opened from the read itself, with no
// stat: the first block is read by position. A regular file delivers it. A
// stream (a FIFO, a socket, a terminal, most devices) refuses a positional
// read before anything is taken from it: it exists, and it is not read. A
// directory refuses it too: access denied. Devices that do allow it (block
// devices, /dev/null and the like) read like files, which takes nothing
// from anyone.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/file_host.hpp"
#include "host/dos_fs/dos_fs_options.hpp"
#include "host/dos_fs/errno_map.hpp"
#include "host/dos_fs/posix_calls.hpp"
#include "host/dos_fs/working_directory.hpp"

namespace nilfile::host {

class DosFileSystem final : public FileHost {
public:
    // Relative names start from the process's working directory.
    DosFileSystem();
    // Relative names start from `working_directory` (a host path) instead.
    explicit DosFileSystem(std::string working_directory, const DosFsOptions& options = {});
    ~DosFileSystem() override;
    DosFileSystem(const DosFileSystem&) = delete;
    DosFileSystem& operator=(const DosFileSystem&) = delete;

    OpenResult open_existing(std::string_view name, NameUse use) override;
    OpenResult create(std::string_view name) override;
    ReadResult read(FileHandle handle, std::span<std::uint8_t> buffer) override;
    void wait_readable(FileHandle handle, std::chrono::milliseconds timeout) override;
    HostStatus close(FileHandle handle) override;

    // How many times the working directory has been listed so far.
    std::uint64_t directory_listings() const { return working_.listings(); }
    // Whether its changes are learnt by notification just now.
    bool notified() const { return working_.notified(); }
    // The bytes its index holds.
    std::size_t index_bytes() const { return working_.index_bytes(); }

private:
    struct OpenFile {
        int fd = -1;
        FileKind kind = FileKind::regular;
        // A placeholder's probe of anything but a regular file: it exists, and
        // reading it would take bytes from a FIFO's reader or keys from a
        // terminal, so nothing is read.
        bool not_read = false;
        // The last component of the name it was opened by, as far as a
        // device error names it.
        std::array<char, 8> device_name{};
        std::uint8_t device_name_length = 0;
    };
    // A name in capitals in the working directory, through its index.
    OpenResult open_entry(const HostName& entry, NameUse use);
    // A socket or device under a placeholder's name that would not open for
    // reading: found all the same, with nothing to read.
    std::optional<OpenResult> existing_without_reading(int base, const char* host_path,
                                                       std::string_view dos_last);
    // Such an entry, named by an O_PATH descriptor, as an open file with nothing to read.
    OpenResult unread(int named, std::string_view dos_last);
    // The record of a descriptor, its kind learnt, named for device errors by `dos_last`.
    static OpenFile open_file_of(int fd, bool not_read, std::string_view dos_last);
    OpenResult open_any_path(const ParsedName& parsed, NameUse use);
    OpenResult opened(int fd, NameUse use, std::string_view dos_last);
    OpenResult open_failure(int error, bool directory_missing, int base, const char* host_path,
                            std::string_view dos_last);
    OpenFile* find(FileHandle handle);
    HostStatus device_failure(const HostFailure& mapped, FileKind kind, std::string_view device_name);
    // The status of a failed read or close of an open file.
    HostStatus failure_of(int error, FileOp op, const OpenFile& file);

    WorkingDirectory working_;
    std::vector<OpenFile> open_;  // a handful at a time
};

}  // namespace nilfile::host
