#include "errors/error_numbers.hpp"

namespace nilfile {

ErrorNumber error_for_os_code(std::uint16_t os_code) {
    switch (os_code) {
        case 2:   // file not found
        case 15:  // invalid drive
        case 18:  // no more files
            return err::file_not_found;
        case 3: return err::path_not_found;
        case 4: return err::too_many_files;
        case 5:   // access denied
        case 16:  // attempt to remove the current directory
            return err::access_denied;
        case 8: return err::out_of_memory;
        case 17: return err::not_same_device;
        default: return err::general_failure;
    }
}

ErrorNumber error_for_device_code(std::uint8_t device_code) {
    switch (device_code & 0x0F) {
        case 0: return err::disk_write_protected;
        case 1:   // unit not recognised
        case 12:  // general failure
            return err::device_failure;
        case 2: return err::disk_not_ready;
        case 4:   // data error
        case 6:   // seek error
        case 7:   // media type not recognised
        case 8:   // sector not found
        case 10:  // write fault
        case 11:  // read fault
            return err::disk_media_error;
        case 9: return err::printer_out_of_paper;
        default: return err::general_failure;  // 3, 5, 13, 14, 15
    }
}

std::string_view error_meaning(ErrorNumber number) {
    switch (number) {
        case err::argument_out_of_range: return "argument out of range";
        case err::numeric_overflow: return "numeric overflow";
        case err::out_of_memory: return "insufficient memory";
        case err::division_by_zero: return "division by zero";
        case err::out_of_string_space: return "no room left in the string space";
        case err::string_too_long: return "string longer than 32767 characters";
        case err::end_of_code_in_handler: return "end of the code reached in an error handler";
        case err::resume_without_error: return "resume outside an error handler";
        case err::printer_out_of_paper: return "printer out of paper";
        case err::general_failure: return "operating-system or device failure";
        case err::file_not_found: return "file not found";
        case err::bad_file_mode: return "bad file mode";
        case err::file_already_open: return "file already open";
        case err::device_failure: return "unit not recognised or general failure";
        case err::input_past_end: return "input past the end of the data";
        case err::bad_file_name: return "empty file name";
        case err::too_many_files: return "too many open files";
        case err::disk_write_protected: return "disk write-protected";
        case err::disk_not_ready: return "drive not ready";
        case err::disk_media_error: return "disk media error";
        case err::not_same_device: return "not the same device";
        case err::access_denied: return "access denied";
        case err::path_not_found: return "path not found";
        default: return "unknown error";
    }
}

}  // namespace nilfile
