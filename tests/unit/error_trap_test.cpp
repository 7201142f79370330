#include <gtest/gtest.h>

#include <string>

#include "console/console.hpp"
#include "errors/error_trap.hpp"
#include "errors/numeric_field.hpp"

namespace nilfile {
namespace {

// Records what the final error report writes.
class RecordingConsole final : public ReportConsole {
public:
    std::string written;
    bool ended = false;
    void write_report_text(std::string_view text) override { written += text; }
    void end_line() override { written += "<EOL>"; }
    [[noreturn]] void end_program() override {
        ended = true;
        throw ProgramEnded{};
    }
};

class ErrorTrapTest : public ::testing::Test {
protected:
    RecordingConsole console;
    ErrorTrap trap{console};

    // Raises and tells where control went.
    std::string raise(ErrorNumber number, Location location) {
        try {
            trap.raise_error(number, location);
        } catch (const HandlerEntered& entered) {
            return entered.handler == Handler::create ? "create handler" : "listing-open handler";
        } catch (const ProgramEnded&) {
            return "final report";
        }
        return "returned";
    }
};

TEST_F(ErrorTrapTest, StartValues) {
    EXPECT_EQ(trap.error_number(), 0);
    EXPECT_FALSE(trap.handler_active());
    EXPECT_FALSE(trap.armed_handler().has_value());
}

TEST_F(ErrorTrapTest, RaiseWithTrapDisarmedEndsWithTheReport) {
    EXPECT_EQ(raise(53, 187), "final report");
    EXPECT_EQ(console.written, "<EOL>Error 53  at pgm-ctr: 187 ");
    EXPECT_EQ(trap.error_number(), 53);
    EXPECT_EQ(trap.error_location(), 187);
    EXPECT_FALSE(trap.handler_active());
}

TEST_F(ErrorTrapTest, RaiseWithTrapArmedEntersHandlerAndKeepsTrap) {
    trap.arm_error_trap(Handler::create);
    EXPECT_EQ(raise(53, 560), "create handler");
    EXPECT_TRUE(trap.handler_active());
    EXPECT_EQ(trap.armed_handler(), Handler::create);
    EXPECT_EQ(trap.error_number(), 53);
    EXPECT_TRUE(console.written.empty());
}

TEST_F(ErrorTrapTest, RaiseInHandlerStateReportsTheNewError) {
    trap.arm_error_trap(Handler::create);
    raise(53, 560);
    EXPECT_EQ(raise(75, 650), "final report");
    EXPECT_EQ(console.written, "<EOL>Error 75  at pgm-ctr: 650 ");
}

TEST_F(ErrorTrapTest, DisarmInHandlerStateReportsTheHandledError) {
    trap.arm_error_trap(Handler::listing_open);
    raise(53, 187);
    EXPECT_THROW(trap.disarm_error_trap(), ProgramEnded);
    EXPECT_EQ(console.written, "<EOL>Error 53  at pgm-ctr: 187 ");
}

TEST_F(ErrorTrapTest, DisarmOutsideHandlerStateOnlyDisarmsAlsoTwice) {
    trap.arm_error_trap(Handler::listing_open);
    trap.disarm_error_trap();
    trap.disarm_error_trap();
    EXPECT_FALSE(trap.armed_handler().has_value());
    EXPECT_EQ(raise(62, 203), "final report");
}

TEST_F(ErrorTrapTest, ResumeEndsHandlerStateClearsNumberKeepsTrap) {
    trap.arm_error_trap(Handler::create);
    raise(53, 560);
    trap.resume_at(656);
    EXPECT_FALSE(trap.handler_active());
    EXPECT_EQ(trap.error_number(), 0);
    EXPECT_EQ(trap.armed_handler(), Handler::create);
    EXPECT_EQ(raise(53, 560), "create handler");  // armed again for the next error
}

TEST_F(ErrorTrapTest, ResumeOutsideHandlerStateIsError20EvenWithTrapArmed) {
    trap.arm_error_trap(Handler::create);
    EXPECT_THROW(trap.resume_at(656), ProgramEnded);
    EXPECT_EQ(console.written, "<EOL>Error 20  at pgm-ctr: 656 ");
}

TEST_F(ErrorTrapTest, ArmInHandlerStateReplacesHandlerAndKeepsState) {
    trap.arm_error_trap(Handler::listing_open);
    raise(53, 187);
    trap.arm_error_trap(Handler::create);
    EXPECT_TRUE(trap.handler_active());
    EXPECT_EQ(trap.armed_handler(), Handler::create);
}

TEST_F(ErrorTrapTest, EndOfCodeGuard) {
    trap.end_of_code_guard(760);  // nothing outside the handler state
    EXPECT_TRUE(console.written.empty());
    trap.arm_error_trap(Handler::create);
    raise(53, 560);
    EXPECT_THROW(trap.end_of_code_guard(760), ProgramEnded);
    EXPECT_EQ(console.written, "<EOL>Error 19  at pgm-ctr: 760 ");
}

TEST_F(ErrorTrapTest, PendingNumericErrorIsRaisedByCheckAndTakesPrecedence) {
    trap.check_numeric_error(727);  // nothing pending: nothing happens
    trap.record_numeric_fault(NumericFault::division_by_zero);
    EXPECT_EQ(raise(53, 187), "final report");
    EXPECT_EQ(console.written, "<EOL>Error 11  at pgm-ctr: 187 ");
    EXPECT_EQ(trap.pending_numeric_error(), 0);
}

TEST_F(ErrorTrapTest, NumericFaultsRecordTheirNumbers) {
    const std::pair<NumericFault, ErrorNumber> cases[] = {
        {NumericFault::overflow, 6},         {NumericFault::division_by_zero, 11},
        {NumericFault::invalid_store, 6},    {NumericFault::invalid_division, 11},
        {NumericFault::invalid_other, 5},
    };
    for (auto [fault, number] : cases) {
        RecordingConsole c;
        ErrorTrap t{c};
        t.record_numeric_fault(fault);
        EXPECT_THROW(t.check_numeric_error(727), ProgramEnded);
        EXPECT_EQ(t.error_number(), number);
        EXPECT_EQ(t.error_location(), 727);
    }
}

TEST(NumericField, SignDigitsAndTrailingBlank) {
    EXPECT_EQ(numeric_field(0), " 0 ");
    EXPECT_EQ(numeric_field(53), " 53 ");
    EXPECT_EQ(numeric_field(187), " 187 ");
    EXPECT_EQ(numeric_field(-32768), "-32768 ");
}

TEST(ErrorTranslation, OperatingSystemCodes) {
    const std::pair<std::uint16_t, ErrorNumber> table[] = {
        {2, 53}, {15, 53}, {18, 53}, {3, 76}, {4, 67}, {5, 75}, {16, 75}, {8, 7}, {17, 74},
        {0, 51}, {1, 51},  {6, 51},  {7, 51}, {9, 51}, {14, 51}, {19, 51}, {31, 51}, {65535, 51},
    };
    for (auto [code, number] : table) EXPECT_EQ(error_for_os_code(code), number) << "code " << code;
}

TEST(ErrorTranslation, DeviceErrorCodes) {
    const ErrorNumber expected[16] = {70, 57, 71, 51, 72, 51, 72, 72, 72, 27, 72, 72, 57, 51, 51, 51};
    for (std::uint8_t code = 0; code < 16; ++code) {
        EXPECT_EQ(error_for_device_code(code), expected[code]) << "device code " << int(code);
    }
}

}  // namespace
}  // namespace nilfile
