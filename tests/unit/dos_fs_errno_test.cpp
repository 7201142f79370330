/*
 * Checks how host errors turn into what DOS reports. map_errno gives a code and a flag that says
 * whether it is a DOS code or a device code, so the tests check both. device_event then builds the
 * full device error, with drive or device name, from such a code.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "files/file_host.hpp"
#include "host/dos_fs/errno_map.hpp"

namespace nilfile::host {
namespace {

TEST(DosFsErrnoMap, HostErrorsBecomeDosCodes) {
    // The missing-directory flag is what splits ENOENT into a missing file and a missing path; the
    // other rows leave it false.
    const struct {
        int error;
        bool directory_missing;
        std::uint8_t code;
    } cases[] = {
        {ENOENT, false, dos::file_not_found},      {ENOENT, true, dos::path_not_found},
        {ENOTDIR, false, dos::path_not_found},     {ENAMETOOLONG, false, dos::path_not_found},
        {ELOOP, false, dos::path_not_found},       {EMFILE, false, dos::too_many_open_files},
        {ENFILE, false, dos::too_many_open_files}, {EACCES, false, dos::access_denied},
        {EPERM, false, dos::access_denied},        {EISDIR, false, dos::access_denied},
        {EEXIST, false, dos::access_denied},       {ENOSPC, false, dos::access_denied},
        {ENOMEM, false, dos::insufficient_memory}, {EXDEV, false, dos::not_same_device},
        {EINVAL, false, dos::general_failure},     {EBADF, false, dos::general_failure},
        {EAGAIN, false, dos::general_failure},     {EFBIG, false, dos::general_failure},
    };
    // The same table runs under four operations because the operation must not change these codes.
    for (const auto op : {FileOp::open_for_input, FileOp::create, FileOp::read, FileOp::close}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "errno " << c.error << " op " << static_cast<int>(op));
            const HostFailure failure = map_errno(c.error, op, c.directory_missing);
            EXPECT_FALSE(failure.device_error);
            EXPECT_EQ(failure.code, c.code);
        }
    }
}

// Here the operation can matter: EIO is a read fault when reading or opening for input, but a
// write fault on create and close. EROFS stays write_protected even when opening for input.
TEST(DosFsErrnoMap, DeviceFailuresAreDeviceErrors) {
    const struct {
        int error;
        FileOp op;
        std::uint8_t code;
    } cases[] = {
        {EROFS, FileOp::create, device_code::write_protected},
        {EROFS, FileOp::open_for_input, device_code::write_protected},
        {EIO, FileOp::read, device_code::read_fault},
        {EIO, FileOp::open_for_input, device_code::read_fault},
        {EIO, FileOp::create, device_code::write_fault},
        {EIO, FileOp::close, device_code::write_fault},
        {ENXIO, FileOp::open_for_input, device_code::drive_not_ready},
        {ENXIO, FileOp::create, device_code::drive_not_ready},
        {ENODEV, FileOp::read, device_code::drive_not_ready},
        {ENOMEDIUM, FileOp::open_for_input, device_code::drive_not_ready},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "errno " << c.error << " op " << static_cast<int>(c.op));
        const HostFailure failure = map_errno(c.error, c.op, false);
        EXPECT_TRUE(failure.device_error);
        EXPECT_EQ(failure.code, c.code);
    }
}

// Takes the whole name field, so the padding blanks are compared too.
std::string name_of(const DeviceError& event) {
    return std::string(event.header.name.begin(), event.header.name.end());
}

TEST(DosFsDeviceEvent, DiskOrCharacterDevice) {
    // A disk error carries drive 2, attribute 0 and a blank name, whatever the last component is.
    // A character device sets bit 15 of the attribute and takes its name from the last component,
    // in capitals and cut or padded to eight: lp0 gets five blanks, VERYLONGNAME becomes VERYLONG.
    const struct {
        std::uint8_t code;
        bool character_device;
        const char* last_component;
        bool disk_error;
        std::uint8_t drive;
        std::uint16_t attribute;
        const char* header_name;
    } cases[] = {
        {11, false, "FILES.LST", true, 2, 0x0000, "        "},
        {0, false, "", true, 2, 0x0000, "        "},
        {2, true, "TTYS0", false, 0, 0x8000, "TTYS0   "},
        {11, true, "lp0", false, 0, 0x8000, "LP0     "},
        {10, true, "VERYLONGNAME", false, 0, 0x8000, "VERYLONG"},
        {2, true, "", false, 0, 0x8000, "        "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last_component);
        const DeviceError event = device_event(c.code, c.character_device, c.last_component);
        EXPECT_EQ(event.error_code, c.code);
        EXPECT_EQ(event.disk_error, c.disk_error);
        // The drive says nothing for a character device, so the 0 in those rows is a filler and is
        // not compared.
        if (c.disk_error) {
            EXPECT_EQ(event.drive, c.drive);
        }
        EXPECT_EQ(event.header.attribute, c.attribute);
        EXPECT_EQ(name_of(event), c.header_name);
    }
}

}  // namespace
}  // namespace nilfile::host
