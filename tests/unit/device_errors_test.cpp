#include <gtest/gtest.h>

#include "errors/device_errors.hpp"
#include "support/files_fixture.hpp"

namespace nilfile::testing {
namespace {

TEST(DeviceErrorCode, ComposedFromErrorCodeAndAttributeWord) {
    struct Case {
        std::uint8_t e;
        std::uint16_t attribute;
        std::int16_t code;
    };
    const Case cases[] = {
        {0, 0x0000, 0},          {2, 0x0000, 2},          {12, 0x0000, 12},
        {2, 0x0002, 514},        {15, 0x000F, 3855},      {13, 0x0000, 13},
        {0x1E, 0x0000, 14},      {0xF5, 0x0000, 5},       // only the low four bits of E
        {2, 0x8000, -32766},     {0, 0x8000, -32768},     // character devices are negative
        {2, 0x8003, -31998},     {2, 0x9FF3, -31998},     // bits 4 to 12 of A are dropped
        {15, 0xE00F, -4337},
        {15, 0x6FFF, 28431},     {9, 0x1FF0, 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<std::int16_t>(compose_device_error_code(c.e, c.attribute)), c.code)
            << "E " << int(c.e) << " A " << std::hex << c.attribute;
    }
}

TEST(DeviceErrorCapture, NamesCodesAndPendingError) {
    PendingDeviceError pending;
    DeviceErrors capture(pending);
    EXPECT_EQ(capture.device_error_code(), 0);
    EXPECT_EQ(capture.device_error_name(), "");
    EXPECT_FALSE(pending.get().has_value());

    capture.device_error(disk_error(2, 0));
    EXPECT_EQ(capture.device_error_name(), "A:");
    EXPECT_EQ(pending.get(), 2);
    capture.device_error(disk_error(0x1B, 2));
    EXPECT_EQ(capture.device_error_name(), "C:");
    EXPECT_EQ(capture.device_error_code(), 11);
    EXPECT_EQ(pending.get(), 11) << "only the low four bits are recorded";
    capture.device_error(character_device_error(9, "PRN"));
    EXPECT_EQ(capture.device_error_name(), "PRN     ") << "eight characters, trailing blanks kept";
    EXPECT_LT(capture.device_error_code(), 0);
    pending.clear();
    EXPECT_EQ(capture.device_error_name(), "PRN     ") << "never cleared";
}

class CallWrapper : public FilesTest {};

TEST_F(CallWrapper, LastDeviceErrorOfACallDecides) {
    host.files["F"] = "x";
    host.fail(FakeFileHost::Call::open, "F", {std::nullopt, {disk_error(2, 0), disk_error(0, 2)}});
    EXPECT_EQ(failure_of([&] { files.open_file("I", 1, "F", 128, 187); }), 70);
    EXPECT_EQ(device_errors.device_error_name(), "C:");
    EXPECT_EQ(device_errors.device_error_code(), 0);
}

TEST_F(CallWrapper, FailureWithoutDeviceErrorLeavesCodeAndNameAndClearsPending) {
    host.files["F"] = "x";
    host.fail(FakeFileHost::Call::open, "F", {std::nullopt, {disk_error(2, 1)}});
    failure_of([&] { files.open_file("I", 1, "F", 128, 1); });
    EXPECT_EQ(failure_of([&] { files.open_file("I", 1, "MISSING", 128, 1); }), 53);
    EXPECT_EQ(device_errors.device_error_name(), "B:");
    EXPECT_EQ(device_errors.device_error_code(), 2);
    host.fail(FakeFileHost::Call::open, "F", {});
    files.open_file("I", 1, "F", 128, 1);  // the earlier call's pending error is gone
    EXPECT_TRUE(files.bound(1));
}

}  // namespace
}  // namespace nilfile::testing
