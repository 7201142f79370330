#include "host/dos_fs/errno_map.hpp"

#include <cerrno>

#include "files/ascii.hpp"
#include "files/file_host.hpp"

namespace nilfile::host {

namespace {
HostFailure os_code(std::uint16_t code) { return {false, static_cast<std::uint8_t>(code)}; }
HostFailure device(std::uint8_t code) { return {true, code}; }
}  // namespace

HostFailure map_errno(int error, FileOp op, bool directory_missing) {
    switch (error) {
        case ENOENT: return os_code(directory_missing ? dos::path_not_found : dos::file_not_found);
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return os_code(dos::path_not_found);
        case EMFILE:
        case ENFILE: return os_code(dos::too_many_open_files);
        case EACCES:
        case EPERM:
        case EISDIR:
        case EEXIST:
        case ENOSPC: return os_code(dos::access_denied);
        case ENOMEM: return os_code(dos::insufficient_memory);
        case EXDEV: return os_code(dos::not_same_device);
        case EROFS: return device(device_code::write_protected);
        case EIO:
            return device(op == FileOp::open_for_input || op == FileOp::read ? device_code::read_fault
                                                                             : device_code::write_fault);
        case ENXIO:
        case ENODEV:
#ifdef ENOMEDIUM
        case ENOMEDIUM:
#endif
            return device(device_code::drive_not_ready);
        default: return os_code(dos::general_failure);
    }
}

DeviceError device_event(std::uint8_t code, bool character_device, std::string_view last_component) {
    DeviceError event;
    event.error_code = code;
    if (!character_device) {
        event.disk_error = true;
        event.drive = 2;  // C:
        event.header.attribute = disk_attribute;
        return event;
    }
    event.disk_error = false;
    event.drive = 0;
    event.header.attribute = character_device_attribute;
    for (std::size_t i = 0; i < event.header.name.size(); ++i) {
        event.header.name[i] = to_capital(i < last_component.size() ? last_component[i] : ' ');
    }
    return event;
}

}  // namespace nilfile::host
