/*
 * Follows a device error from its parts to what a program can ask for. The first test pins the
 * arithmetic of the composed code, the second the capture that keeps the latest error's code and
 * name, and the last two drive a whole open through a fake host to see which error number comes
 * out and what the capture then holds.
 */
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
    // The low byte is E and 15; bits 0 to 3 of A move to bits 8 to 11, while bits 13 to 15 stay in
    // place. E 2 with A 0x8003 gives 0x8302, which is 33538, or -31998 as a signed word.
    const Case cases[] = {
        {0, 0x0000, 0},      {2, 0x0000, 2},      {12, 0x0000, 12},  {2, 0x0002, 514}, {15, 0x000F, 3855},
        {13, 0x0000, 13},    {0x1E, 0x0000, 14},  {0xF5, 0x0000, 5},  // only the low four bits of E
        {2, 0x8000, -32766}, {0, 0x8000, -32768},                     // character devices are negative
        {2, 0x8003, -31998}, {2, 0x9FF3, -31998},                     // bits 4 to 12 of A are dropped
        {15, 0xE00F, -4337}, {15, 0x6FFF, 28431}, {9, 0x1FF0, 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<std::int16_t>(compose_device_error_code(c.e, c.attribute)), c.code)
            << "E " << int(c.e) << " A " << std::hex << c.attribute;
    }
}

TEST(DeviceErrorCapture, NamesAndCodesOfTheLatestDeviceError) {
    DeviceErrors capture;
    EXPECT_EQ(capture.device_error_code(), 0);
    EXPECT_EQ(capture.device_error_name(), "");
    capture.record(disk_error(2, 0));
    EXPECT_EQ(capture.device_error_name(), "A:");
    capture.record(disk_error(0x1B, 2));
    EXPECT_EQ(capture.device_error_name(), "C:");
    EXPECT_EQ(capture.device_error_code(), 11) << "only the low four bits count";
    capture.record(character_device_error(9, "PRN"));
    EXPECT_EQ(capture.device_error_name(), "PRN     ") << "eight characters, trailing blanks kept";
    EXPECT_LT(capture.device_error_code(), 0);
}

class CallOutcome : public FilesTest {};

TEST_F(CallOutcome, TheDeviceErrorTheHostReportsDecides) {
    host.files.insert_or_assign("F", "x");
    // Code 0 leads to error 70, while code 2 leads to 71 in the next test, so the result tells
    // which of the two decided.
    host.fail(FakeFileHost::Call::open, "F", {std::nullopt, {disk_error(2, 0), disk_error(0, 2)}});
    EXPECT_EQ(number(open("I", 1, "F", 187)), 70) << "of two device errors in one call, the second";
    EXPECT_EQ(files.device_errors().device_error_name(), "C:");
    EXPECT_EQ(files.device_errors().device_error_code(), 0);
}

TEST_F(CallOutcome, AFailureWithoutDeviceErrorLeavesCodeAndNameAsTheyWere) {
    host.files["F"] = "x";
    host.fail(FakeFileHost::Call::open, "F", {std::nullopt, {disk_error(2, 1)}});
    EXPECT_EQ(number(open("I", 1, "F")), 71);
    EXPECT_EQ(number(open("I", 1, "MISSING")), 53);
    EXPECT_EQ(files.device_errors().device_error_name(), "B:");
    EXPECT_EQ(files.device_errors().device_error_code(), 2);
    // An outcome with neither a code nor a device error lets the open succeed on the file number
    // that failed before.
    host.fail(FakeFileHost::Call::open, "F", {});
    EXPECT_FALSE(open("I", 1, "F")) << "the earlier call's device error does not linger";
    EXPECT_TRUE(files.bound(1));
}

}  // namespace
}  // namespace nilfile::testing
