#pragma once
// The file host on Unix: the host file system seen as drive C: of a DOS
// machine. The root of C: is the host's root and its current directory is the
// process's working directory; names match directory entries without regard
// to case, the blank rule of FAT names applies to every component, and host
// failures come back as DOS error codes or as device errors.

#include <string>
#include <unordered_map>

#include "files/file_host.hpp"
#include "host/dos_fs/directory_cache.hpp"
#include "host/dos_fs/errno_map.hpp"
#include "host/dos_fs/path_resolver.hpp"

namespace nilfile::host {

class DosFileSystem final : public FileHost {
public:
    // Relative names start from the process's working directory.
    DosFileSystem();
    // Relative names start from `working_directory` (a host path) instead.
    explicit DosFileSystem(std::string working_directory);
    ~DosFileSystem() override;
    DosFileSystem(const DosFileSystem&) = delete;
    DosFileSystem& operator=(const DosFileSystem&) = delete;

    OpenResult open_existing(const std::string& name, NameUse use) override;
    OpenResult create(const std::string& name) override;
    ReadResult read(FileHandle handle, std::span<std::uint8_t> buffer) override;
    void wait_readable(FileHandle handle, std::chrono::milliseconds timeout) override;
    HostStatus close(FileHandle handle) override;

    // How many directory listings the indexes have cost so far.
    std::uint64_t directory_listings() const { return cache_.listings(); }

private:
    struct OpenFile {
        FileKind kind = FileKind::regular;
        // A placeholder's probe of anything but a regular file: it exists, and
        // reading it would take bytes from a FIFO's reader or keys from a
        // terminal, so nothing is read.
        bool not_read = false;
        std::string dos_last;  // last component of the name it was opened by
    };
    HostStatus failure(int error, FileOp op, const ResolvedPath& where);
    HostStatus device_failure(std::uint8_t code, bool character_device, const std::string& dos_last);

    std::string working_directory_;
    DirectoryCache cache_;
    std::unordered_map<FileHandle, OpenFile> open_;
};

}  // namespace nilfile::host
