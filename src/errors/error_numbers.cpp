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

}  // namespace nilfile
