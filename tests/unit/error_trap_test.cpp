/*
 * Checks the error trap, the text of the final error report and the tables that turn operating
 * system and device codes into error numbers. A raised error enters the armed handler only when no
 * handler is active, and otherwise it ends with the final report. Arming, raising, disarming and
 * resuming act on one shared state, so the order of the calls in each trap test is what is being
 * tested. The remaining tests need no trap and compare plain functions with fixed tables.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "errors/error_trap.hpp"
#include "errors/final_error_report.hpp"

namespace nilfile {
namespace {

class ErrorTrapTest : public ::testing::Test {
protected:
    // Each test gets a new fixture and so a new trap; no armed handler or error number carries
    // over.
    ErrorTrap trap;

    // Raises and tells where control goes.
    std::string raise(ErrorNumber number, Location location) {
        // An empty result means that no handler takes the error. The number and location are
        // stored in the trap either way.
        const auto handler = trap.raise_error(Failure{number, location});
        if (!handler) return "final report";
        return *handler == Handler::create ? "create handler" : "listing-open handler";
    }
};

TEST_F(ErrorTrapTest, StartValues) {
    EXPECT_EQ(trap.error_number(), 0);
    EXPECT_FALSE(trap.handler_active());
    EXPECT_FALSE(trap.armed_handler().has_value());
}

TEST_F(ErrorTrapTest, RaiseWithTrapDisarmedEndsWithTheReport) {
    EXPECT_EQ(raise(53, 187), "final report");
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
}

TEST_F(ErrorTrapTest, RaiseInHandlerStateReportsTheNewError) {
    trap.arm_error_trap(Handler::create);
    raise(53, 560);
    // The handler is still armed but already active, so a second error cannot enter it. Error 75
    // at 650 replaces 53 at 187's counterpart, 53 at 560, as the stored error.
    EXPECT_EQ(raise(75, 650), "final report");
    EXPECT_EQ(trap.error_number(), 75);
    EXPECT_EQ(trap.error_location(), 650);
}

TEST_F(ErrorTrapTest, DisarmInHandlerStateHandsBackTheHandledError) {
    trap.arm_error_trap(Handler::listing_open);
    raise(53, 187);
    // Disarming while a handler is active returns the error being handled, so the caller can end
    // the run with it at its first location, 187.
    EXPECT_EQ(trap.disarm_error_trap(), (Failure{53, 187}));
    EXPECT_EQ(trap.error_number(), 53) << "no new error is raised";
}

TEST_F(ErrorTrapTest, DisarmOutsideHandlerStateOnlyDisarmsAlsoTwice) {
    trap.arm_error_trap(Handler::listing_open);
    // With no handler active there is no error to hand back, so the result is empty, and disarming
    // again changes nothing.
    EXPECT_FALSE(trap.disarm_error_trap());
    EXPECT_FALSE(trap.disarm_error_trap());
    EXPECT_FALSE(trap.armed_handler().has_value());
    EXPECT_EQ(raise(62, 203), "final report");
}

TEST_F(ErrorTrapTest, ResumeEndsHandlerStateClearsNumberKeepsTrap) {
    trap.arm_error_trap(Handler::create);
    raise(53, 560);
    // An empty result means the resume worked. It ends the handler state and sets the number to 0,
    // but leaves the handler armed.
    EXPECT_FALSE(trap.resume_at(656));
    EXPECT_FALSE(trap.handler_active());
    EXPECT_EQ(trap.error_number(), 0);
    EXPECT_EQ(trap.armed_handler(), Handler::create);
    EXPECT_EQ(raise(53, 560), "create handler");  // armed again for the next error
}

TEST_F(ErrorTrapTest, ResumeOutsideHandlerStateIsError20EvenWithTrapArmed) {
    trap.arm_error_trap(Handler::create);
    // The failure carries the location given to resume_at, 656, and number 20. It is returned
    // straight to the caller.
    EXPECT_EQ(trap.resume_at(656), (Failure{20, 656}));
    EXPECT_FALSE(trap.handler_active()) << "the armed handler is not entered";
    EXPECT_EQ(trap.error_number(), 20);
}

TEST_F(ErrorTrapTest, ArmInHandlerStateReplacesHandlerAndKeepsState) {
    trap.arm_error_trap(Handler::listing_open);
    raise(53, 187);
    // Arming changes only which handler is armed; the error being handled stays active.
    trap.arm_error_trap(Handler::create);
    EXPECT_TRUE(trap.handler_active());
    EXPECT_EQ(trap.armed_handler(), Handler::create);
}

TEST(FinalErrorReport, NumbersWithSignPositionAndTrailingBlank) {
    // Each number takes a sign position, its digits and a blank. So 53 gives " 53 ", and the text
    // after it starts with a blank of its own, which makes two; -5 puts its minus in the sign
    // position. Location 65535 must not turn negative.
    const std::pair<Failure, std::string> cases[] = {
        {{53, 187}, "Error 53  at pgm-ctr: 187 "},
        {{20, 656}, "Error 20  at pgm-ctr: 656 "},
        {{7, 0}, "Error 7  at pgm-ctr: 0 "},
        {{-5, 65535}, "Error-5  at pgm-ctr: 65535 "},
    };
    for (const auto& [failure, text] : cases) {
        std::string written;
        // The report arrives in pieces. Only the joined text is compared, so where it is split is
        // left open.
        write_final_error_report(failure, [&](std::string_view piece) { written += piece; });
        EXPECT_EQ(written, text);
    }
}

TEST(NumericField, SignDigitsAndTrailingBlank) {
    EXPECT_EQ(numeric_field(0), " 0 ");
    EXPECT_EQ(numeric_field(53), " 53 ");
    EXPECT_EQ(numeric_field(187), " 187 ");
    EXPECT_EQ(numeric_field(-32768), "-32768 ");
}

TEST(ErrorTranslation, OperatingSystemCodes) {
    // Several codes share a number: 2, 15 and 18 all give 53. Codes without a number of their own,
    // such as 0, 19 or 65535, fall back to 51.
    const std::pair<std::uint16_t, ErrorNumber> table[] = {
        {2, 53}, {15, 53}, {18, 53}, {3, 76}, {4, 67}, {5, 75},  {16, 75}, {8, 7},   {17, 74},
        {0, 51}, {1, 51},  {6, 51},  {7, 51}, {9, 51}, {14, 51}, {19, 51}, {31, 51}, {65535, 51},
    };
    for (auto [code, number] : table) EXPECT_EQ(error_for_os_code(code), number) << "code " << code;
}

TEST(ErrorTranslation, DeviceErrorCodes) {
    // The index is the device code: code 0 gives 70, code 2 gives 71, and codes 10 and 11 give 72.
    const ErrorNumber expected[16] = {70, 57, 71, 51, 72, 51, 72, 72, 72, 27, 72, 72, 57, 51, 51, 51};
    for (std::uint8_t code = 0; code < 16; ++code) {
        EXPECT_EQ(error_for_device_code(code), expected[code]) << "device code " << int(code);
    }
}

// The line a run without a screen writes for its log names what the number
// means: every number the layer raises or translates has its own words.
TEST(ErrorMeaning, EveryNumberOfTheLayerHasItsOwn) {
    const ErrorNumber numbers[] = {5,  6,  7,  11, 14, 15, 19, 20, 27, 51, 53, 54,
                                   55, 57, 62, 64, 67, 70, 71, 72, 74, 75, 76};
    // The set holds views and not copies, so the words must outlive the call that returns them.
    std::set<std::string_view> seen;
    for (const ErrorNumber number : numbers) {
        const std::string_view meaning = error_meaning(number);
        EXPECT_NE(meaning, "unknown error") << number;
        // insert reports false in second when the same words are already in the set, which catches
        // two numbers with one meaning.
        EXPECT_TRUE(seen.insert(meaning).second) << number << " shares its words: " << meaning;
    }
    // Whatever number an operating system code below 256 is translated to, the fallback included,
    // must have words.
    for (std::uint16_t code = 0; code < 256; ++code)
        EXPECT_NE(error_meaning(error_for_os_code(code)), "unknown error") << "code " << code;
    EXPECT_EQ(error_meaning(53), "file not found");
    EXPECT_EQ(error_meaning(14), "no room left in the string space");
    EXPECT_EQ(error_meaning(7), "insufficient memory");
    EXPECT_EQ(error_meaning(0), "unknown error");
}

}  // namespace
}  // namespace nilfile
