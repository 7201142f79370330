#pragma once
// Error numbers raised by the services, and operating-system and device error
// codes translated into them.

#include <cstdint>
#include <string_view>

namespace nilfile {

using ErrorNumber = std::int16_t;
using Location = std::uint16_t;  // fixed number of the utility's failing operation

namespace err {
inline constexpr ErrorNumber argument_out_of_range = 5;
inline constexpr ErrorNumber numeric_overflow = 6;
inline constexpr ErrorNumber out_of_memory = 7;
inline constexpr ErrorNumber division_by_zero = 11;
inline constexpr ErrorNumber out_of_string_space = 14;
inline constexpr ErrorNumber string_too_long = 15;
inline constexpr ErrorNumber end_of_code_in_handler = 19;
inline constexpr ErrorNumber resume_without_error = 20;
inline constexpr ErrorNumber printer_out_of_paper = 27;
inline constexpr ErrorNumber general_failure = 51;
inline constexpr ErrorNumber file_not_found = 53;
inline constexpr ErrorNumber bad_file_mode = 54;
inline constexpr ErrorNumber file_already_open = 55;
inline constexpr ErrorNumber device_failure = 57;
inline constexpr ErrorNumber input_past_end = 62;
inline constexpr ErrorNumber bad_file_name = 64;
inline constexpr ErrorNumber too_many_files = 67;
inline constexpr ErrorNumber disk_write_protected = 70;
inline constexpr ErrorNumber disk_not_ready = 71;
inline constexpr ErrorNumber disk_media_error = 72;
inline constexpr ErrorNumber not_same_device = 74;
inline constexpr ErrorNumber access_denied = 75;
inline constexpr ErrorNumber path_not_found = 76;
}  // namespace err

// The error number of a failed operating-system call, by its error code.
ErrorNumber error_for_os_code(std::uint16_t os_code);
// The error number of a device error, by the operating system's code for it (0 to 15).
ErrorNumber error_for_device_code(std::uint8_t device_code);
// What the error number stands for ("file not found"), for the log line of a
// run without a screen: the screen's final error report shows numbers only.
std::string_view error_meaning(ErrorNumber number);

}  // namespace nilfile
