#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace nilfile {

// The two items of the device-error line: "Critical Error ", the code in a
// two-position field, " occured with ", then the device name in full and
// the closing blank.
struct DeviceErrorLine {
    std::string first;
    std::string second;
};

// The code as a two-position numeric field: " 7", "42", "-3"; a value that
// does not fit shows "%", its sign, its digits and one blank.
std::string two_position_field(std::int16_t value);
DeviceErrorLine device_error_line(std::int16_t code, std::string_view device_name);

}  // namespace nilfile
