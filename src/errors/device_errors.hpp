#pragma once
// The device-error capture: the code and name of the run's latest device error.

#include <array>
#include <cstdint>
#include <string>

namespace nilfile {

// The two fields of a device driver's header that the capture reads.
struct DeviceHeader {
    std::uint16_t attribute = 0;                                       // bit 15 set: character device
    std::array<char, 8> name{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};  // blank-filled
};

// A device error as the operating system reports it during a call.
struct DeviceError {
    bool disk_error = true;       // a disk read or write error (then drive is valid)
    std::uint8_t drive = 0;       // 0 is A:, 2 is C:
    std::uint8_t error_code = 0;  // the operating system's code; only the low four bits count
    DeviceHeader header;
};

// Attribute words the hosts report.
inline constexpr std::uint16_t disk_attribute = 0x0000;
inline constexpr std::uint16_t character_device_attribute = 0x8000;

// The device error code from the operating system's error code E and the
// failing device's attribute word A.
std::uint16_t compose_device_error_code(std::uint8_t error_code, std::uint16_t attribute);

class DeviceErrors {
public:
    // A device error of a call: code and name are overwritten.
    void record(const DeviceError& error);

    std::int16_t device_error_code() const { return static_cast<std::int16_t>(code_); }
    // At most eight characters, so the copy never needs heap memory.
    std::string device_error_name() const { return std::string(name_.data(), name_length_); }

private:
    std::uint16_t code_ = 0;
    std::array<char, 8> name_{};
    std::size_t name_length_ = 0;  // 0, 2 (a drive) or 8 (a device header's name)
};

}  // namespace nilfile
