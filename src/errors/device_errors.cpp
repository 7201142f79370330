/*
 * Folds a device error into one code word and a short name, each record replacing the one before.
 */
#include "errors/device_errors.hpp"

#include <algorithm>

namespace nilfile {

std::uint16_t compose_device_error_code(std::uint8_t error_code, std::uint16_t attribute) {
    const unsigned e = error_code & 0x0Fu;
    // Attribute bits 13 to 15 stay and bits 0 to 3 move up to 8 to 11: 0x8001 with error 2 gives
    // 0x8102.
    return static_cast<std::uint16_t>((attribute & 0xE000u) | ((attribute & 0x000Fu) << 8) | e);
}

void DeviceErrors::record(const DeviceError& error) {
    if (error.disk_error) {
        name_[0] = static_cast<char>('A' + error.drive);
        name_[1] = ':';
        name_length_ = 2;
    } else {
        std::copy(error.header.name.begin(), error.header.name.end(), name_.begin());
        name_length_ = name_.size();
    }
    code_ = compose_device_error_code(error.error_code, error.header.attribute);
}

}  // namespace nilfile
