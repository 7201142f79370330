#pragma once
// The critical-error interface: during a file call the host reports a device
// failure here instead of as the call's result. The hook only records; the
// call wrapper turns the record into the call's error afterwards.

#include <array>
#include <cstdint>

namespace nilfile {

// The two fields of a device driver's header that the hook reads.
struct DeviceHeader {
    std::uint16_t attribute = 0;                     // bit 15 set: character device
    std::array<char, 8> name{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};  // blank-filled
};

struct DeviceErrorEvent {
    bool disk_error = true;    // a disk read or write error (then drive is valid)
    std::uint8_t drive = 0;    // 0 is A:, 2 is C:
    std::uint8_t error_code = 0;  // the operating system's code; only the low four bits count
    DeviceHeader header;
};

class DeviceErrorHook {
public:
    virtual ~DeviceErrorHook() = default;
    // Always answers "ignore": the call goes on and comes back to the caller.
    virtual void device_error(const DeviceErrorEvent& event) = 0;
};

// Attribute words the host layer reports.
inline constexpr std::uint16_t disk_attribute = 0x0000;
inline constexpr std::uint16_t character_device_attribute = 0x8000;

}  // namespace nilfile
