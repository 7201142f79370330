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

HostStatus DosFileSystem::device_failure(std::uint8_t code, bool character_device,
                                         const std::string& dos_last) {
    return HostStatus::device(device_event(code, character_device, dos_last));
}

HostStatus DosFileSystem::failure(int error, FileOp op, const ResolvedPath& where) {
    // ENOENT for a name in a directory that was listed during this very call
    // is a missing file; otherwise look whether the directory is there.
    const bool directory_missing = error == ENOENT && !where.parent_listed &&
                                   kind_of_path(where.parent) != FileKind::directory;
    const HostFailure mapped = map_errno(error, op, directory_missing);
    if (!mapped.device_error) return HostStatus::error(mapped.code);
    const bool character_device = kind_of_path(where.host_path) == FileKind::character_device;
    return device_failure(mapped.code, character_device, where.dos_last);
}

OpenResult DosFileSystem::open_existing(const std::string& name, NameUse use) {
    const ParsedName parsed =
        use == NameUse::placeholder ? parse_placeholder(name) : parse_any_path(name);
    if (parsed.error != 0) return {HostStatus::error(parsed.error)};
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
            return {failure(error, FileOp::open_for_input, where)};
        }
        const FileKind kind = kind_of_descriptor(fd);
        if (kind == FileKind::directory) {
            close_descriptor(fd);
            return {HostStatus::error(dos::access_denied)};
        }
        const bool regular = kind == FileKind::regular;
        open_[fd] = OpenFile{kind, use == NameUse::placeholder && !regular, where.dos_last};
        return {HostStatus::ok(), fd, !regular};
    }
}

OpenResult DosFileSystem::create(const std::string& name) {
    const ParsedName parsed = parse_placeholder(name);
    if (parsed.error != 0) return {HostStatus::error(parsed.error)};
    const std::string& wanted = parsed.path.components.front();
    // The name exists in the DOS view when any entry matches it ignoring
    // case; then nothing is created beside it.
    if (auto existing = cache_.match(working_directory_, wanted)) {
        if (entry_exists(join_path(working_directory_, *existing)))
            return {HostStatus::error(dos::access_denied)};
        cache_.forget(working_directory_);
        if (cache_.match(working_directory_, wanted)) return {HostStatus::error(dos::access_denied)};
    }
    ResolvedPath where;
    where.parent = working_directory_;
    where.last_name = wanted;
    where.dos_last = wanted;
    where.host_path = join_path(working_directory_, wanted);
    const int fd = create_exclusive(where.host_path);
    if (fd < 0) return {failure(errno, FileOp::create, where)};
    cache_.note_created(working_directory_, wanted);
    open_[fd] = OpenFile{FileKind::regular, false, wanted};
    return {HostStatus::ok(), fd, false};
}

ReadResult DosFileSystem::read(FileHandle handle, std::span<std::uint8_t> buffer) {
    const auto it = open_.find(handle);
    if (it == open_.end()) return {HostStatus::error(dos::invalid_handle)};
    const OpenFile& file = it->second;
    if (file.not_read) return {};
    ReadResult result;
    int error = 0;
    if (file.kind == FileKind::regular) {
        if (read_fully(handle, buffer.data(), buffer.size(), result.delivered) != 0) error = errno;
    } else {
        const ReadOnce once = read_nonblocking(handle, buffer.data(), buffer.size());
        result.delivered = once.delivered;
        result.would_block = once.would_block;
        error = once.error;
    }
    if (error != 0) {
        const HostFailure mapped = map_errno(error, FileOp::read, false);
        result.status = mapped.device_error
                            ? device_failure(mapped.code, file.kind == FileKind::character_device, file.dos_last)
                            : HostStatus::error(mapped.code);
    }
    return result;
}

void DosFileSystem::wait_readable(FileHandle handle, std::chrono::milliseconds timeout) {
    wait_until_readable(handle, static_cast<int>(timeout.count()));
}

HostStatus DosFileSystem::close(FileHandle handle) {
    const auto it = open_.find(handle);
    if (it == open_.end()) return HostStatus::error(dos::invalid_handle);
    const OpenFile file = std::move(it->second);
    open_.erase(it);
    if (close_descriptor(handle) == 0) return HostStatus::ok();
    const HostFailure mapped = map_errno(errno, FileOp::close, false);
    if (!mapped.device_error) return HostStatus::error(mapped.code);
    return device_failure(mapped.code, file.kind == FileKind::character_device, file.dos_last);
}

}  // namespace nilfile::host
