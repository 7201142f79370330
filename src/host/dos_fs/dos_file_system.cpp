#include "host/dos_fs/dos_file_system.hpp"

#include <cerrno>

#include "host/dos_fs/posix_calls.hpp"

namespace nilfile::host {

DosFileSystem::DosFileSystem() : DosFileSystem(".") {}

DosFileSystem::DosFileSystem(std::string working_directory)
    : working_directory_(working_directory.empty() ? std::string(".") : std::move(working_directory)) {}

DosFileSystem::~DosFileSystem() {
    for (const auto& [fd, file] : open_) close_descriptor(fd);
}

void DosFileSystem::set_device_error_hook(DeviceErrorHook* hook) { hook_ = hook; }

void DosFileSystem::remember(int fd, bool character_device, const std::string& dos_last) {
    open_[fd] = OpenFile{character_device, dos_last};
}

OsStatus DosFileSystem::device_failure(std::uint8_t code, bool character_device,
                                       const std::string& dos_last) {
    // The hook only records; the caller turns the record into the call's
    // error, so the result itself is the plain general failure either way.
    if (hook_ != nullptr) hook_->device_error(device_event(code, character_device, dos_last));
    return OsStatus::error(dos::general_failure);
}

OsStatus DosFileSystem::failure(int error, FileOp op, const ResolvedPath& where) {
    // ENOENT for a name in a directory that was listed during this very call
    // is a missing file; otherwise look whether the directory is there.
    const bool directory_missing = error == ENOENT && !where.parent_listed &&
                                   kind_of_path(where.parent) != FileKind::directory;
    const HostFailure mapped = map_errno(error, op, directory_missing);
    if (!mapped.device_error) return OsStatus::error(mapped.code);
    const bool character_device = kind_of_path(where.host_path) == FileKind::character_device;
    return device_failure(mapped.code, character_device, where.dos_last);
}

OsStatus DosFileSystem::open_existing(const std::string& name, NameUse use, FileHandle& handle) {
    const ParsedName parsed =
        use == NameUse::placeholder ? parse_placeholder(name) : parse_any_path(name);
    if (parsed.error != 0) return OsStatus::error(parsed.error);
    for (int attempt = 0;; ++attempt) {
        const ResolvedPath where = resolve_path(parsed.path, working_directory_, cache_);
        const int fd = open_for_input(where.host_path);
        if (fd < 0) {
            const int error = errno;
            // The index offered an entry that has gone: look once more with a
            // fresh listing, in case the name now matches another entry.
            if (error == ENOENT && attempt == 0 && where.last_matched && !where.names_directory) {
                cache_.forget(where.parent);
                continue;
            }
            return failure(error, FileOp::open_for_input, where);
        }
        const FileKind kind = kind_of_descriptor(fd);
        if (kind == FileKind::directory) {
            close_descriptor(fd);
            return OsStatus::error(dos::access_denied);
        }
        remember(fd, kind == FileKind::character_device, where.dos_last);
        handle = fd;
        return OsStatus::ok();
    }
}

OsStatus DosFileSystem::create(const std::string& name, NameUse use, FileHandle& handle) {
    const ParsedName parsed =
        use == NameUse::placeholder ? parse_placeholder(name) : parse_any_path(name);
    if (parsed.error != 0) return OsStatus::error(parsed.error);
    return use == NameUse::placeholder ? create_placeholder(parsed.path, handle)
                                       : create_any(parsed.path, handle);
}

OsStatus DosFileSystem::create_placeholder(const DosPath& path, FileHandle& handle) {
    const std::string& wanted = path.components.front();
    // The name exists in the DOS view when any entry matches it ignoring
    // case; then nothing is created beside it.
    if (auto existing = cache_.match(working_directory_, wanted)) {
        if (entry_exists(join_path(working_directory_, *existing)))
            return OsStatus::error(dos::access_denied);
        cache_.forget(working_directory_);
        if (cache_.match(working_directory_, wanted)) return OsStatus::error(dos::access_denied);
    }
    ResolvedPath where;
    where.parent = working_directory_;
    where.last_name = wanted;
    where.dos_last = wanted;
    where.host_path = join_path(working_directory_, wanted);
    const int fd = create_exclusive(where.host_path);
    if (fd < 0) return failure(errno, FileOp::create, where);
    cache_.note_created(working_directory_, wanted);
    remember(fd, false, wanted);
    handle = fd;
    return OsStatus::ok();
}

OsStatus DosFileSystem::create_any(const DosPath& path, FileHandle& handle) {
    const ResolvedPath where = resolve_path(path, working_directory_, cache_);
    if (where.names_directory) return OsStatus::error(dos::access_denied);
    const int fd = create_or_truncate(where.host_path);
    if (fd < 0) return failure(errno, FileOp::create, where);
    if (!where.last_matched) cache_.note_created(where.parent, where.last_name);
    remember(fd, kind_of_descriptor(fd) == FileKind::character_device, where.dos_last);
    handle = fd;
    return OsStatus::ok();
}

OsStatus DosFileSystem::read(FileHandle handle, std::uint8_t* buffer, std::size_t size,
                             std::size_t& delivered) {
    delivered = 0;
    const auto it = open_.find(handle);
    if (it == open_.end()) return OsStatus::error(dos::invalid_handle);
    if (read_fully(handle, buffer, size, delivered) == 0) return OsStatus::ok();
    const HostFailure mapped = map_errno(errno, FileOp::read, false);
    if (!mapped.device_error) return OsStatus::error(mapped.code);
    return device_failure(mapped.code, it->second.character_device, it->second.dos_last);
}

OsStatus DosFileSystem::close(FileHandle handle) {
    const auto it = open_.find(handle);
    if (it == open_.end()) return OsStatus::error(dos::invalid_handle);
    const OpenFile file = std::move(it->second);
    open_.erase(it);
    if (close_descriptor(handle) == 0) return OsStatus::ok();
    const HostFailure mapped = map_errno(errno, FileOp::close, false);
    if (!mapped.device_error) return OsStatus::error(mapped.code);
    return device_failure(mapped.code, file.character_device, file.dos_last);
}

}  // namespace nilfile::host
