#pragma once
// The file host on Unix: the host file system seen as drive C: of a DOS
// machine. The root of C: is the host's root and its current directory is the
// process's working directory; names match directory entries without regard
// to case, the blank rule of FAT names applies to every component, and host
// failures come back as DOS error codes or as device errors for the hook.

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

    void set_device_error_hook(DeviceErrorHook* hook) override;
    OsStatus open_existing(const std::string& name, NameUse use, FileHandle& handle) override;
    OsStatus create(const std::string& name, NameUse use, FileHandle& handle) override;
    OsStatus read(FileHandle handle, std::uint8_t* buffer, std::size_t size,
                  std::size_t& delivered) override;
    OsStatus close(FileHandle handle) override;

    // How many directory listings the indexes have cost so far.
    std::uint64_t directory_listings() const { return cache_.listings(); }

private:
    struct OpenFile {
        bool character_device = false;
        std::string dos_last;  // last component of the name it was opened by
    };
    OsStatus create_placeholder(const DosPath& path, FileHandle& handle);
    OsStatus create_any(const DosPath& path, FileHandle& handle);
    OsStatus failure(int error, FileOp op, const ResolvedPath& where);
    OsStatus device_failure(std::uint8_t code, bool character_device, const std::string& dos_last);
    void remember(int fd, bool character_device, const std::string& dos_last);

    DeviceErrorHook* hook_ = nullptr;
    std::string working_directory_;
    DirectoryCache cache_;
    std::unordered_map<FileHandle, OpenFile> open_;
};

}  // namespace nilfile::host
