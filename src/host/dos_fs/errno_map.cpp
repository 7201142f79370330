#include "host/dos_fs/errno_map.hpp"

#include <cerrno>

#include "files/ascii.hpp"
#include "files/file_host.hpp"

namespace nilfile::host {

namespace {

HostFailure os_code(std::uint16_t code) { return {false, static_cast<std::uint8_t>(code)}; }
HostFailure device(std::uint8_t code) { return {true, code}; }

struct Mapping {
    int error;
    HostFailure failure;
};

// The failures whose meaning does not depend on the call.
constexpr Mapping mappings[] = {
    {ENOTDIR, {false, dos::path_not_found}},
    {ENAMETOOLONG, {false, dos::path_not_found}},
    {ELOOP, {false, dos::path_not_found}},
    {EMFILE, {false, dos::too_many_open_files}},
    {ENFILE, {false, dos::too_many_open_files}},
    {EACCES, {false, dos::access_denied}},
    {EPERM, {false, dos::access_denied}},
    {EISDIR, {false, dos::access_denied}},
    {EEXIST, {false, dos::access_denied}},
    {ENOSPC, {false, dos::access_denied}},
    {ENOMEM, {false, dos::insufficient_memory}},
    {EXDEV, {false, dos::not_same_device}},
    {EROFS, {true, device_code::write_protected}},
    {ENXIO, {true, device_code::drive_not_ready}},
    {ENODEV, {true, device_code::drive_not_ready}},
#ifdef ENOMEDIUM
    {ENOMEDIUM, {true, device_code::drive_not_ready}},
#endif
};

}  // namespace

HostFailure map_errno(int error, FileOp op, bool directory_missing) {
    if (error == ENOENT) return os_code(directory_missing ? dos::path_not_found : dos::file_not_found);
    // Create and close count as writing, and so would a FileOp added later unless it is named
    // here.
    if (error == EIO) {
        const bool reading = op == FileOp::open_for_input || op == FileOp::read;
        return device(reading ? device_code::read_fault : device_code::write_fault);
    }
    for (const Mapping& mapping : mappings)
        if (mapping.error == error) return mapping.failure;
    // An errno without a row, such as EINVAL, ends here, so the caller gets a code for any input.
    return os_code(dos::general_failure);
}

DeviceError device_event(std::uint8_t code, bool character_device, std::string_view last_component) {
    DeviceError event;
    event.error_code = code;
    event.disk_error = !character_device;
    if (!character_device) {
        event.drive = 2;  // C:
        event.header.attribute = disk_attribute;
        return event;
    }
    event.header.attribute = character_device_attribute;
    for (std::size_t i = 0; i < event.header.name.size(); ++i) {
        event.header.name[i] = to_capital(i < last_component.size() ? last_component[i] : ' ');
    }
    return event;
}

}  // namespace nilfile::host
