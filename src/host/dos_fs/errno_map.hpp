#pragma once
// What a failed host call means in the DOS view: an operating-system error
// code for the call's result, or a device error reported with it.
// Pure functions, so the whole table is testable without provoking failures.

#include <cstdint>
#include <string_view>

#include "errors/device_errors.hpp"

namespace nilfile::host {

// The kind of call that failed; EIO is a read fault on input and a write
// fault on a create or close.
enum class FileOp { open_for_input, create, read, close };

struct HostFailure {
    bool device_error = false;
    std::uint8_t code = 0;  // DOS error code, or the device error code (0 to 15)
};

// Device error codes the host reports.
namespace device_code {
inline constexpr std::uint8_t write_protected = 0, drive_not_ready = 2, write_fault = 10, read_fault = 11;
}

// Returns what errno of a failed call means. directory_missing tells ENOENT
// for a missing directory on the path (path not found) from a missing last
// component (file not found). EINTR, a call given up, is never handed here.
HostFailure map_errno(int error, FileOp op, bool directory_missing);

// Returns the device error a call reports. A character device is named by the last
// component of its path, in capitals, cut or blank-filled to eight
// characters; anything else is the disk of drive C:.
DeviceError device_event(std::uint8_t code, bool character_device, std::string_view last_component);

}  // namespace nilfile::host
