#include "host/dos_fs/dos_file_system.hpp"

#include <algorithm>
#include <cerrno>
#include <new>

#include "host/dos_fs/path_resolver.hpp"

namespace nilfile::host {

namespace {

OpenResult insufficient_memory() { return {HostStatus::error(dos::insufficient_memory)}; }

bool names_working_directory_entry(const DosPath& path) {
    return !path.absolute && !path.trailing_separator && path.components.size() == 1 &&
           path.components.front() != "." && path.components.front() != "..";
}

}  // namespace

DosFileSystem::DosFileSystem() : DosFileSystem(".") {}

DosFileSystem::DosFileSystem(std::string working_directory, const DosFsOptions& options)
    : working_(working_directory.empty() ? std::string(".") : std::move(working_directory), options) {}

DosFileSystem::~DosFileSystem() {
    for (const OpenFile& file : open_) close_descriptor(file.fd);
}

DosFileSystem::OpenFile* DosFileSystem::find(FileHandle handle) {
    for (OpenFile& file : open_)
        if (file.fd == handle) return &file;
    return nullptr;
}

HostStatus DosFileSystem::device_failure(const HostFailure& mapped, FileKind kind,
                                         std::string_view device_name) {
    return HostStatus::device(device_event(mapped.code, kind == FileKind::character_device, device_name));
}

HostStatus DosFileSystem::failure_of(int error, FileOp op, const OpenFile& file) {
    const HostFailure mapped = map_errno(error, op, false);
    if (!mapped.device_error) return HostStatus::error(mapped.code);
    return device_failure(mapped, file.kind, {file.device_name.data(), file.device_name_length});
}

OpenResult DosFileSystem::open_failure(int error, bool directory_missing, int base, const char* host_path,
                                       std::string_view dos_last) {
    const HostFailure mapped = map_errno(error, FileOp::open_for_input, directory_missing);
    if (!mapped.device_error) return {HostStatus::error(mapped.code)};
    return {device_failure(mapped, kind_of_name(base, host_path), dos_last)};
}

DosFileSystem::OpenFile DosFileSystem::open_file_of(int fd, bool not_read, std::string_view dos_last) {
    OpenFile file{fd, kind_of_descriptor(fd), not_read, {}, 0};
    file.device_name_length = static_cast<std::uint8_t>(std::min(dos_last.size(), file.device_name.size()));
    std::copy_n(dos_last.begin(), file.device_name_length, file.device_name.begin());
    return file;
}

OpenResult DosFileSystem::opened(int fd, NameUse use, std::string_view dos_last) {
    OpenFile file = open_file_of(fd, false, dos_last);
    if (file.kind == FileKind::directory) {
        close_descriptor(fd);
        return {HostStatus::error(dos::access_denied)};
    }
    // A placeholder's probe reads a regular file only: a FIFO, socket or
    // device exists, and reading it would take bytes from a FIFO's real
    // reader or keys from a terminal. So the probe never waits either.
    file.not_read = use == NameUse::placeholder && file.kind != FileKind::regular;
    open_.push_back(file);  // room was made before the open
    return {HostStatus::ok(), fd, file.kind != FileKind::regular && !file.not_read};
}

OpenResult DosFileSystem::open_existing(std::string_view name, NameUse use) {
    try {
        open_.reserve(open_.size() + 1);
        if (use == NameUse::placeholder) {
            const PlaceholderName parsed = parse_placeholder(name);
            if (parsed.error != 0) return {HostStatus::error(parsed.error)};
            const HostName& entry = parsed.name;
            if (!entry.in_capitals()) {
                ParsedName single;
                single.path.components.emplace_back(entry.view());
                return open_any_path(single, use);
            }
            return open_entry(entry, use);
        }
        const ParsedName parsed = parse_any_path(name);
        if (parsed.error != 0) return {HostStatus::error(parsed.error)};
        if (names_working_directory_entry(parsed.path)) {
            HostName entry;
            if (entry.assign(parsed.path.components.front()) && entry.in_capitals())
                return open_entry(entry, use);
        }
        return open_any_path(parsed, use);
    } catch (const std::bad_alloc&) {
        return insufficient_memory();
    }
}

OpenResult DosFileSystem::open_entry(const HostName& entry, NameUse use) {
    const WorkingDirectory::Outcome found = working_.open_for_input(entry);
    if (found.fd >= 0) return opened(found.fd, use, entry.view());
    if (found.unreadable >= 0) {
        // A placeholder's socket or device exists; the listing's name must open.
        if (use == NameUse::placeholder) return unread(found.unreadable, entry.view());
        close_descriptor(found.unreadable);
    }
    return open_failure(found.error, found.directory_missing, working_.descriptor(), entry.c_str(),
                        entry.view());
}

OpenResult DosFileSystem::unread(int named, std::string_view dos_last) {
    open_.push_back(open_file_of(named, true, dos_last));  // room was made before the open
    return {HostStatus::ok(), named, false};
}

std::optional<OpenResult> DosFileSystem::existing_without_reading(int base, const char* host_path,
                                                                  std::string_view dos_last) {
    // A socket cannot be opened for reading, and a device may refuse to be
    // opened; under a placeholder's name either exists all the same, and the
    // probe reads nothing of it.
    const int named = name_unreadable_entry(base, host_path);
    if (named < 0) return std::nullopt;
    return unread(named, dos_last);
}

OpenResult DosFileSystem::open_any_path(const ParsedName& parsed, NameUse use) {
    const int base = working_.descriptor();
    if (base < 0) return open_failure(errno, errno == ENOENT, base, ".", {});
    for (int attempt = 0;; ++attempt) {
        const ResolvedPath where = resolve_path(parsed.path, base);
        const int fd = open_for_input(base, where.host_path.c_str());
        if (fd >= 0) return opened(fd, use, where.dos_last);
        const int error = errno;
        if (use == NameUse::placeholder && error != ENOENT) {
            if (auto existing = existing_without_reading(base, where.host_path.c_str(), where.dos_last))
                return *existing;
        }
        // The entry the name matched has gone: look once more, in case the
        // name now matches another entry.
        if (error == ENOENT && attempt == 0 && where.respelled) continue;
        // ENOENT with the directory there is a missing file; without it, a missing path.
        const bool directory_missing =
            error == ENOENT && kind_of_name(base, where.parent.c_str()) != FileKind::directory;
        return open_failure(error, directory_missing, base, where.host_path.c_str(), where.dos_last);
    }
}

OpenResult DosFileSystem::create(std::string_view name) {
    try {
        const PlaceholderName parsed = parse_placeholder(name);
        if (parsed.error != 0) return {HostStatus::error(parsed.error)};
        const HostName& entry = parsed.name;
        open_.reserve(open_.size() + 1);
        // Names reach the host in capitals; one with small letters still
        // gets its capital form, as every new file does.
        HostName upper;
        if (!entry.in_capitals()) {
            std::string text(entry.view());
            for (char& c : text) c = to_capital(c);
            upper.assign(text);
        }
        const HostName& capital = entry.in_capitals() ? entry : upper;
        const WorkingDirectory::Outcome made = working_.create(capital);
        if (made.fd < 0) {
            const HostFailure mapped = map_errno(made.error, FileOp::create, made.directory_missing);
            if (!mapped.device_error) return {HostStatus::error(mapped.code)};
            return {device_failure(mapped, FileKind::regular, capital.view())};
        }
        OpenFile created;
        created.fd = made.fd;
        open_.push_back(created);
        return {HostStatus::ok(), made.fd, false};
    } catch (const std::bad_alloc&) {
        return insufficient_memory();
    }
}

ReadResult DosFileSystem::read(FileHandle handle, std::span<std::uint8_t> buffer) {
    OpenFile* file = find(handle);
    if (file == nullptr) return {HostStatus::error(dos::invalid_handle)};
    if (file->not_read) return {};
    ReadResult result;
    int error = 0;
    if (file->kind == FileKind::regular) {
        if (read_fully(handle, buffer.data(), buffer.size(), result.delivered) != 0) error = errno;
    } else {
        const ReadOnce once = read_nonblocking(handle, buffer.data(), buffer.size());
        result.delivered = once.delivered;
        result.would_block = once.would_block;
        error = once.error;
    }
    if (error != 0) result.status = failure_of(error, FileOp::read, *file);
    return result;
}

void DosFileSystem::wait_readable(FileHandle handle, std::chrono::milliseconds timeout) {
    wait_until_readable(handle, static_cast<int>(timeout.count()));
}

HostStatus DosFileSystem::close(FileHandle handle) {
    const auto it =
        std::find_if(open_.begin(), open_.end(), [handle](const OpenFile& f) { return f.fd == handle; });
    if (it == open_.end()) return HostStatus::error(dos::invalid_handle);
    const OpenFile file = *it;
    // Order does not matter: a handful of files are open at a time.
    *it = open_.back();
    open_.pop_back();
    if (close_descriptor(handle) == 0) return HostStatus::ok();
    return failure_of(errno, FileOp::close, file);
}

}  // namespace nilfile::host
