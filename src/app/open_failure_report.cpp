// The listing-open handler's report: the not-found line for a missing
// listing, the device-error line for every other failure of the open.

#include "app/open_failure_report.hpp"

#include <new>

#include "app/locations.hpp"
#include "app/run.hpp"
#include "app/texts.hpp"

namespace nilfile {

std::string two_position_field(std::int16_t value) {
    std::string field;
    if (value >= 0 && value <= 9) field += ' ';
    const bool overflow = value > 99 || value < -9;
    if (overflow) field += '%';
    field += std::to_string(value);
    if (overflow) field += ' ';
    return field;
}

DeviceErrorLine device_error_line(std::int16_t code, std::string_view device_name) {
    // Filled from the format "Critical Error ## occured with & ": each value
    // takes the literal text up to its field and after it.
    constexpr std::string_view format = text::device_error_format;
    constexpr std::size_t number_field = format.find("##");
    constexpr std::size_t string_field = format.find('&');
    DeviceErrorLine line;
    line.first.append(format.substr(0, number_field));
    line.first.append(two_position_field(code));
    line.first.append(format.substr(number_field + 2, string_field - number_field - 2));
    line.second.append(device_name);
    line.second.append(format.substr(string_field + 1));
    return line;
}

void Run::listing_open_failure_report() {
    if (errors_.error_number() == err::file_not_found) {
        console_.print_text(vars_.listing_name);
        console_.print_text(text::not_found);
        console_.end_line();
        return;
    }
    const DeviceErrors& device = files_.device_errors();
    DeviceErrorLine line;
    try {
        line = device_error_line(device.device_error_code(), device.device_error_name());
    } catch (const std::bad_alloc&) {
        // Raised in the handler state, so it ends the run at once.
        fail(Failure{err::out_of_string_space, loc::device_error_line});
    }
    console_.print_text(line.first);
    console_.print_text(line.second);
    console_.end_line();
    // Showing the 16-bit code cannot fault, so no numeric error is left to check for.
}

}  // namespace nilfile
