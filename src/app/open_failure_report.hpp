#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace nilfile {

// The two items of the device-error line.
struct DeviceErrorLine {
    std::string first;
    std::string second;
};

// The code as a two-position numeric field (" 7", "42", "-3", else "%" and the number).
std::string two_position_field(std::int16_t value);
// The line's items for the code and the device name.
DeviceErrorLine device_error_line(std::int16_t code, std::string_view device_name);

}  // namespace nilfile
