#pragma once
// The operating system's file services as the text-file layer uses them.
// Every call reports success or a DOS error code; device errors go to the
// installed hook during the call. The Unix host maps the host file system
// onto this view; tests use an in-memory fake.

#include <cstddef>
#include <cstdint>
#include <string>

#include "errors/device_error_hook.hpp"
#include "errors/os_call.hpp"

namespace nilfile {

using FileHandle = int;

// DOS error codes the hosts report.
namespace dos {
inline constexpr std::uint16_t file_not_found = 2, path_not_found = 3, too_many_open_files = 4,
                               access_denied = 5, invalid_handle = 6, insufficient_memory = 8,
                               invalid_drive = 15, not_same_device = 17, general_failure = 31;
}

// How a name may be resolved. The listing's name is typed by the operator and
// may be any path; placeholder names come from the listing file, so they are
// kept to the working directory and their creation never touches an existing file.
enum class NameUse { any_path, placeholder };

class FileHost {
public:
    virtual ~FileHost() = default;
    // Installs the device-error hook (nullptr removes it).
    virtual void set_device_error_hook(DeviceErrorHook* hook) = 0;
    // Opens an existing file for reading only. The name is prepared by the
    // file layer: at most 255 characters, letters in capitals, no zero byte.
    virtual OsStatus open_existing(const std::string& name, NameUse use, FileHandle& handle) = 0;
    // Creates a file of length 0. any_path: an existing file is emptied.
    // placeholder: exclusive, an existing name is access denied.
    virtual OsStatus create(const std::string& name, NameUse use, FileHandle& handle) = 0;
    // Reads up to size bytes; fills the buffer unless the file ends first.
    virtual OsStatus read(FileHandle handle, std::uint8_t* buffer, std::size_t size,
                          std::size_t& delivered) = 0;
    virtual OsStatus close(FileHandle handle) = 0;
};

}  // namespace nilfile
