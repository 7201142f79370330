// The listing-open handler: the not-found line for a missing listing, the
// device-error line for every other failure of the open.

#include "app/open_failure_report.hpp"

#include <cstdlib>

#include "app/locations.hpp"
#include "app/run.hpp"
#include "app/texts.hpp"

namespace nilfile {

std::string two_position_field(std::int16_t value) {
    if (value >= 0 && value <= 9) return " " + std::to_string(value);
    if (value >= 10 && value <= 99) return std::to_string(value);
    if (value >= -9 && value <= -1) return std::to_string(value);
    std::string overflow = "%";
    if (value < 0) overflow += '-';
    overflow += std::to_string(std::abs(static_cast<int>(value)));
    overflow += ' ';
    return overflow;
}

DeviceErrorLine device_error_line(std::int16_t code, std::string_view device_name) {
    // Filled from the format "Critical Error ## occured with & ": each value
    // takes the literal text up to its field and after it.
    constexpr std::string_view format = text::device_error_format;
    const std::size_t number_field = format.find("##");
    const std::size_t string_field = format.find('&');
    DeviceErrorLine line;
    line.first = std::string(format.substr(0, number_field)) + two_position_field(code) +
                 std::string(format.substr(number_field + 2, string_field - number_field - 2));
    line.second = std::string(device_name) + std::string(format.substr(string_field + 1));
    return line;
}

void Run::listing_open_failure_report() {
    if (errors_.error_number() == err::file_not_found) {
        console_.print_text(vars_.listing_name);
        console_.print_text(text::not_found);
        console_.end_line();
        return;
    }
    // The 16-bit code always fits the conversion, so no numeric fault is left behind.
    const DeviceErrorLine line =
        device_error_line(device_errors_.device_error_code(), device_errors_.device_error_name());
    console_.print_text(line.first);
    console_.print_text(line.second);
    console_.end_line();
    errors_.check_numeric_error(loc::numeric_check);
}

}  // namespace nilfile
