/*
 * Checks what the screen shows when the listing file cannot be opened or its first block cannot be
 * read. The first tests build the device error line alone; the others run the whole program on a
 * fake file host and compare the window. Error 53 gets a not-found line of its own, and the other
 * errors tried get the device error line. After either come the farewell and the final report with
 * location 187.
 */
#include <gtest/gtest.h>

#include "app/open_failure_report.hpp"
#include "support/run_harness.hpp"

namespace nilfile::testing {
namespace {

const std::string farewell = "                  HOPE YOU ENJOYED USING NILFILE !";

// The line is made as two items, which the console places separately; joined here, they can be
// compared as one text.
std::string whole_line(std::int16_t code, std::string_view name) {
    const DeviceErrorLine line = device_error_line(code, name);
    return line.first + line.second;
}

TEST(DeviceErrorLine, WholeLines) {
    // The second item is the name and a blank. With an empty name only that blank is left, after
    // the one that ends the first item, hence two at the end.
    EXPECT_EQ(whole_line(0, ""), "Critical Error  0 occured with  ");
    EXPECT_EQ(whole_line(0, "").size(), 32u);
    EXPECT_EQ(whole_line(2, "A:"), "Critical Error  2 occured with A: ");
    EXPECT_EQ(whole_line(12, "B:"), "Critical Error 12 occured with B: ");
    EXPECT_EQ(whole_line(514, "A:"), "Critical Error %514  occured with A: ");
    EXPECT_EQ(whole_line(514, "A:").size(), 37u);
    // The name keeps its padding: three blanks fill LPT1 up to its eight characters with one more,
    // and the item's own blank follows.
    EXPECT_EQ(whole_line(-31998, "LPT1    "), "Critical Error %-31998  occured with LPT1     ");
    EXPECT_EQ(whole_line(-31998, "LPT1    ").size(), 46u);
}

TEST(DeviceErrorLine, TwoItemsSplitAtTheStringField) {
    const DeviceErrorLine line = device_error_line(2, "C:");
    EXPECT_EQ(line.first, "Critical Error  2 occured with ");
    EXPECT_EQ(line.second, "C: ");
}

// A value that fits two positions is set to the right in them. One that does not gets a percent
// sign in front and a blank behind: 99 gives "99", 100 gives "%100 ", and -10 already needs three
// positions.
TEST(DeviceErrorLine, NumericFieldEdges) {
    const std::pair<std::int16_t, const char*> cases[] = {
        {0, " 0"},  {9, " 9"},  {10, "10"},     {99, "99"},           {100, "%100 "},
        {-1, "-1"}, {-9, "-9"}, {-10, "%-10 "}, {-32768, "%-32768 "}, {32767, "%32767 "},
    };
    for (auto [value, field] : cases) EXPECT_EQ(two_position_field(value), field) << value;
}

TEST(ListingOpenFailure, NotFoundLineKeepsLetterCase) {
    RunHarness h;
    h.run_with_answer("Missing.Lst");
    EXPECT_EQ(h.window(), (std::vector<std::string>{"ENTER (DRV:\\PATH\\NAME OF DIR FILE): ? Missing.Lst",
                                                    "OPENING Missing.Lst", "Missing.Lst File NOT FOUND!",
                                                    farewell, "", "Error 53  at pgm-ctr: 187"}));
    // The report takes 26 columns, its trailing blank included, and 54 blanks fill the row of 80.
    EXPECT_EQ(h.row(6), "Error 53  at pgm-ctr: 187 " + std::string(54, ' '));
    // The host is asked for the name in capitals, while the screen shows it as typed.
    EXPECT_EQ(h.files.opened_names, std::vector<std::string>{"MISSING.LST"}) << "nothing probed or created";
}

TEST(ListingOpenFailure, NotFoundTextHasItsOwnFitCheck) {
    RunHarness h;
    const std::string name(70, 'm');
    h.run_with_answer(name);
    // The echo wraps onto row 2 and the opening line is row 3; the not-found
    // line's name leaves 10 columns, too few for its second item.
    EXPECT_EQ(h.trimmed(3), "OPENING " + name);
    EXPECT_EQ(h.trimmed(4), name);
    // The second item has 16 characters, so it moves whole to the next row and keeps its leading
    // blank.
    EXPECT_EQ(h.trimmed(5), " File NOT FOUND!");
    EXPECT_EQ(h.trimmed(6), farewell);
}

TEST(ListingOpenFailure, EveryOtherErrorShowsTheDeviceErrorLine) {
    struct Case {
        const char* what;
        InjectedFailure failure;
        const char* line;
        const char* report;
    };
    // A failure without a device error shows code 0 and no device name. With one, its code and
    // device appear, and the reported number follows from the device code: 2 gives 71, 0 gives 70.
    // For the character device the code shown is -32766, which is -32768 + 2, too wide for two
    // positions.
    const Case cases[] = {
        {"path not found",
         {dos::path_not_found, {}},
         "Critical Error  0 occured with",
         "Error 76  at pgm-ctr: 187"},
        {"access denied",
         {dos::access_denied, {}},
         "Critical Error  0 occured with",
         "Error 75  at pgm-ctr: 187"},
        {"drive not ready",
         {dos::general_failure, {disk_error(2)}},
         "Critical Error  2 occured with C:",
         "Error 71  at pgm-ctr: 187"},
        {"write-protected",
         {std::nullopt, {disk_error(0)}},
         "Critical Error  0 occured with C:",
         "Error 70  at pgm-ctr: 187"},
        {"character device",
         {std::nullopt, {character_device_error(2, "MODEM")}},
         "Critical Error %-32766  occured with MODEM",
         "Error 71  at pgm-ctr: 187"},
    };
    for (const Case& c : cases) {
        RunHarness h;
        // The failure is registered under the name in capitals, because that is how the host is
        // asked for it.
        h.files.fail(FakeFileHost::Call::open, "X.LST", c.failure);
        h.run_with_answer("x.lst");
        EXPECT_EQ(h.window(), (std::vector<std::string>{"ENTER (DRV:\\PATH\\NAME OF DIR FILE): ? x.lst",
                                                        "OPENING x.lst", c.line, farewell, "", c.report}))
            << c.what;
    }
}

TEST(ListingOpenFailure, DriveNotReadyOnTheFirstBlockEndsWithCColonAndBlank) {
    RunHarness h;
    h.files.files["X.LST"] = "data";
    // The open itself succeeds and the first read fails. This is shown like a failed open, and the
    // handle must still be closed.
    h.files.fail(FakeFileHost::Call::read, "X.LST", {std::nullopt, {disk_error(2)}});
    h.run_with_answer("x.lst");
    EXPECT_EQ(h.row(3).substr(0, 34), "Critical Error  2 occured with C: ");
    EXPECT_EQ(h.files.open_handles(), 0u);
}

TEST(ListingOpenFailure, EmptyAnswerIs64WithTheEmptyDeviceLine) {
    RunHarness h;
    h.run_with_answer("");
    EXPECT_EQ(h.window(), (std::vector<std::string>{"ENTER (DRV:\\PATH\\NAME OF DIR FILE): ?", "OPENING",
                                                    "Critical Error  0 occured with", farewell, "",
                                                    "Error 64  at pgm-ctr: 187"}));
    // The line is 32 characters long with its two trailing blanks; the third blank here is the
    // empty rest of the row. The window comparison above cannot see them, as it drops trailing
    // blanks.
    EXPECT_EQ(h.row(3).substr(0, 33), "Critical Error  0 occured with   ");
    // The empty name is turned down with error 64 before the file host is asked to open anything.
    EXPECT_TRUE(h.files.opened_names.empty());
}

}  // namespace
}  // namespace nilfile::testing
